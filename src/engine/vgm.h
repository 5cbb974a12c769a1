// A subsong's register stream as a VGM 1.51 file: the YM3812 at 3579545 Hz, waits in 44100ths of a
// second, a GD3 tag with the song's texts.
#pragma once
#include <cstdint>

#include "base/hooks.h"

namespace pellidor {

struct VgmReport {
  int64_t ticks;        // ticks exported
  bool endless;         // the subsong never reports its end: cut at the scan's cap x loops
  bool cutByMaximum;    // cut at maxTicks, before the cap
  bool sampledVoice;    // the song triggered samples, which a VGM file for the YM3812 cannot carry
};

enum VgmResult : int64_t { VgmNoMemory = -1, VgmInvalid = -2, VgmNoSubsong = -3, VgmNoTickRate = -4 };

// Plays subsong (loops passes) of a song image on a load of its own and writes the file's first
// capacity bytes into buffer (null with capacity 0: the size only); returns the file's size, or a
// negative VgmResult. A subsong that never reports its end stops after the scan's cap times loops
// ticks, or after maxTicks when that comes first (0: no such bound). report may be null.
int64_t WriteVgm(const ModuleImage* image, bool isD01, int32_t subsong, int32_t loops, int64_t maxTicks,
                 uint8_t* buffer, int64_t capacity, VgmReport* report);

// The same with the cut given: at most limitTicks ticks (0: until the passes have ended), no scan.
int64_t WriteVgmTicks(const ModuleImage* image, bool isD01, int32_t subsong, int32_t loops, int64_t limitTicks,
                      uint8_t* buffer, int64_t capacity, int64_t* ticksWritten, bool* sampledVoice);

}  // namespace pellidor
