// render, play and vgm: options and runners.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cli/voices.h"

namespace pellidor::cli {

struct PlaybackOptions {
  std::string file;                // the song (render: when files is empty)
  std::vector<std::string> files;  // render: several with -d
  std::string output;              // render: audio file or "-" (stdout); vgm: VGM path
  std::string outputFolder;        // render -d: one file per song (or subsong with --all)
  std::string format;              // render: wav, flac, ogg, opus, mp3; empty: by -o's extension
  std::string samples;             // a D01 sample file instead of the companion
  std::string rate = "44100";      // Hz, or "native" (the chip's own 49716 Hz)
  bool rateGiven = false;
  int32_t subsong = 0;
  bool subsongGiven = false;
  bool all = false;  // render every subsong (in turn into one file, or a file each with -d)
  int32_t loops = 2;
  int32_t startMs = 0;
  double fadeSeconds = 0;
  int32_t maxMinutes = 30;  // bound for songs that never end
  int32_t quality = 7;      // 0-10, the lossy formats' variable bit rate
  int32_t jobs = 0;         // render -d: songs at once; 0 = one per core
  bool quiet = false;
  VoiceOptions voices;  // --mute, --solo, render --stems
};

// The rate an option names ("native" or 8000 to 192000), or 0.
int32_t ParseRate(const std::string& text);

int RunRender(const PlaybackOptions& options);
int RunPlay(const PlaybackOptions& options);
int RunVgm(const PlaybackOptions& options);
int RunMidi(const PlaybackOptions& options);

enum class AudioFormat;
// render --stems: a file per voice that sounds, into -d's folder.
int RunStems(const PlaybackOptions& options, int32_t rate, AudioFormat format);
// A title made a file name: no folder separators, control or reserved characters, no leading dot or
// trailing space or dot, at most 200 bytes.
std::string SafeName(const std::string& text);

}  // namespace pellidor::cli
