// render, play and vgm: options and runners.
#pragma once
#include <cstdint>
#include <string>

#include "song/song.h"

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
// Checks what render and play share: the rate, the file, and the subsong (unless all are wanted).
// Sets rate and the song's header; otherwise prints one line and returns the exit code.
int CheckPlaybackOptions(const PlaybackOptions& options, int32_t* rate, SongHeader* header);

int RunRender(const PlaybackOptions& options);
int RunPlay(const PlaybackOptions& options);
int RunVgm(const PlaybackOptions& options);

}  // namespace pellidor::cli
