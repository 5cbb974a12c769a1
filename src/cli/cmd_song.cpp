// info, trace and length.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/song_file.h"
#include "cli/song_samples.h"
#include "cli/trace.h"
#include "engine/scan.h"
#include "sample/builtin.h"
#include "sample/sample_file.h"

namespace pellidor::cli {
namespace {

struct LoadedSong {
  Song song{};
  ~LoadedSong() { ReleaseSong(&song); }
};

std::string JsonString(const char* text) {
  std::string out = "\"";
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (*p == '"' || *p == '\\') {
      out += '\\';
      out += static_cast<char>(*p);
    } else if (*p < 0x20 || *p >= 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", *p);
      out += esc;
    } else {
      out += static_cast<char>(*p);
    }
  }
  return out + "\"";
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
  Song song{};
  Length l{0, 0, false, false};
  if (LoadSong(CreateImageFromMemory(loaded.songImage->data, loaded.songImage->size), &song,
               loaded.isD01 ? "song.d01" : nullptr) != LoadOk)
    return l;
  BindSong(&song, Silent);
  StartSong(&song, subsong);
  if (!TickSong(&song))
    while (l.ticks < kScanCap) {
      ++l.ticks;
      if (TickSong(&song)) break;
    }
  l.endless = l.ticks >= kScanCap;
  l.cut = song.state.cutMask != 0;
  l.ms = song.header.tickRate ? static_cast<int64_t>(l.ticks) * 1000 / song.header.tickRate : 0;
  ReleaseSong(&song);
  return l;
}

bool CheckSubsong(const std::string& file, const Song& song, int32_t subsong) {
  const int32_t count = song.header.subsongCount;
  if (subsong < count) return true;
  std::fprintf(stderr, "pellidor: %s: --subsong %d is past its %d subsong%s (0 to %d)\n", file.c_str(), subsong, count,
               count == 1 ? "" : "s", count - 1);
  return false;
}

// Which sample file a D01 song plays with: the file found beside it, a built-in one, or none (naming
// the file looked for).
struct Samples {
  std::string kind;  // "file", "built-in", "none"
  std::string text;  // the file, the built-in number, or the name looked for
};

Samples FindSamples(const std::string& file, const Song& song) {
  if (!song.isD01) return {"none", ""};
  const std::string found = FindSampleFile(file);
  if (!found.empty()) return {"file", found};
  const int builtIn = PickBuiltInSample(AbsolutePath(file).c_str());
  if (builtIn != kNoBuiltInSample) return {"built-in", std::to_string(builtIn)};
  return {"none", CompanionName(file)};
}

// "samples" as it has always read: "companion file", "built-in N" or "none".
std::string JsonSamples(const Samples& s) {
  if (s.kind == "file") return "companion file";
  if (s.kind == "built-in") return "built-in " + s.text;
  return "none";
}

int InfoOne(const std::string& file, bool json, int32_t only) {
  LoadedSong s;
  if (int r = LoadForCommand(file, &s.song)) return r;
  const SongHeader& h = s.song.header;
  if (only >= 0 && !CheckSubsong(file, s.song, only)) return ExitUsage;
  char comments[4096];
  GetSongComments(&s.song, comments, sizeof comments);
  const bool built = Variant(s.song.variant).built;
  const Samples samples = FindSamples(file, s.song);
  const int32_t first = only >= 0 ? only : 0, last = only >= 0 ? only : h.subsongCount - 1;
  if (json) {
    std::printf(
        "{\"file\": %s, \"version\": %d, \"tickRate\": %d, \"subsongCount\": %d, \"title\": %s, "
        "\"author\": %s, \"variant\": %s, \"d01\": %s, \"samples\": %s, \"sampleFile\": %s, \"lookedFor\": %s, "
        "\"comments\": %s, \"subsongs\": [",
        JsonString(file.c_str()).c_str(), h.version, h.tickRate, h.subsongCount, JsonString(h.title).c_str(),
        JsonString(h.author).c_str(), JsonString(VariantName(s.song.variant)).c_str(), s.song.isD01 ? "true" : "false",
        JsonString(JsonSamples(samples).c_str()).c_str(),
        JsonString(samples.kind == "file" ? samples.text.c_str() : "").c_str(),
        JsonString(samples.kind == "none" ? samples.text.c_str() : "").c_str(), JsonString(comments).c_str());
    for (int k = first; k <= last && built; ++k) {
      const Length l = ScanLength(s.song, k);
      std::printf(
          "%s{\"subsong\": %d, \"ticks\": %d, \"seconds\": %lld, \"length\": \"%s\", \"endless\": %s, "
          "\"cut\": %s}",
          k > first ? ", " : "", k, l.ticks, static_cast<long long>(l.ms / 1000), Duration(l.ms).c_str(),
          l.endless ? "true" : "false", l.cut ? "true" : "false");
    }
    std::printf("]}\n");
    return ExitOk;
  }
  std::string sampleLine = "none";
  if (samples.kind == "file") sampleLine = samples.text;
  if (samples.kind == "built-in") sampleLine = "built-in " + samples.text;
  if (samples.kind == "none" && !samples.text.empty()) sampleLine = "none (looked for " + samples.text + ")";
  std::printf(
      "file:      %s\nversion:   %d\ntick rate: %d\nsubsongs:  %d\ntitle:     %s\nauthor:    %s\n"
      "variant:   %s%s\nD01:       %s\nsamples:   %s\n",
      file.c_str(), h.version, h.tickRate, h.subsongCount, h.title, h.author, VariantName(s.song.variant),
      built ? "" : " (replay not built yet)", s.song.isD01 ? "yes" : "no", sampleLine.c_str());
  std::printf("comments:  %s\n", comments);
  for (int k = first; k <= last && built; ++k) {
    const Length l = ScanLength(s.song, k);
    std::printf("subsong %d: %s (%d ticks)%s%s\n", k, Duration(l.ms).c_str(), l.ticks, l.endless ? ", never ends" : "",
                l.cut ? ", cut: its data runs past the end of the file" : "");
  }
  return ExitOk;
}

}  // namespace

int RunInfo(const std::vector<std::string>& files, bool json, int32_t subsong) {
  int result = ExitOk;
  for (size_t i = 0; i < files.size(); ++i) {
    if (i > 0 && !json) std::printf("\n");
    const int r = InfoOne(files[i], json, subsong);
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
  const Length l = ScanLength(s.song, subsong);
  std::printf("ticks %d rate %d seconds %lld\n", l.ticks, s.song.header.tickRate, static_cast<long long>(l.ms / 1000));
  return ExitOk;
}

}  // namespace pellidor::cli
