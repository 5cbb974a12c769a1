/*
 * Renders a song in blocks and hands them out as 16-bit mono bytes in whatever portions the caller
 * asks for. Opening loads the song, scans its length, opens the playback and sets up the timeline
 * used for seeking. Reads copy from the playback's current block between blockPos and blockFill
 * and render another when the two meet. A seek only positions the playback and empties the block,
 * leaving in skip how much of the next one to pass over.
 */
#include "host/extended_read.h"

#include <cstring>

#include "engine/scan.h"
#include "sample/builtin.h"
#include "sample/sample_file.h"

namespace pellidor {
namespace {

// The scan, the playback and the length count must all use the same subsong, or the reported size
// would not match what is read.
constexpr int32_t kSubsong = 0;

// Renders the next block; false when the render is over.
bool NextBlock(ExtendedRead* r) {
  Playback* pb = &r->playback;
  if (r->ended || !pb->open || pb->endReached) {
    r->ended = true;
    return false;
  }
  // The renderer counts samples, the reader bytes, hence the factor 2. After a seek with offset
  // 100, skip is 200, and a block of 630 samples (1260 bytes) starts at byte 200.
  r->blockFill = 2 * TimelineRenderBlock(&r->timeline, pb);
  r->blockPos = r->skip < r->blockFill ? r->skip : r->blockFill;
  r->skip = 0;
  return true;
}

}  // namespace

ExtendedRead* OpenExtendedRead(const Settings& settings, const char* name, ReadFormat* format) {
  if (!name || !format) return nullptr;
  auto* r = static_cast<ExtendedRead*>(MemAllocate(sizeof(ExtendedRead)));
  if (!r) return nullptr;
  // The zeroed fields let CloseExtendedRead clean up after a failure at any later step.
  std::memset(r, 0, sizeof(ExtendedRead));
  const int32_t rate = PlaybackSampleRate(settings), loops = SharedLoopCount(settings);
  if (LoadSongFile(name, &r->song) != LoadOk || r->song.header.subsongCount < 1) {
    CloseExtendedRead(r);
    return nullptr;
  }
  if (r->song.isD01 && !r->song.sampleImage) LoadBuiltInSample(name, &r->song);
  const ModuleImage* image = r->song.songImage;
  SongHeader scratch;
  // The scan fills a scratch header, leaving the song's own alone. Its tick count is stored
  // because a seek may have to reopen the playback with the same value.
  r->scannedTicks = ScanImageTicks(image->data, image->size, name, &scratch, kSubsong);
  if (OpenPlayback(&r->playback, &r->song, rate, kSubsong, loops, r->scannedTicks) != PlaybackOk ||
      !TimelineInit(&r->timeline, &r->playback)) {
    CloseExtendedRead(r);
    return nullptr;
  }
  r->length = CountRenderTicks(r->song, kSubsong, loops, r->scannedTicks) * r->playback.size.samplesPerTick;
  // 3,780,000 samples make 7,560,000 bytes. Only the reported size is capped at 31 bits; reads go
  // on until the render ends.
  const int64_t bytes = 2 * r->length;
  *format = ReadFormat{bytes > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(bytes), 16, 1, rate};
  return r;
}

size_t ReadExtended(ExtendedRead* r, char* destination, size_t length, const volatile int* killswitch) {
  if (!r || !destination) return 0;
  // Keeps samples whole: a request for 4097 bytes yields at most 4096, and one for a single byte
  // yields 0.
  length &= ~static_cast<size_t>(1);
  size_t done = 0;
  while (done < length) {
    // Also true before the first read, when both are 0. The loop checks again after each new
    // block, since a block can come out with nothing left to copy.
    if (r->blockPos == r->blockFill) {
      if (killswitch && *killswitch) break;
      if (!NextBlock(r)) break;
      continue;
    }
    const size_t left = static_cast<size_t>(r->blockFill - r->blockPos), want = length - done;
    const size_t n = left < want ? left : want;
    std::memcpy(destination + done, reinterpret_cast<const char*>(r->playback.block) + r->blockPos, n);
    r->blockPos += static_cast<int32_t>(n);
    done += n;
  }
  return done;
}

void SeekExtendedRead(ExtendedRead* r, int32_t ms) {
  if (!r || !r->playback.open) return;
  Playback* pb = &r->playback;
  const int64_t frame = FrameOfMs(ms, pb->sampleRate);
  const TimelineTarget at = TimelineLocate(pb, frame, r->length);
  // The seek has to finish within this call, so its budget is as large as it can be.
  int64_t budget = INT64_MAX;
  if (!TimelineSeekStep(&r->timeline, pb, at.blockTick, &budget)) {
    // Behind the playback with no snapshot to go back to: from the start.
    const int32_t rate = pb->sampleRate, loops = pb->loopCount;
    // Rate and loop count were copied out first, so reopening does not depend on what the closed
    // playback still holds.
    ClosePlaybackResources(pb);
    if (OpenPlayback(pb, &r->song, rate, kSubsong, loops, r->scannedTicks) != PlaybackOk) {
      r->blockPos = r->blockFill = 0;
      r->ended = true;
      return;
    }
    TimelineSeekStep(&r->timeline, pb, at.blockTick, &budget);
  }
  // The block holding the target is rendered by the next read (the killswitch is read before it).
  r->ended = false;
  // Equal positions drop the rest of the old block and make the next read render a new one.
  r->blockPos = r->blockFill = 0;
  r->skip = 2 * at.offset;
}

void CloseExtendedRead(ExtendedRead* r) {
  if (!r) return;
  // The playback was opened on this song, so it is closed before the song is released.
  ClosePlaybackResources(&r->playback);
  TimelineFree(&r->timeline);
  ReleaseSong(&r->song);
  MemFree(r);
}

}  // namespace pellidor
