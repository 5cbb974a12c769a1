// info, trace and length.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/song_file.h"
#include "cli/song_input.h"
#include "cli/song_samples.h"
#include "cli/trace.h"
#include "engine/scan.h"
#include "sample/builtin.h"
#include "sample/sample_file.h"

namespace pellidor::cli {
namespace {

// Prints facts about songs: a description of each file as text or JSON, a trace of one subsong, or
// its length in ticks. RunInfo hands each file to InfoOne, which opens the same input twice: as a
// library handle for titles, sample source and lengths in time, and as an engine Song for the
// variant and the tick scan. RunTrace and RunLength use the engine Song alone and make the same
// two checks before playing it. ScanLength plays a separate copy, so one loaded Song can be
// measured for several subsongs in turn.
struct LoadedSong {
  Song song{};
  // Runs on every return path, also after a failed load, when ReleaseSong gets the Song as that
  // load left it.
  ~LoadedSong() { ReleaseSong(&song); }
};

// Text as a JSON string: UTF-8 passes through, control characters are escaped.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  // The bytes are taken as unsigned because a signed char would make UTF-8 bytes negative, and
  // they would then pass the c < 0x20 test and be escaped.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Seconds to the millisecond: 83.456.
std::string Seconds(int64_t ms) {
  char text[32];
  // The remainder is padded to three digits, so 5 ms gives 0.005. ms must not be negative, or the
  // remainder would bring its own minus sign after the point.
  std::snprintf(text, sizeof text, "%lld.%03d", static_cast<long long>(ms / 1000), static_cast<int>(ms % 1000));
  return text;
}

bool CheckBuilt(const std::string& file, const Song& song) {
  if (Variant(song.variant).built) return true;
  std::fprintf(stderr, "pellidor: %s: the %s replay is not built yet\n", file.c_str(), VariantName(song.variant));
  return false;
}

struct Length {
  int32_t ticks;
  int64_t ms;
  bool endless;
  bool cut;  // a channel stopped because its data lies outside the image
};

// The length scan, also noting channels cut by the end of the image.
Length ScanLength(const Song& loaded, int32_t subsong) {
  // Playing changes a Song's state, so the scan loads a new one from the bytes already in memory.
  // If that load fails, the result is all zeros and neither endless nor cut.
  Song song{};
  Length l{0, 0, false, false};
  if (LoadSong(CreateImageFromMemory(loaded.songImage->data, loaded.songImage->size), &song,
               loaded.isD01 ? "song.d01" : nullptr) != LoadOk)
    return l;
  BindSong(&song, Silent);
  StartSong(&song, subsong);
  // Counts the ticks before the one that reports the end: a song ending on the first call has 0
  // ticks, one ending on the fourth has 3. The cap bounds the loop for songs that never report an
  // end.
  if (!TickSong(&song))
    while (l.ticks < kScanCap) {
      ++l.ticks;
      if (TickSong(&song)) break;
    }
  l.endless = l.ticks >= kScanCap;
  // The mask has to be read before ReleaseSong below.
  l.cut = song.state.cutMask != 0;
  // Widened before multiplying, since ticks * 1000 leaves 32 bits above 2,147,483 ticks. 700 ticks
  // at a rate of 70 give 10000 ms; a rate of 0 gives 0 instead of a division by zero.
  l.ms = song.header.tickRate ? static_cast<int64_t>(l.ticks) * 1000 / song.header.tickRate : 0;
  ReleaseSong(&song);
  return l;
}

// Tests the upper end only, so the caller must bring a subsong of 0 or more. With a count of 3,
// subsong 3 is refused and the message offers 0 to 2.
bool CheckSubsong(const std::string& file, const Song& song, int32_t subsong) {
  const int32_t count = song.header.subsongCount;
  if (subsong < count) return true;
  std::fprintf(stderr, "pellidor: %s: --subsong %d is past its %d subsong%s (0 to %d)\n", file.c_str(), subsong, count,
               count == 1 ? "" : "s", count - 1);
  return false;
}

// Which sample file a D01 song plays with: the file attached, a built-in one, or none (naming the
// file looked for).
struct Samples {
  std::string kind;  // "file", "built-in", "none"
  std::string text;  // the file, the built-in number, or the name looked for
};

Samples FindSamples(const SongInput& input, const OpenedSong& opened) {
  if (!pellidor_is_d01(opened.handle)) return {"none", ""};
  switch (pellidor_sample_source(opened.handle)) {
    case PELLIDOR_SAMPLES_FILE: return {"file", opened.sampleFile};
    // The handle tells only that a built-in sample is in use; its number is worked out from the
    // input's name.
    case PELLIDOR_SAMPLES_BUILT_IN: return {"built-in", std::to_string(PickBuiltInSample(input.name.c_str()))};
    // Piped input has no file name to derive a companion from, so the text stays empty and InfoOne
    // then prints a plain "none".
    default: return {"none", input.piped ? "" : CompanionName(input.file)};
  }
}

// "samples" as it has always read: "companion file", "built-in N" or "none".
std::string JsonSamples(const Samples& s) {
  if (s.kind == "file") return "companion file";
  if (s.kind == "built-in") return "built-in " + s.text;
  return "none";
}

// A subsong's lengths from the library, at 44100 Hz: one pass and `loops` passes, in ms.
struct Lengths {
  int64_t pass, total;
};

Lengths SubsongLengths(pellidor_song* h, int32_t subsong, int32_t loops) {
  auto ms = [h](int32_t subsongNumber, int32_t passes) {
    // The loop count is set before each length is asked for. The braces below evaluate left to
    // right, so the handle is left set to `loops`.
    pellidor_set_loop_count(h, passes);
    const int64_t frames = pellidor_subsong_length_frames(h, subsongNumber);
    // Adding half of 44100 rounds to the nearest millisecond: 22 frames give 0 ms, 23 give 1.
    return (frames * 1000 + 22050) / 44100;
  };
  return {ms(subsong, 1), ms(subsong, loops)};
}

// Comments for the terminal: every line after the first lines up under it.
std::string Indented(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\n           ") : std::string(1, c);
  return out;
}

// A negative `only` means all subsongs. Every failure returns before anything is printed, with the
// reason in *error, so RunInfo can put an error object in place of the song's.
int InfoOne(const std::string& file, bool json, int32_t only, int32_t loops, std::string* error) {
  SongInput input;
  OpenedSong opened;
  LoadedSong s;
  // The input is read once and both opens below work from it, so piped data need not be read
  // again.
  if (int r = ReadSongInput(file, false, &input, error)) return r;
  if (int r = OpenSong(input, 44100, "", &opened, error)) return r;
  if (int r = LoadInput(input, &s.song, error)) return r;
  pellidor_song* h = opened.handle;
  const int32_t count = pellidor_subsong_count(h);
  if (only >= count) {
    *error = file + ": --subsong " + std::to_string(only) + " is past its " + std::to_string(count) + " subsong" +
             (count == 1 ? "" : "s") + " (0 to " + std::to_string(count - 1) + ")";
    return ExitUsage;
  }
  // What plays: the replay of the version byte, or D01's for a .d01 name (and a version byte of 5,
  // which plays D01's replay without the sampled voice).
  const bool d01Replay = s.song.variant == 5, sampled = pellidor_is_d01(h) != 0;
  const Samples samples = FindSamples(input, opened);
  const int32_t first = only >= 0 ? only : 0, last = only >= 0 ? only : count - 1;
  if (json) {
    // The strings made here are temporaries that live until printf returns, which keeps their
    // c_str() pointers valid for the call. sampleFile and lookedFor share samples.text, so at most
    // one of them is filled.
    std::printf(
        "{\"file\": %s, \"version\": %d, \"tickRate\": %d, \"subsongCount\": %d, \"title\": %s, "
        "\"author\": %s, \"variant\": %s, \"d01\": %s, \"sampledVoice\": %s, \"samples\": %s, "
        "\"sampleFile\": %s, \"lookedFor\": %s, \"comments\": %s, \"loops\": %d, \"subsongs\": [",
        JsonString(file).c_str(), pellidor_version(h), pellidor_tick_rate(h), count, JsonString(pellidor_title(h)).c_str(),
        JsonString(pellidor_author(h)).c_str(), JsonString(VariantName(s.song.variant)).c_str(),
        d01Replay ? "true" : "false", sampled ? "true" : "false", JsonString(JsonSamples(samples)).c_str(),
        JsonString(samples.kind == "file" ? samples.text : "").c_str(),
        JsonString(samples.kind == "none" ? samples.text : "").c_str(), JsonString(pellidor_comments(h)).c_str(),
        loops);
    for (int k = first; k <= last; ++k) {
      // Ticks, endless and cut come from the engine scan of a single pass; the times come from the
      // library, which also knows the loop count.
      const Length l = ScanLength(s.song, k);
      const Lengths t = SubsongLengths(h, k, loops);
      std::printf(
          "%s{\"subsong\": %d, \"ticks\": %d, \"seconds\": %s, \"length\": \"%s\", \"totalSeconds\": %s, "
          "\"total\": \"%s\", \"endless\": %s, \"cut\": %s}",
          k > first ? ", " : "", k, l.ticks, Seconds(t.pass).c_str(), Duration(t.pass).c_str(), Seconds(t.total).c_str(),
          Duration(t.total).c_str(), l.endless ? "true" : "false", l.cut ? "true" : "false");
    }
    std::printf("]}\n");
    return ExitOk;
  }
  std::string sampleLine = "none";
  if (samples.kind == "file") sampleLine = samples.text;
  if (samples.kind == "built-in") sampleLine = "built-in " + samples.text;
  if (samples.kind == "none" && !samples.text.empty()) sampleLine = "none (looked for " + samples.text + ")";
  // The middle case needs both the variant and the sampled voice; the last is D01's replay chosen
  // by the version byte alone.
  const char* replay = !d01Replay ? "no" : sampled ? "yes" : "its replay, without the sampled voice (not named .d01)";
  std::printf(
      "file:      %s\nversion:   %d\ntick rate: %d\nsubsongs:  %d\ntitle:     %s\nauthor:    %s\n"
      "variant:   %s\nD01:       %s\nsamples:   %s\n",
      file.c_str(), pellidor_version(h), pellidor_tick_rate(h), count, pellidor_title(h), pellidor_author(h),
      VariantName(s.song.variant), replay, sampled ? sampleLine.c_str() : "none (a D00 song)");
  std::printf("comments:  %s\n", Indented(pellidor_comments(h)).c_str());
  for (int k = first; k <= last; ++k) {
    const Length l = ScanLength(s.song, k);
    const Lengths t = SubsongLengths(h, k, loops);
    std::printf("subsong %d: %s a pass, %s in %d pass%s (%d ticks)%s%s\n", k, Duration(t.pass).c_str(),
                Duration(t.total).c_str(), loops, loops == 1 ? "" : "es", l.ticks, l.endless ? ", never ends" : "",
                l.cut ? ", cut: its data runs past the end of the file" : "");
  }
  return ExitOk;
}

}  // namespace

int RunInfo(const std::vector<std::string>& files, bool json, int32_t subsong, int32_t loops) {
  int result = ExitOk;
  for (size_t i = 0; i < files.size(); ++i) {
    if (i > 0 && !json) std::printf("\n");
    std::string error;
    const int r = InfoOne(files[i], json, subsong, loops, &error);
    if (r != ExitOk) {
      // Flushed first, so that the message follows the output of earlier files when both streams
      // go to the same place.
      std::fflush(stdout);
      std::fprintf(stderr, "pellidor: %s\n", error.c_str());
      // One line per file: what could not be shown is an object of its own.
      const std::string shown = files[i] == "-" ? "standard input" : files[i];
      // The message usually opens with the file's name, which the object already carries, so that
      // prefix and its ": " are cut off: "a.d00: reason" becomes "reason". A message without the
      // prefix is kept whole.
      if (json)
        std::printf("{\"file\": %s, \"error\": %s, \"exit\": %d}\n", JsonString(files[i]).c_str(),
                    JsonString(error.substr(error.rfind(shown + ": ", 0) == 0 ? shown.size() + 2 : 0)).c_str(), r);
    }
    // Keeps the first failure's code; later files are still shown but cannot change it.
    if (result == ExitOk) result = r;
  }
  std::fflush(stdout);
  return result;
}

int RunTrace(const std::string& file, int32_t subsong, int32_t ticks) {
  LoadedSong s;
  if (int r = LoadForCommand(file, &s.song)) return r;
  if (!CheckBuilt(file, s.song)) return ExitInvalid;
  if (!CheckSubsong(file, s.song, subsong)) return ExitUsage;
  // This plays the loaded Song itself, not a copy, since nothing needs its state afterwards.
  if (!TraceSong(&s.song, subsong, ticks, stdout)) {
    std::fprintf(stderr, "pellidor: standard output: cannot write the trace (%s)\n", std::strerror(errno));
    return ExitUnreadable;
  }
  return ExitOk;
}

int RunLength(const std::string& file, int32_t subsong) {
  LoadedSong s;
  if (int r = LoadForCommand(file, &s.song)) return r;
  if (!CheckBuilt(file, s.song)) return ExitInvalid;
  if (!CheckSubsong(file, s.song, subsong)) return ExitUsage;
  // Seconds are printed whole and rounded down, so 83456 ms reads as 83. An endless subsong still
  // exits with ExitOk.
  const Length l = ScanLength(s.song, subsong);
  // The line scripts read stays as it was; that the scan stopped at its cap goes to standard error.
  std::printf("ticks %d rate %d seconds %lld\n", l.ticks, s.song.header.tickRate, static_cast<long long>(l.ms / 1000));
  if (l.endless)
    std::fprintf(stderr, "pellidor: %s: subsong %d never ends: its length is the scan's cap of %d ticks\n",
                 file.c_str(), subsong, kScanCap);
  return ExitOk;
}

}  // namespace pellidor::cli
