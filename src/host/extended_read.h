// Decoding for the player's services (format conversion, disc writing, level scans): a song rendered
// on the caller's thread into the caller's buffers, as `pellidor render` renders it. Every reader has
// its own song, chip and sampled voice, so readers and a playback run side by side.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/render_loop.h"
#include "engine/settings.h"
#include "engine/timeline.h"

namespace pellidor {

struct ExtendedRead {
  Song song;
  Playback playback;
  Timeline timeline;
  int32_t scannedTicks;  // the subsong's length scan, for OpenPlayback
  int64_t length;      // samples of the whole render
  int32_t blockPos;    // bytes of the current block handed out
  int32_t blockFill;   // bytes the current block yields
  int32_t skip;        // bytes of the next block a seek left behind it
  bool ended;
};

struct ReadFormat {
  int32_t sizeBytes;  // the whole render, at most INT32_MAX
  int32_t bitsPerSample, channels, sampleRate;
};

// Opens the song file name (UTF-8) at the settings' rate and loop count, subsong 0; null when it
// cannot be read or rendered.
ExtendedRead* OpenExtendedRead(const Settings& settings, const char* name, ReadFormat* format);
// Whole samples into destination, at most length bytes; 0 at the end. *killswitch (when given) is
// read before every block: once nonzero, what has been filled so far is returned.
size_t ReadExtended(ExtendedRead* reader, char* destination, size_t length, const volatile int* killswitch);
// An exact seek to sample round(ms x rate / 1000) (the end for a target past it): later reads give
// what the whole render gives from that sample on, whatever was read before.
void SeekExtendedRead(ExtendedRead* reader, int32_t ms);
void CloseExtendedRead(ExtendedRead* reader);


}  // namespace pellidor
