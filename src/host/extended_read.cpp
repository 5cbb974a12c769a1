/*
 * Renders a song to 16-bit mono samples as the caller asks for them. Opening loads the song, scans
 * its length, starts a playback and counts a whole render on a separate copy to report the size.
 * Reading drains the playback's current block through a byte cursor and renders another only when
 * that one is used up. Seeking replaces the playback but keeps the song and its scanned length.
 * The playback is opened on the reader's own song, so it is closed before the song is released.
 */
#include "host/extended_read.h"

#include <cstring>

#include "engine/scan.h"
#include "sample/builtin.h"
#include "sample/sample_file.h"

namespace pellidor {
namespace {

// The scan, the playback, the size count and a seek must agree on the subsong, so they share this
// constant.
constexpr int32_t kSubsong = 0;

// Renders the next block; false when the render is over.
bool NextBlock(ExtendedRead* r) {
  Playback* pb = &r->playback;
  // The flag latches: once set, further reads return nothing until a seek opens a new playback.
  if (r->ended || !pb->open || pb->endReached) {
    r->ended = true;
    return false;
  }
  RenderBlock(pb);
  r->blockPos = 0;
  // Two bytes per mono sample: 500 samples make 1000 bytes.
  r->blockFill = 2 * pb->blockFill;
  return true;
}

}  // namespace

int64_t RenderedSamples(const Song& song, int32_t sampleRate, int32_t subsong, int32_t loopCount,
                        int32_t scannedTicks) {
  const ModuleImage* image = song.songImage;
  Song copy{};
  // The copy has no file name of its own, so a D01 song is given one with the matching extension
  // to be loaded as D01 again.
  if (LoadSong(CreateImageFromMemory(image->data, image->size), &copy, song.isD01 ? "song.d01" : nullptr) != LoadOk)
    return 0;
  if (song.sampleImage)
    AcceptSampleImage(CreateImageFromMemory(song.sampleImage->data, song.sampleImage->size), &copy);
  Playback pb;
  const bool open = OpenPlayback(&pb, &copy, sampleRate, subsong, loopCount, scannedTicks) == PlaybackOk;
  const int64_t samples = open ? CountPlaybackSamples(&pb) : 0;
  ClosePlaybackResources(&pb);
  ReleaseSong(&copy);
  return samples;
}

ExtendedRead* OpenExtendedRead(const Settings& settings, const char* name, ReadFormat* format) {
  if (!name || !format) return nullptr;
  auto* r = static_cast<ExtendedRead*>(MemAllocate(sizeof(ExtendedRead)));
  if (!r) return nullptr;
  // Zeroed so that CloseExtendedRead can clean up a reader that failed halfway through opening.
  std::memset(r, 0, sizeof(ExtendedRead));
  const int32_t rate = PlaybackSampleRate(settings), loops = SharedLoopCount(settings);
  if (LoadSongFile(name, &r->song) != LoadOk || r->song.header.subsongCount < 1) {
    CloseExtendedRead(r);
    return nullptr;
  }
  // Comes before the size count, which copies whatever sample image the song holds by then.
  if (r->song.isD01 && !r->song.sampleImage) LoadBuiltInSample(name, &r->song);
  const ModuleImage* image = r->song.songImage;
  SongHeader scratch;
  r->scannedTicks = ScanImageTicks(image->data, image->size, name, &scratch, kSubsong);
  if (OpenPlayback(&r->playback, &r->song, rate, kSubsong, loops, r->scannedTicks) != PlaybackOk) {
    CloseExtendedRead(r);
    return nullptr;
  }
  // One minute at 44100 Hz is 2646000 samples, or 5292000 bytes. The product is kept in 64 bits
  // and then clamped to what the int field can hold.
  const int64_t bytes = 2 * RenderedSamples(r->song, rate, kSubsong, loops, r->scannedTicks);
  *format = ReadFormat{bytes > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(bytes), 16, 1, rate};
  return r;
}

size_t ReadExtended(ExtendedRead* r, char* destination, size_t length, const volatile int* killswitch) {
  if (!r || !destination) return 0;
  // An odd length is rounded down, 1001 to 1000, so a sample is never split between two reads.
  length &= ~static_cast<size_t>(1);
  size_t done = 0;
  while (done < length) {
    // The killswitch is looked at only here, so bytes left in the current block are still handed
    // out after it is set.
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
  // From a new chip, as a render that starts there: the same samples whatever was read before.
  const int32_t rate = r->playback.sampleRate, loops = r->playback.loopCount;
  // Rate and loop count were taken out above, before this close, because the reopening needs them.
  ClosePlaybackResources(&r->playback);
  // Drops the rest of the old block; otherwise the next read would begin with samples from before
  // the seek.
  r->blockPos = r->blockFill = 0;
  r->ended = OpenPlayback(&r->playback, &r->song, rate, kSubsong, loops, r->scannedTicks) != PlaybackOk;
  if (!r->ended) SeekPlayback(&r->playback, ms < 0 ? 0 : ms, nullptr);
}

void CloseExtendedRead(ExtendedRead* r) {
  if (!r) return;
  ClosePlaybackResources(&r->playback);
  ReleaseSong(&r->song);
  MemFree(r);
}

}  // namespace pellidor
