#include "engine/timeline.h"

#include "engine/scan.h"
#include "opl/ym3812_snapshot.h"

namespace pellidor {
namespace {

// What a snapshot holds besides the chip's bytes, which follow it.
struct PlaybackState {
  int64_t ticks;
  int32_t loopCounter;
  int32_t endlessTicks;
  PlayerState replay;
  SampleVoice voice;
};
constexpr int32_t kStateBytes = static_cast<int32_t>(sizeof(PlaybackState));

int64_t PointTicks(const Timeline* t, const Playback* pb) {
  return static_cast<int64_t>(t->intervalBlocks) * pb->size.ticksPerBlock;
}

bool Reserve(Timeline* t, int32_t bytes) {
  const int32_t used = t->offsets[t->count];
  if (used + bytes <= t->storeSize) return true;
  int32_t size = t->storeSize > 0 ? t->storeSize : 64 * 1024;
  while (size < used + bytes) size *= 2;
  auto* store = static_cast<uint8_t*>(MemAllocate(size));
  if (!store) return false;
  if (t->store) {
    MemCopy(store, t->store, used);
    MemFree(t->store);
  }
  t->store = store;
  t->storeSize = size;
  return true;
}

// Keeps the even points only: the distance between points doubles.
void Thin(Timeline* t) {
  int32_t kept = 0, at = 0;
  for (int32_t k = 0; k < t->count; k += 2, ++kept) {
    const int32_t from = t->offsets[k], bytes = t->offsets[k + 1] - from;
    if (at != from) MemCopy(t->store + at, t->store + from, bytes);
    t->offsets[kept] = at;
    at += bytes;
  }
  t->count = kept;
  t->offsets[kept] = at;
  t->intervalBlocks *= 2;
}

void Take(Timeline* t, const Playback* pb) {
  if (t->count == kMaxSnapshots) Thin(t);
  const int64_t point = PointTicks(t, pb) * t->count;
  if (pb->ticks != point) return;
  if (!Reserve(t, kStateBytes + Ym3812SnapshotCapacity(pb->chip))) return;  // no memory: seeks render further
  uint8_t* at = t->store + t->offsets[t->count];
  PlaybackState state{pb->ticks, pb->loopCounter, pb->endlessTicks, pb->song->state, pb->voice};
  MemCopy(at, &state, kStateBytes);
  const int32_t chipBytes = Ym3812SaveSnapshot(pb->chip, at + kStateBytes);
  ++t->count;
  t->offsets[t->count] = t->offsets[t->count - 1] + kStateBytes + chipBytes;
}

void Restore(const Timeline* t, int32_t k, Playback* pb) {
  const uint8_t* at = t->store + t->offsets[k];
  PlaybackState state;
  MemCopy(&state, at, kStateBytes);
  pb->ticks = state.ticks;
  pb->loopCounter = state.loopCounter;
  pb->endlessTicks = state.endlessTicks;
  pb->song->state = state.replay;
  pb->voice = state.voice;
  Ym3812RestoreSnapshot(pb->chip, at + kStateBytes);
  pb->endReached = false;
}

}  // namespace

bool TimelineInit(Timeline* t, const Playback* pb) {
  *t = Timeline{};
  t->subsong = pb->subsong;
  const int32_t block = pb->size.blockSamples > 0 ? pb->size.blockSamples : 1;
  const int32_t samples = static_cast<int32_t>(static_cast<int64_t>(kSnapshotMs) * pb->sampleRate / 1000);
  t->intervalBlocks = (samples + block - 1) / block;
  if (t->intervalBlocks < 1) t->intervalBlocks = 1;
  const int32_t bytes = (kMaxSnapshots + 1) * static_cast<int32_t>(sizeof(int32_t));
  t->offsets = static_cast<int32_t*>(MemAllocate(bytes));
  if (!t->offsets) return false;
  MemFill(t->offsets, 0, bytes);
  return true;
}

void TimelineFree(Timeline* t) {
  if (t->offsets) MemFree(t->offsets);
  if (t->store) MemFree(t->store);
  *t = Timeline{};
  t->subsong = -1;
}

int64_t CountRenderTicks(const Song& song, int32_t subsong, int32_t loopCount, int32_t scannedTicks) {
  const ModuleImage* image = song.songImage;
  if (!image || !song.header.tickRate || subsong < 0 || subsong >= song.header.subsongCount) return 0;
  // The replay alone, on a view of the song's bytes: the same ticks as the playback's.
  ModuleImage view{image->data, 0, image->size};
  Song replay{};
  if (ViewSong(&view, &replay, song.isD01 ? "song.d01" : nullptr) != LoadOk) return 0;
  BindSong(&replay, Silent);
  StartSong(&replay, subsong);
  Playback pb{};
  pb.song = &replay;
  pb.tickRate = song.header.tickRate;
  pb.loopCount = loopCount;
  pb.endlessTicks = scannedTicks < 0 ? -1 : scannedTicks >= kScanCap ? kScanCap : 0;
  while (!pb.endReached) CountTick(&pb);
  MemFill(&replay, 0, static_cast<int32_t>(sizeof replay));
  return pb.ticks;
}

int32_t TimelineRenderBlock(Timeline* t, Playback* pb) {
  if (t->offsets && t->subsong == pb->subsong) Take(t, pb);
  const int64_t before = pb->ticks;
  RenderBlock(pb);
  if (!pb->endReached) return pb->blockFill;
  return static_cast<int32_t>(pb->ticks - before) * pb->size.samplesPerTick;
}

TimelineTarget TimelineLocate(const Playback* pb, int64_t frame, int64_t length) {
  const int32_t block = pb->size.blockSamples;
  if (block <= 0 || length <= 0) return TimelineTarget{0, 0};
  // The end is the place after the last sample, in the last block.
  const int64_t n = frame < 0 ? 0 : frame > length ? length : frame;
  const int64_t inside = n == length ? n - 1 : n;
  const int64_t index = inside / block;
  const int32_t offset = static_cast<int32_t>(inside - index * block) + (n == length ? 1 : 0);
  return TimelineTarget{index * pb->size.ticksPerBlock, offset};
}

bool TimelineSeekStep(Timeline* t, Playback* pb, int64_t blockTick, int64_t* budget) {
  if (t->offsets && t->subsong == pb->subsong && t->count > 0) {
    // A point at least a block before the target: what the chip keeps beside its state (the taps'
    // ring, the stems' filter history) is made anew by the block rendered in between.
    const int64_t point = PointTicks(t, pb), before = blockTick - pb->size.ticksPerBlock;
    int64_t k = before > 0 ? before / point : 0;
    if (k > t->count - 1) k = t->count - 1;
    if (pb->ticks > blockTick || k * point > pb->ticks) Restore(t, static_cast<int32_t>(k), pb);
  }
  if (pb->ticks > blockTick) return false;  // no snapshot to go back to: the caller restarts
  if (pb->endReached && !PlaybackEndsHere(pb)) pb->endReached = false;  // more passes now
  bool first = true;
  while (pb->ticks < blockTick && !pb->endReached && (first || *budget > 0)) {
    // The block just before the target is rendered whole: it renews what the chip keeps beside its state.
    const int64_t next = pb->ticks + pb->size.ticksPerBlock;
    if (next < blockTick) {
      const bool taking = t->offsets && t->subsong == pb->subsong;
      if (taking) Take(t, pb);
      // The chip's recent output matters only where a snapshot is taken next.
      SkipBlock(pb, taking && next == PointTicks(t, pb) * t->count);
    } else {
      TimelineRenderBlock(t, pb);
    }
    *budget -= pb->size.blockSamples;
    first = false;
  }
  return pb->ticks >= blockTick || pb->endReached;
}

int64_t TimelineBytes(const Timeline* t) {
  return t->offsets ? t->offsets[t->count] + (kMaxSnapshots + 1) * static_cast<int64_t>(sizeof(int32_t)) : 0;
}

}  // namespace pellidor
