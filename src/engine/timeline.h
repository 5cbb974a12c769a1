// The timeline of a playback: a position is a sample index at the output rate from the subsong's start
// through all its passes. Exact seeks: snapshots of the whole playback state (replay, chip, sampled
// voice, resampler) at points taken while rendering; a seek restores the nearest one at or before its
// target and renders silently from there, so what follows is what a continuous render gives.
#pragma once
#include <cstdint>

#include "engine/render_loop.h"
#include "opl/ym3812.h"

namespace pellidor {

// Milliseconds on the timeline: sample round(ms x rate / 1000), and back round(frame x 1000 / rate);
// 0 for what is not positive, and clamped far past any song's end so neither overflows.
inline int64_t FrameOfMs(int64_t ms, int32_t rate) {
  const int64_t most = INT64_MAX / kYm3812MaxRate;
  return ms <= 0 ? 0 : ((ms < most ? ms : most) * rate + 500) / 1000;
}
inline int64_t MsOfFrame(int64_t frame, int32_t rate) {
  const int64_t most = INT64_MAX / 1000 - kYm3812MaxRate;
  return frame <= 0 ? 0 : ((frame < most ? frame : most) * 1000 + rate / 2) / rate;
}

// The points lie kSnapshotMs of output apart (rounded up to whole blocks), so 1100 of them reach
// past 13 minutes; once kMaxSnapshots are taken, every other one is dropped and the distance doubles.
// A snapshot takes about 2.4 KB (3.7 KB at 8000 Hz, whose resampler keeps a longer history): at most
// 4 MB a playback.
inline constexpr int32_t kSnapshotMs = 750;
inline constexpr int32_t kMaxSnapshots = 1100;

struct Timeline {
  int32_t subsong;         // of the playback the snapshots were taken of; -1: none
  int32_t intervalBlocks;  // blocks between two points; point k lies at block k × intervalBlocks
  int32_t count;           // snapshots taken, points 0 to count - 1
  int32_t* offsets;        // kMaxSnapshots + 1 byte offsets into store
  uint8_t* store;
  int32_t storeSize;
};

// An empty timeline for playbacks of the given subsong; false when memory is short.
bool TimelineInit(Timeline* timeline, const Playback* playback);
void TimelineFree(Timeline* timeline);

// Ticks from the subsong's start to the end of its last pass, as the playback counts them (the last
// tick included), on the replay alone: the render has that many ticks of samples. 0 when nothing renders.
int64_t CountRenderTicks(const Song& song, int32_t subsong, int32_t loopCount, int32_t scannedTicks);

// Renders the playback's next block as RenderBlock does, first taking the snapshot of its point when
// the block starts at the next one; returns the block's samples that belong to the song (the last
// block ends with the last tick). The playback must not have reached its end.
int32_t TimelineRenderBlock(Timeline* timeline, Playback* playback);

// Where a sample lies: the block holding it (by the tick it starts at) and its index in the block.
// frame is clamped to 0..length; the length itself is the end of the last block.
struct TimelineTarget {
  int64_t blockTick;
  int32_t offset;
};
TimelineTarget TimelineLocate(const Playback* playback, int64_t frame, int64_t length);

// One step of a seek toward the start of the block at blockTick: the nearest snapshot at or before it
// is restored when it lies ahead of the playback or the playback is past the block, then blocks are
// rendered silently while *budget (samples) lasts, at least one. True once the playback stands there.
bool TimelineSeekStep(Timeline* timeline, Playback* playback, int64_t blockTick, int64_t* budget);

// Bytes the snapshots take.
int64_t TimelineBytes(const Timeline* timeline);

}  // namespace pellidor
