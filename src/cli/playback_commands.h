// render, play and vgm: options and runners.
#pragma once
#include <cstdint>
#include <string>

namespace pellidor::cli {

struct PlaybackOptions {
  std::string file;
  std::string output;         // render: WAV path or "-" (stdout); vgm: VGM path
  std::string rate = "44100"; // Hz, or "native" (the chip's own 49716 Hz)
  int32_t subsong = 0;
  bool all = false;           // render every subsong in turn
  int32_t loops = 2;
  int32_t startMs = 0;
  double fadeSeconds = 0;
  bool quiet = false;
};

// The rate an option names, or 0 when the chip cannot render it.
int32_t ParseRate(const std::string& text);

int RunRender(const PlaybackOptions& options);
int RunPlay(const PlaybackOptions& options);
int RunVgm(const PlaybackOptions& options);

}  // namespace pellidor::cli
