// render: songs through the library into audio files, one file or a whole collection at once.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "cli/audio_writer.h"
#include "cli/commands.h"
#include "cli/output_file.h"
#include "cli/playback_commands.h"
#include "cli/song_file.h"
#include "cli/song_samples.h"
#include "engine/render_loop.h"
#include "engine/scan.h"
#include "opl/ym3812.h"

namespace pellidor::cli {
namespace {
namespace fs = std::filesystem;

// Where a render's lines go: notes (warnings) and, on a terminal, progress.
class Reporter {
 public:
  virtual ~Reporter() = default;
  // line comes without the program's prefix, which the reporter adds. In a batch several workers
  // call one reporter at the same time, so an implementation for it must do its own locking.
  virtual void Note(const std::string& line) = 0;
  // subsong of the song's count; the position in the subsong and its length.
  virtual void Progress(int32_t subsong, int32_t count, int64_t positionMs, int64_t lengthMs, bool last) = 0;
};

// One subsong's play: how long it runs and where it is cut.
struct SubsongPlan {
  int32_t subsong;
  int64_t limitSamples;  // 0: plays to its end
  // For messages and progress only; the cut itself is counted in samples.
  int64_t lengthMs;
};

// Renders subsongs first..last of file in turn into output. Everything is checked before the output is
// opened. Returns the exit code; *error holds the reason of a failure (one line, no prefix).
int RenderSong(const PlaybackOptions& o, int32_t rate, const std::string& file, int32_t first, int32_t last,
               const std::string& output, AudioFormat format, const InputFiles& others, Reporter& report,
               std::string* error) {
  // Each call opens its own song, so batch workers do not share a handle.
  OpenedSong song;
  if (int r = OpenSong(file, rate, o.samples, &song, error)) return r;
  pellidor_song* h = song.handle;
  const int32_t count = pellidor_subsong_count(h);
  // A negative last means through the final subsong; RunRender passes -1 for --all.
  if (last < 0) last = count - 1;
  if (first >= count) {
    *error = file + ": --subsong " + std::to_string(first) + " is past its " + std::to_string(count) + " subsong" +
             (count == 1 ? "" : "s") + " (0 to " + std::to_string(count - 1) + ")";
    return ExitUsage;
  }
  const int32_t tickRate = pellidor_tick_rate(h);
  // Only the success of the computation matters here; the size is not used further.
  BlockSize size;
  if (!ComputeBlockSize(rate, tickRate, &size)) {
    *error =
        file + ": a tick rate of " + std::to_string(tickRate) + " plays nothing at " + std::to_string(rate) + " Hz";
    return ExitInvalid;
  }
  // Adds this song and its sample file to the batch's inputs, so the output cannot replace a file
  // that is being read, or one that another job has yet to read.
  InputFiles inputs = others;
  inputs.Add(file);
  inputs.Add(song.sampleFile);
  if (std::string refusal = inputs.Refusal(output); !refusal.empty()) {
    *error = refusal;
    return ExitUsage;
  }
  // Set before the lengths are asked for below, as they have to match what rendering will give.
  pellidor_set_loop_count(h, o.loops);
  pellidor_set_voice_mask(h, o.voices.Audible());
  // Widened before multiplying: 200 minutes at 192000 Hz is 2304000000 samples, past what 32 bits
  // hold.
  const int64_t maxSamples = static_cast<int64_t>(o.maxMinutes) * 60 * rate;
  std::vector<SubsongPlan> plans;
  for (int32_t k = first; k <= last; ++k) {
    int endless = 0;
    pellidor_subsong_ticks(h, k, &endless);
    // The library's length: what rendering gives, the cap of a song that never ends included.
    const int64_t frames = pellidor_subsong_length_frames(h, k);
    // Rounds to the nearest millisecond: 120 samples at 44100 Hz are 2.72 ms, and (120000 + 22050)
    // / 44100 gives 3.
    SubsongPlan p{k, 0, (frames * 1000 + rate / 2) / rate};
    // --max-length cuts only a subsong that does not report its end; one that does is played
    // whole, however long.
    if (endless && frames > maxSamples) {
      p.limitSamples = maxSamples;  // --max-length comes first
      p.lengthMs = maxSamples * 1000 / rate;
    } else if (endless) {
      p.limitSamples = frames;
    }
    // The start rounded to a sample, as the seek does it: 1 ms at 44100 Hz is (44100 + 500) / 1000
    // = 44. Both units are compared, so a plan that passes has at least one sample left to render.
    const int64_t startFrame = (static_cast<int64_t>(o.startMs) * rate + 500) / 1000;
    if (o.startMs >= p.lengthMs || startFrame >= (p.limitSamples ? p.limitSamples : frames)) {
      *error = file + ": --start " + std::to_string(o.startMs) + " is at or past the end of subsong " +
               std::to_string(k) + " (" + Duration(p.lengthMs) + ")";
      return ExitUsage;
    }
    plans.push_back(p);
  }
  if (std::string w = MissingSamplesWarning(file, song); !w.empty()) report.Note(w);

  // Standard output, or WAV into a pipe: the streamed WAV (libsndfile's WAV writer needs to seek).
  const bool toStdout = output == "-";
  struct stat st;
  const bool stream =
      toStdout || (format == AudioFormat::Wav && ::stat(output.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
  OutputFile out;
  if (!toStdout && !out.Open(output, error)) return ExitUnreadable;
  const AudioTags tags{pellidor_title(h), pellidor_author(h), pellidor_comments(h)};
  // Declared after out, so it is destroyed first: it writes to out's descriptor and does not own
  // it.
  AudioWriter writer;
  // The fade is passed in samples: 2 seconds at 44100 Hz are 88200.
  if (!writer.Open(toStdout ? STDOUT_FILENO : out.fd(), stream, format, rate, tags, o.quality,
                   static_cast<int32_t>(o.fadeSeconds * rate), error)) {
    *error = (toStdout ? std::string("standard output") : output) + ": " + *error;
    return ExitUnreadable;
  }
  // The stop signal is looked at once per block, and 4096 samples are about 93 ms of sound at
  // 44100 Hz.
  std::vector<int16_t> buffer(4096);
  for (const SubsongPlan& p : plans) {
    pellidor_select_subsong(h, p.subsong);
    if (p.limitSamples)
      report.Note(file + ": subsong " + std::to_string(p.subsong) + " does not report its end; stopping after " +
                  Duration(p.lengthMs) + (p.limitSamples == maxSamples ? " (--max-length)" : ""));
    // An exact seek to sample round(start x rate / 1000); the samples before it count against the cut.
    if (o.startMs > 0) pellidor_seek(h, o.startMs);
    // With a cut at 441000 samples and a start of 1000 ms at 44100 Hz, 396900 are left.
    int64_t left = p.limitSamples ? p.limitSamples - pellidor_position_frame(h) : 0;
    const int32_t shown = p.subsong, shownCount = count;
    for (;;) {
      if (int s = StopSignal()) {
        *error = "stopped by signal " + std::to_string(s);
        return SignalExit(s);
      }
      int32_t want = static_cast<int32_t>(buffer.size());
      if (p.limitSamples && left < want) want = static_cast<int32_t>(left);
      // When the cut falls on a block's end, the next pass wants 0 samples, gets n = 0 without
      // calling the library, and leaves the loop below.
      const int32_t n = want > 0 ? pellidor_render(h, buffer.data(), want) : 0;
      if (n < 0) {
        *error = file + ": " + pellidor_error_message(-n);
        return ExitUnreadable;
      }
      // A failed write leaves this loop without a message; the reason is fetched by Close after
      // the subsongs.
      if (!writer.Put(buffer.data(), static_cast<size_t>(n))) break;
      // Runs below zero for a subsong without a cut, where it is not read.
      left -= n;
      // Fewer samples than asked for means that the subsong has ended.
      if (n < want || n == 0) break;
      report.Progress(shown, shownCount, pellidor_position_ms(h), p.lengthMs, false);
    }
    // Called for each subsong, so that each one fades out by itself and not just the last in the
    // file.
    writer.EndSong();
    report.Progress(shown, shownCount, pellidor_position_ms(h), p.lengthMs, true);
  }
  // Close has to come before Commit: the writer may still have data or a header to finish, and its
  // failure must keep the output from being committed.
  if (!writer.Close(error)) {
    *error = (toStdout ? std::string("standard output") : output) + ": " + *error;
    return ExitUnreadable;
  }
  if (!toStdout && !out.Commit(error)) return ExitUnreadable;
  return ExitOk;
}

// One render on the command line: notes at once, a progress line per subsong on a terminal.
class LineReporter : public Reporter {
 public:
  explicit LineReporter(bool shown) : shown_(shown) {}
  void Note(const std::string& line) override { std::fprintf(stderr, "pellidor: %s\n", line.c_str()); }
  void Progress(int32_t shown, int32_t count, int64_t positionMs, int64_t lengthMs, bool last) override {
    const auto now = std::chrono::steady_clock::now();
    // At most four lines a second, but the last call for a subsong always gets through, so its
    // line ends at 100% with a newline.
    if (!shown_ || (!last && now < next_)) return;
    next_ = now + std::chrono::milliseconds(250);
    const double wall = std::chrono::duration<double>(now - start_).count();
    // 30000 of 120000 ms shows 25. A length of 0 shows 100, which also avoids dividing by it.
    const int percent =
        last || lengthMs <= 0 || positionMs >= lengthMs ? 100 : static_cast<int>(100 * positionMs / lengthMs);
    std::fprintf(stderr, "\rsubsong %d of 0-%d  %3d%%  %s / %s  %.0fx real time ", shown, count - 1, percent,
                 Duration(last ? lengthMs : positionMs).c_str(), Duration(lengthMs).c_str(), wall > 0 ? positionMs / 1000.0 / wall : 0.0);
    if (last) {
      std::fputc('\n', stderr);
      // The speed is measured for each subsong separately.
      start_ = now;
    }
  }

 private:
  bool shown_;
  // next_ copies start_, so it must stay declared after it; being equal to it lets the first
  // progress line through at once.
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), next_ = start_;
};

// Drops the folders, so the output lands in the current directory: "songs/tune.v2.abc" gives
// "tune.v2.wav". Without a slash, npos + 1 wraps to 0 and the whole name is kept. A leading dot
// does not start an extension.
std::string DefaultOutput(const std::string& file, AudioFormat format) {
  std::string base = file.substr(file.find_last_of('/') + 1);
  const size_t dot = base.find_last_of('.');
  return (dot == std::string::npos || dot == 0 ? base : base.substr(0, dot)) + "." + FormatExtension(format);
}

}  // namespace

// Makes a file name out of any text: control characters and those with a meaning in paths turn
// into underscores, and spaces and dots are trimmed at the start and end. "AC/DC: Live." gives
// "AC_DC_ Live". The result is empty when nothing but spaces and dots was there, so callers need a
// fallback.
std::string SafeName(const std::string& text) {
  std::string name;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The library's stand-in for a control character (U+FFFD) is one too.
    const bool replacement = text.compare(i, 3, "\xEF\xBF\xBD") == 0;
    // With the loop's own step this passes all three bytes, which become one underscore.
    if (replacement) i += 2;
    // Other bytes from 0x80 up are kept, so UTF-8 letters survive.
    name += replacement || c < 0x20 || c == 0x7F ||
                    std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos
                ? '_'
                : static_cast<char>(c);
  }
  const size_t begin = name.find_first_not_of(" .");
  if (begin == std::string::npos) return {};
  name.erase(0, begin);
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  if (name.size() > 200) name.resize(200);
  return name;
}

namespace {

// One output of a batch. RunBatch fills in the input fields before the workers start; the worker
// that takes the job then writes exit and reason, which are read after the join. Songs that could
// not become jobs use the same type in the skipped list.
struct BatchJob {
  std::string file, output;
  int32_t first = 0, last = 0;
  int exit = -1;  // -1: not run yet
  std::string reason;
  int64_t lengthMs = 0;
};

// The bracketed words that tell apart songs of one title, nearest first: the file's stem (unless it is
// the title already), then the folders above it with the stem.
std::vector<std::string> Distinctions(const std::string& file, const std::string& title, const std::string& stem) {
  // For /music/games/x/one.abc titled "Theme" the list is "one", "x_one", "games_x_one",
  // "music_games_x_one". Titled "one", it is "x", "games_x", "music_games_x".
  std::vector<std::string> tags;
  if (stem != title) tags.push_back(stem);
  std::string above;
  // Made absolute so that a bare file name has folders above it too.
  fs::path folder = fs::absolute(file).parent_path();
  for (int depth = 0; depth < 3 && folder.has_filename(); ++depth, folder = folder.parent_path()) {
    const std::string name = SafeName(folder.filename().string());
    if (name.empty()) continue;
    above = above.empty() ? name : name + "_" + above;
    tags.push_back(stem != title ? above + "_" + stem : above);
  }
  return tags;
}

// The batch's progress line on a terminal (files done, audio time done of the whole, the time left
// at the pace so far), and its notes above it.
class BatchReporter : public Reporter {
 public:
  BatchReporter(bool shown, size_t total, int64_t totalMs) : shown_(shown), total_(total), totalMs_(totalMs) {}
  void Note(const std::string& line) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Clears the progress line before the note, and DrawLocked puts it back underneath.
    std::fprintf(stderr, "%spellidor: %s\n", shown_ ? "\r\033[K" : "", line.c_str());
    DrawLocked();
  }
  // From each worker's render: its position in the job it renders.
  void Progress(int32_t, int32_t, int64_t positionMs, int64_t, bool) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // A worker renders one job at a time, so its thread id is enough to name the job.
    current_[std::this_thread::get_id()] = positionMs;
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) return;
    next_ = now + std::chrono::milliseconds(250);
    DrawLocked();
  }
  // Moves a job from the running positions to the finished total. A failed job counts with its
  // full planned length too, or the line could not reach its total.
  void Finished(bool ok, int64_t lengthMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    failed_ += !ok;
    doneMs_ += lengthMs;
    // Must happen under the same lock as the addition, else a redraw would count the job twice.
    current_.erase(std::this_thread::get_id());
    DrawLocked();
  }
  // Takes no lock, so it may be called only after the workers have been joined.
  void End() {
    if (shown_) std::fputs("\r\033[K", stderr);
  }

 private:
  // The caller must hold mutex_; locking it again here would deadlock.
  void DrawLocked() {
    if (!shown_) return;
    int64_t done = doneMs_;
    for (const auto& [thread, ms] : current_) done += ms;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::string left = "";
    // With 60000 of 180000 ms done after 30 seconds, 30000 x 120000 / 60000 gives one minute left.
    // Nothing is shown before the first audio is done, when there is no pace to divide by.
    if (done > 0 && totalMs_ > done)
      left = ", about " + Duration(static_cast<int64_t>(wall * 1000 * static_cast<double>(totalMs_ - done) /
                                                        static_cast<double>(done))) +
             " left";
    std::fprintf(stderr, "\r\033[Krendering: %zu/%zu files%s, %s of %s audio%s", done_, total_,
                 failed_ ? (", " + std::to_string(failed_) + " failed").c_str() : "", Duration(done).c_str(),
                 Duration(totalMs_).c_str(), left.c_str());
  }
  std::mutex mutex_;
  bool shown_;
  size_t total_, done_ = 0, failed_ = 0;
  int64_t totalMs_, doneMs_ = 0;
  std::map<std::thread::id, int64_t> current_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), next_ = start_;
};

// Works in two passes. The first, on one thread, opens each song to fix its output name and
// length, so names depend on the order of the files and not on which worker is quicker. The second
// renders the jobs on several threads, each opening its song again through RenderSong.
int RunBatch(const PlaybackOptions& o, int32_t rate, AudioFormat format) {
  if (std::string problem = MakeFolder(o.outputFolder); !problem.empty()) {
    std::fprintf(stderr, "pellidor: %s\n", problem.c_str());
    return ExitUnreadable;
  }
  if (std::find(o.files.begin(), o.files.end(), "-") != o.files.end()) {
    std::fprintf(stderr, "pellidor: standard input cannot be part of a collection; render it alone with -o\n");
    return ExitUsage;
  }
  InputFiles inputs;
  // The whole collection is entered before any name is claimed, so an output cannot fall on a song
  // that comes later in the list.
  for (const std::string& f : o.files) inputs.Add(f);
  std::vector<BatchJob> jobs, skipped;
  std::set<std::string> names;  // lower-cased, so names differing in case alone do not meet either
  // The output for title (and " (N)" with --all): a name no other output has and that is no input. A
  // second song of the same title gets in brackets what tells its file apart, then numbers.
  auto claim = [&](const std::string& file, const std::string& title, const std::string& stem,
                   const std::string& number) {
    // Lower-cases byte by byte; taking unsigned char matters, as tolower is undefined for negative
    // values.
    auto key = [](std::string s) {
      std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
      return s;
    };
    const std::string tail = number + "." + FormatExtension(format);
    auto path = [&](const std::string& name) { return (fs::path(o.outputFolder) / (name + tail)).string(); };
    auto taken = [&](const std::string& name) {
      return names.count(key(name + tail)) || !inputs.Refusal(path(name)).empty();
    };
    std::string tried = title;
    const std::vector<std::string> tags = Distinctions(file, title, stem);
    // A second "Theme" from two.abc becomes "Theme [two]"; the tags are tried in order until one
    // is free.
    for (size_t t = 0; taken(tried) && t < tags.size(); ++t) tried = title + " [" + tags[t] + "]";
    const std::string last = tried;
    // Numbers start at 2 and follow the last tag tried, as in "Theme [music_games_x_two] 2".
    for (int k = 2; taken(tried); ++k) tried = last + " " + std::to_string(k);
    // Records the name so that the next claim sees it as taken.
    names.insert(key(tried + tail));
    return path(tried);
  };
  for (const std::string& file : o.files) {
    OpenedSong song;
    std::string error;
    if (int r = OpenSong(file, rate, o.samples, &song, &error)) {
      // A song that does not open is set aside with its reason, and the others go on.
      skipped.push_back({file, "", 0, 0, r, error});
      continue;
    }
    const int32_t count = pellidor_subsong_count(song.handle);
    pellidor_set_loop_count(song.handle, o.loops);
    // A job's audio, for the progress line: the library's length, cut at --max-length.
    const int64_t maxMs = static_cast<int64_t>(o.maxMinutes) * 60000;
    auto lengthMs = [&](int32_t k) {
      const int64_t frames = pellidor_subsong_length_frames(song.handle, k);
      return std::min(frames * 1000 / rate, maxMs);
    };
    std::string stem = SafeName(fs::path(file).stem().string());
    if (stem.empty()) stem = "song";
    // A blank title reads as the stand-in: the file's name says more.
    std::string title = SafeName(pellidor_title(song.handle));
    if (title.empty() || title == PELLIDOR_BLANK_TITLE) title = stem;
    if (!o.all && o.subsong >= count) {
      skipped.push_back({file, "", 0, 0, ExitUsage,
                         file + ": has no subsong " + std::to_string(o.subsong) + " (" + std::to_string(count) +
                             " in all)"});
      continue;
    }
    // Here --all gives each subsong a file of its own, numbered as in "Theme (0).wav"; without -d,
    // RunRender puts them all in one file.
    if (o.all) {
      for (int32_t k = 0; k < count; ++k)
        jobs.push_back({file, claim(file, title, stem, " (" + std::to_string(k) + ")"), k, k, -1, {}, lengthMs(k)});
    } else {
      jobs.push_back({file, claim(file, title, stem, ""), o.subsong, o.subsong, -1, {}, lengthMs(o.subsong)});
    }
  }
  const bool shown = !o.quiet && isatty(STDERR_FILENO);
  int64_t totalMs = 0;
  for (const BatchJob& j : jobs) totalMs += j.lengthMs;
  BatchReporter report(shown, jobs.size(), totalMs);
  // Hands out the job indexes, so two workers cannot take the same job. The jobs vector must not
  // change from here on, as workers hold references into it.
  std::atomic<size_t> next{0};
  auto work = [&] {
    // After a stop signal no further job is begun; those left keep exit at -1 and are counted as
    // not started below.
    for (size_t i; (i = next++) < jobs.size() && !StopSignal();) {
      BatchJob& j = jobs[i];
      j.exit = RenderSong(o, rate, j.file, j.first, j.last, j.output, format, inputs, report, &j.reason);
      report.Finished(j.exit == ExitOk, j.lengthMs);
    }
  };
  // hardware_concurrency may return 0 when the number is not known.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // No more workers than jobs: 8 cores and 3 jobs give 3. An empty list still counts as 1.
  const size_t workers =
      std::min<size_t>(o.jobs > 0 ? static_cast<size_t>(o.jobs) : cores, std::max<size_t>(jobs.size(), 1));
  std::vector<std::thread> threads;
  // Starts at 1 because this thread works too, in the call below.
  for (size_t k = 1; k < workers; ++k) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  report.End();

  size_t converted = 0, failed = 0;
  for (const BatchJob& j : skipped)
    std::fprintf(stderr, "pellidor: skipped %s\n", j.reason.c_str());
  for (const BatchJob& j : jobs) {
    if (j.exit == ExitOk) {
      ++converted;
    } else if (j.exit > 0) {
      ++failed;
      std::fprintf(stderr, "pellidor: failed %s: %s\n", j.output.c_str(), j.reason.c_str());
    }
  }
  const size_t notRun = jobs.size() - converted - failed;
  std::fprintf(stderr, "pellidor: %zu converted, %zu skipped, %zu failed%s\n", converted, skipped.size(), failed,
               notRun ? (", " + std::to_string(notRun) + " not started").c_str() : "");
  // A stop goes before the tally, so the caller sees the signal's exit code even if some songs
  // were converted.
  if (int s = StopSignal()) return SignalExit(s);
  // One skipped song is enough for a failing exit code, though the rest were converted.
  return converted == jobs.size() && skipped.empty() ? ExitOk : ExitUnreadable;
}

}  // namespace

// Returns 0 for anything refused, which callers test for. strtol alone would accept " 44100",
// "+44100" and "44100Hz"; the first-digit test stops the first two and *end the last. A number too
// large for long comes back as LONG_MAX and fails the upper bound.
int32_t ParseRate(const std::string& text) {
  if (text == "native") return kYm3812NativeRate;
  char* end = nullptr;
  const long rate = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) || *end || rate < kYm3812MinRate ||
      rate > kYm3812MaxRate)
    return 0;
  return static_cast<int32_t>(rate);
}

int RunRender(const PlaybackOptions& given) {
  PlaybackOptions o = given;
  // From here on files holds the songs, whether one or many were given.
  if (o.files.empty()) o.files = {o.file};
  int32_t rate = ParseRate(o.rate);
  if (!rate) {
    std::fprintf(stderr, "pellidor: --rate must be a whole number from 8000 to 192000 or native, not '%s'\n",
                 o.rate.c_str());
    return ExitUsage;
  }
  AudioFormat format = AudioFormat::Wav, named = AudioFormat::Wav;
  // True only when -o names a file with a known extension; named is not read otherwise.
  const bool extension = !o.output.empty() && o.output != "-" && FormatFromPath(o.output, &named);
  if (!o.format.empty()) {
    if (!FormatFromName(o.format, &format)) {
      std::fprintf(stderr, "pellidor: --format must be wav, flac, ogg, opus or mp3, not '%s'\n", o.format.c_str());
      return ExitUsage;
    }
    if (extension && named != format) {
      std::fprintf(stderr, "pellidor: -o %s is a %s name but --format says %s; make them agree\n", o.output.c_str(),
                   FormatTitle(named), FormatTitle(format));
      return ExitUsage;
    }
  } else if (extension) {
    format = named;  // an unknown extension keeps WAV
  }
  if (o.output == "-" && format != AudioFormat::Wav) {
    std::fprintf(stderr, "pellidor: -o - writes WAV only\n");
    return ExitUsage;
  }
  // Opus works at 48000 Hz and takes few other rates, so the general default is replaced, but a
  // rate the user gave is left for FormatProblem to judge.
  if (format == AudioFormat::Opus && !o.rateGiven) rate = 48000;
  if (std::string problem = FormatProblem(format, rate); !problem.empty()) {
    std::fprintf(stderr, "pellidor: %s\n", problem.c_str());
    return ExitUsage;
  }
  if (!o.outputFolder.empty() && !o.output.empty() && !o.voices.stems) {
    std::fprintf(stderr, "pellidor: -o and -d do not go together: -d names the files itself\n");
    return ExitUsage;
  }
  CatchStopSignals();
  // Stems come before the folder test because they may have -o and -d together, which was refused
  // above for the rest.
  if (o.voices.stems) return RunStems(o, rate, format);
  if (!o.outputFolder.empty()) return RunBatch(o, rate, format);
  if (o.files.size() > 1) {
    std::fprintf(stderr, "pellidor: %zu files need -d OUTDIR (one output each)\n", o.files.size());
    return ExitUsage;
  }
  const std::string& file = o.files.front();
  struct stat st;
  // Checked only without -o: neither standard input nor a pipe offers a file name for
  // DefaultOutput to build on.
  if (o.output.empty() && (file == "-" || (::stat(file.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)))) {
    std::fprintf(stderr, "pellidor: a song from %s has no name to name its output: give -o OUT\n",
                 file == "-" ? "standard input" : "a pipe");
    return ExitUsage;
  }
  const std::string output = o.output.empty() ? DefaultOutput(file, format) : o.output;
  LineReporter report(!o.quiet && isatty(STDERR_FILENO));
  std::string error;
  const int r = RenderSong(o, rate, file, o.all ? 0 : o.subsong, o.all ? -1 : o.subsong, output, format, InputFiles{},
                           report, &error);
  if (r) std::fprintf(stderr, "pellidor: %s\n", error.c_str());
  return r;
}

}  // namespace pellidor::cli
