// The register stream of a subsong as a VGM 1.51 file (YM3812 at 3579545 Hz) with a GD3 tag.
#pragma once
#include <cstdint>
#include <vector>

#include "song/song.h"

namespace pellidor::cli {

struct VgmReport {
  int64_t ticks = 0;          // ticks exported
  bool endless = false;       // the subsong never reports its end: cut at the scan's cap × loops
  bool cutByMaximum = false;  // cut at maxTicks, before the cap
  bool sampledVoice = false;  // the song triggered samples, which VGM cannot carry
};

enum VgmResult : int { VgmOk = 0, VgmNoSubsong = 1, VgmNoTickRate = 2 };

// Builds the VGM file of subsong (loops passes) of a loaded song that is not yet bound, into out.
// A subsong that never reports its end stops after the scan's cap times loops ticks, or after maxTicks
// when that comes first (0: no bound); a subsong that ends plays to its end.
int BuildVgm(Song* song, int32_t subsong, int32_t loops, int64_t maxTicks, std::vector<uint8_t>* out,
             VgmReport* report);

}  // namespace pellidor::cli
