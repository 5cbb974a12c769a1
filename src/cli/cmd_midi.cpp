// midi: a subsong's notes as a Standard MIDI File, through the library.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/output_file.h"
#include "cli/playback_commands.h"
#include "cli/song_file.h"
#include "cli/song_samples.h"

namespace pellidor::cli {

// Checks a song, asks the library for a subsong's MIDI bytes and writes them to a file. The checks
// on the subsong number, the output name and the tick rate come before the output is opened, so a
// refused run leaves the output untouched. The bytes are built whole in memory first, and the file
// is committed after the write, if no stop signal has come.
int RunMidi(const PlaybackOptions& o) {
  const std::string& file = o.file;
  OpenedSong song;
  std::string opening;
  if (int r = OpenSong(file, 44100, "", &song, &opening)) {
    std::fprintf(stderr, "pellidor: %s\n", opening.c_str());
    return r;
  }
  pellidor_song* h = song.handle;
  const int32_t count = pellidor_subsong_count(h);
  if (o.subsong >= count) {
    std::fprintf(stderr, "pellidor: %s: --subsong %d is past its %d subsong%s (0 to %d)\n", file.c_str(), o.subsong,
                 count, count == 1 ? "" : "s", count - 1);
    return ExitUsage;
  }
  std::string output = o.output;
  if (output.empty()) {
    output = file.substr(file.find_last_of('/') + 1);
    // "songs/tune.v2.abc" gives "tune.v2.mid"; a dot in first place is part of the name, so
    // ".tune" gives ".tune.mid".
    const size_t dot = output.find_last_of('.');
    output = (dot == std::string::npos || dot == 0 ? output : output.substr(0, dot)) + ".mid";
  }
  InputFiles inputs;
  inputs.Add(file);
  inputs.Add(song.sampleFile);
  if (std::string refusal = inputs.Refusal(output); !refusal.empty()) {
    std::fprintf(stderr, "pellidor: %s\n", refusal.c_str());
    return ExitUsage;
  }
  // This has to stay ahead of the Duration below, which divides by the tick rate.
  if (pellidor_tick_rate(h) == 0) {
    std::fprintf(stderr, "pellidor: %s: a tick rate of 0 plays nothing\n", file.c_str());
    return ExitInvalid;
  }
  pellidor_select_subsong(h, o.subsong);
  pellidor_set_loop_count(h, o.loops);
  int endless = 0;
  const int32_t ticks = pellidor_subsong_ticks(h, o.subsong, &endless);
  if (endless)
    std::fprintf(stderr, "pellidor: %s: subsong %d does not report its end; stopping after %lld ticks (%s)\n",
                 file.c_str(), o.subsong, static_cast<long long>(ticks) * o.loops,
                 Duration(static_cast<int64_t>(ticks) * o.loops * 1000 / pellidor_tick_rate(h)).c_str());
  // A call with no buffer returns the size in bytes, or a negated error code; the second call must
  // fill exactly that many.
  const int32_t size = pellidor_midi(h, nullptr, 0);
  std::vector<uint8_t> bytes(size > 0 ? static_cast<size_t>(size) : 0);
  if (size < 0 || pellidor_midi(h, bytes.data(), size) != size) {
    std::fprintf(stderr, "pellidor: %s: %s\n", file.c_str(), pellidor_error_message(size < 0 ? -size : 0));
    return ExitUnreadable;
  }
  CatchStopSignals();
  OutputFile out;
  std::string error;
  if (!out.Open(output, &error) || !WriteAll(out.fd(), bytes.data(), bytes.size()) || StopSignal() ||
      !out.Commit(&error)) {
    // A stop signal also lands in this branch, and its exit code goes before any write error.
    if (int s = StopSignal()) return SignalExit(s);
    std::fprintf(stderr, "pellidor: %s\n", error.empty() ? (output + ": cannot write the file").c_str() : error.c_str());
    return ExitUnreadable;
  }
  return ExitOk;
}

}  // namespace pellidor::cli
