// vgm: a subsong's register stream into a VGM file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/output_file.h"
#include "cli/playback_commands.h"
#include "cli/song_file.h"
#include "cli/song_samples.h"
#include "engine/vgm.h"

namespace pellidor::cli {

// Exports one subsong as a VGM file, built whole in memory before the output is opened. WriteVgm
// runs twice: without a buffer it gives the size and fills the report, then it writes into a
// buffer of that size. The path and subsong are checked before either run, and the report's
// warnings come after both. The output becomes final only at Commit, which a stop signal seen
// beforehand prevents.
int RunVgm(const PlaybackOptions& o) {
  const std::string& file = o.file;
  Song song{};
  if (int r = LoadForCommand(file, &song)) return r;
  // Releases the song on every return; both WriteVgm calls need its image until then.
  struct Release {
    Song* s;
    ~Release() { ReleaseSong(s); }
  } release{&song};
  const SongHeader h = song.header;
  InputFiles inputs;
  inputs.Add(file);
  inputs.Add(FindSampleFile(file));
  if (std::string refusal = inputs.Refusal(o.output); !refusal.empty()) {
    std::fprintf(stderr, "pellidor: %s\n", refusal.c_str());
    return ExitUsage;
  }
  if (o.subsong >= h.subsongCount) {
    std::fprintf(stderr, "pellidor: %s: --subsong %d is past its %d subsong%s (0 to %d)\n", file.c_str(), o.subsong,
                 h.subsongCount, h.subsongCount == 1 ? "" : "s", h.subsongCount - 1);
    return ExitUsage;
  }
  {
    // Opened a second time just for the missing-samples warning, so a failure here is ignored.
    // Standard input is left out, as LoadForCommand has already read it.
    OpenedSong opened;
    std::string ignored;
    if (file != "-" && OpenSong(file, 44100, "", &opened, &ignored) == ExitOk)
      if (std::string w = MissingSamplesWarning(file, opened); !w.empty())
        std::fprintf(stderr, "pellidor: %s\n", w.c_str());
  }
  // Measured, then written: the song plays twice, silently.
  VgmReport report;
  const int64_t maxTicks = static_cast<int64_t>(o.maxMinutes) * 60 * h.tickRate;
  const int64_t size = WriteVgm(song.songImage, song.isD01, o.subsong, o.loops, maxTicks, nullptr, 0, &report);
  // Later code divides by h.tickRate and relies on this return.
  if (size == VgmNoTickRate) {
    std::fprintf(stderr, "pellidor: %s: a tick rate of 0 plays nothing\n", file.c_str());
    return ExitInvalid;
  }
  if (size < 0) {
    std::fprintf(stderr, "pellidor: %s: out of memory\n", file.c_str());
    return ExitUnreadable;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  // The arguments must match the measuring call, or the size would not fit.
  WriteVgm(song.songImage, song.isD01, o.subsong, o.loops, maxTicks, bytes.data(), size, nullptr);
  if (report.endless)
    std::fprintf(stderr, "pellidor: %s: subsong %d does not report its end; stopping after %lld ticks (%s)%s\n",
                 file.c_str(), o.subsong, static_cast<long long>(report.ticks),
                 Duration(report.ticks * 1000 / h.tickRate).c_str(), report.cutByMaximum ? " (--max-length)" : "");
  if (report.sampledVoice)
    std::fprintf(stderr, "pellidor: %s: the sampled channel is not exported (VGM has no YM3812 samples)\n",
                 file.c_str());
  // Comes before the output is opened, so that a stop during writing is caught and handled below.
  CatchStopSignals();
  OutputFile out;
  std::string error;
  bool written = out.Open(o.output, &error);
  if (written && !WriteAll(out.fd(), bytes.data(), bytes.size())) {
    error = o.output + ": cannot write the file (" + std::strerror(errno) + ")";
    written = false;
  }
  if (!written || StopSignal() || !out.Commit(&error)) {
    // A stop signal takes precedence over a write error, so the exit code reports the signal.
    if (int s = StopSignal()) return SignalExit(s);
    std::fprintf(stderr, "pellidor: %s\n", error.c_str());
    return ExitUnreadable;
  }
  return ExitOk;
}

}  // namespace pellidor::cli
