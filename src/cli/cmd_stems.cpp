// render --stems: one song's voices into a file each, in one pass through the library.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "cli/audio_writer.h"
#include "cli/commands.h"
#include "cli/output_file.h"
#include "cli/playback_commands.h"
#include "cli/song_file.h"
#include "cli/song_samples.h"
#include "engine/render_loop.h"
#include "engine/scan.h"

namespace pellidor::cli {
namespace {

namespace fs = std::filesystem;

// Renders one subsong and writes each selected voice to an audio file of its own. RunStems checks
// the options, song and output paths before it opens any stem file, then renders in chunks, with a
// table that points each voice at its Stem's sample buffer. Every chunk goes to every writer,
// because whether a voice sounds at all is known only at the end. Then stems that had a non-zero
// sample are finished and committed, and the silent ones are discarded.
struct Stem {
  int voice;
  std::string path;
  // Declared before the writer that uses its descriptor: members are destroyed in reverse order,
  // so the writer goes first.
  OutputFile out;
  AudioWriter writer;
  std::vector<int16_t> samples;
  bool sounds = false;
};

int Fail(const std::string& line, int code) {
  std::fprintf(stderr, "pellidor: %s\n", line.c_str());
  return code;
}

}  // namespace

int RunStems(const PlaybackOptions& o, int32_t rate, AudioFormat format) {
  if (o.files.size() > 1 || o.all || !o.output.empty())
    return Fail("--stems renders one subsong of one song into -d's folder; -o and --all do not go with it",
                ExitUsage);
  // The check above limits the files to one but does not ask for one, so the caller must supply
  // it.
  const std::string& file = o.files.front();
  const std::string folder = o.outputFolder.empty() ? "." : o.outputFolder;
  if (std::string problem = MakeFolder(folder); !problem.empty()) return Fail(problem, ExitUnreadable);
  OpenedSong song;
  std::string opening;
  if (int r = OpenSong(file, rate, o.samples, &song, &opening)) return Fail(opening, r);
  pellidor_song* h = song.handle;
  const int32_t count = pellidor_subsong_count(h), tickRate = pellidor_tick_rate(h);
  if (o.subsong >= count)
    return Fail(file + ": --subsong " + std::to_string(o.subsong) + " is past its " + std::to_string(count) +
                    " subsong" + (count == 1 ? "" : "s") + " (0 to " + std::to_string(count - 1) + ")",
                ExitUsage);
  BlockSize size;
  // Comes before the tick arithmetic below, which divides by tickRate and uses
  // size.samplesPerTick.
  if (!ComputeBlockSize(rate, tickRate, &size))
    return Fail(file + ": a tick rate of " + std::to_string(tickRate) + " plays nothing at " + std::to_string(rate) +
                    " Hz",
                ExitInvalid);
  // A blank title reads as the stand-in: the file's name says more.
  std::string title = SafeName(pellidor_title(h));
  if (title.empty() || title == PELLIDOR_BLANK_TITLE) title = SafeName(fs::path(file).stem().string());
  if (title.empty()) title = "song";
  InputFiles inputs;
  inputs.Add(file);
  inputs.Add(song.sampleFile);
  const uint32_t wanted = o.voices.Audible();
  std::vector<std::unique_ptr<Stem>> stems;
  for (int v = 0; v < PELLIDOR_VOICES; ++v) {
    // Bit v stands for voice v: a mask of 5 selects voices 0 and 2.
    if (!(wanted >> v & 1)) continue;
    auto stem = std::make_unique<Stem>();
    stem->voice = v;
    stem->path = (fs::path(folder) / (title + " - " + pellidor_voice_name(v) + "." + FormatExtension(format))).string();
    // All paths are checked in this loop, before the first stem is opened, so a refusal leaves no
    // stem half written.
    if (std::string refusal = inputs.Refusal(stem->path); !refusal.empty()) return Fail(refusal, ExitUsage);
    stems.push_back(std::move(stem));
  }
  pellidor_select_subsong(h, o.subsong);
  pellidor_set_loop_count(h, o.loops);
  int endless = 0;
  const int64_t ticks = pellidor_subsong_ticks(h, o.subsong, &endless);
  // ticks covers one pass: 700 ticks, 2 loops and a tick rate of 70 give 20000 ms.
  const int64_t lengthMs = ticks * o.loops * 1000 / tickRate;
  const int64_t maxSamples = static_cast<int64_t>(o.maxMinutes) * 60 * rate;
  // 0 means no limit, as the song ends by itself. Otherwise the smaller of the scan's cap over all
  // loops and the maximum length applies; 10 minutes at 48000 Hz are 28,800,000 samples.
  const int64_t limit =
      endless ? std::min<int64_t>(static_cast<int64_t>(kScanCap) * o.loops * size.samplesPerTick, maxSamples) : 0;
  if (!endless && o.startMs >= lengthMs)
    return Fail(file + ": --start " + std::to_string(o.startMs) + " is at or past the end of subsong " +
                    std::to_string(o.subsong) + " (" + Duration(lengthMs) + ")",
                ExitUsage);
  if (std::string w = MissingSamplesWarning(file, song); !w.empty()) std::fprintf(stderr, "pellidor: %s\n", w.c_str());
  if (endless)
    std::fprintf(stderr, "pellidor: %s: subsong %d does not report its end; stopping after %s\n", file.c_str(),
                 o.subsong, Duration(limit * 1000 / rate).c_str());
  std::string error;
  for (auto& s : stems) {
    const AudioTags tags{std::string(pellidor_title(h)) + " - " + pellidor_voice_name(s->voice), pellidor_author(h),
                         pellidor_comments(h)};
    if (!s->out.Open(s->path, &error) ||
        !s->writer.Open(s->out.fd(), false, format, rate, tags, o.quality, static_cast<int32_t>(o.fadeSeconds * rate),
                        &error))
      return Fail(s->path + ": " + error, ExitUnreadable);
  }
  if (o.startMs > 0) pellidor_seek(h, o.startMs);
  // Rounds up to whole ticks, because a position in whole milliseconds can fall just short of its
  // tick: 14 ms at 70 ticks a second is 0.98 and counts as 1.
  const int64_t passedTicks = (static_cast<int64_t>(pellidor_position_ms(h)) * tickRate + 999) / 1000;
  // Counts only when there is a limit. If the seek went past it, this is zero or less, nothing is
  // rendered and the loop ends at once.
  int64_t left = limit ? limit - passedTicks * size.samplesPerTick : 0;
  constexpr int32_t kChunk = 4096;
  std::vector<int16_t> mix(kChunk);
  // Voices that were not selected keep a null entry. The buffers must not be resized after their
  // addresses are stored here.
  int16_t* table[PELLIDOR_VOICES] = {};
  for (auto& s : stems) {
    s->samples.resize(kChunk);
    table[s->voice] = s->samples.data();
  }
  for (;;) {
    // Looked at once per chunk, and it returns before any stem is committed.
    if (int s = StopSignal()) return SignalExit(s);
    int32_t want = kChunk;
    if (limit && left < want) want = static_cast<int32_t>(left);
    const int32_t n = want > 0 ? pellidor_render_voices(h, mix.data(), want, table) : 0;
    // A negative count is the error code with its sign turned.
    if (n < 0) return Fail(file + ": " + pellidor_error_message(-n), ExitUnreadable);
    for (auto& s : stems) {
      // Looks at the first n samples only, since the rest of the buffer may still hold an earlier
      // chunk.
      s->sounds = s->sounds || std::any_of(s->samples.begin(), s->samples.begin() + n, [](int16_t x) { return x != 0; });
      if (!s->writer.Put(s->samples.data(), static_cast<size_t>(n))) return Fail(s->path + ": cannot write", ExitUnreadable);
    }
    left -= n;
    // A short chunk is the end of the song; n == 0 also covers a limit that is used up, where want
    // is 0.
    if (n < want || n == 0) break;
  }
  // The voices that sounded keep their files; the others are removed unwritten.
  std::string written;
  for (auto& s : stems) {
    if (!s->sounds) {
      s->out.Discard();
      continue;
    }
    // The order matters: the writer must finish its output before the file is committed, and each
    // step runs only if the one before succeeded.
    if (!s->writer.EndSong() || !s->writer.Close(&error) || !s->out.Commit(&error))
      return Fail(s->path + ": " + error, ExitUnreadable);
    written += std::string(written.empty() ? "" : " ") + pellidor_voice_name(s->voice);
  }
  if (!o.quiet)
    std::fprintf(stderr, "pellidor: stems of %s: %s\n", title.c_str(), written.empty() ? "none sound" : written.c_str());
  return ExitOk;
}

}  // namespace pellidor::cli
