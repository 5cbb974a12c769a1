// info, trace and length.
#include <cstdio>
#include <filesystem>
#include <string>

#include "cli/commands.h"
#include "cli/song_file.h"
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
  int32_t seconds;
};

Length ScanLength(const Song& song, const std::string& file, int32_t subsong) {
  SongHeader header;
  int32_t ticks = ScanImageTicks(song.songImage->data, song.songImage->size, file.c_str(), &header, subsong);
  return {ticks, header.tickRate ? ticks / header.tickRate : 0};
}

}  // namespace

int RunInfo(const std::string& file, bool json) {
  LoadedSong s;
  if (int r = LoadForCommand(file, &s.song)) return r;
  const SongHeader& h = s.song.header;
  char comments[4096];
  GetSongComments(&s.song, comments, sizeof comments);
  const bool built = Variant(s.song.variant).built;
  // Attached as playback attaches it: the companion file, else for D01 the built-in file the name picks
  // (looked up by the absolute path, since the pick needs a folder).
  std::string samples = s.song.sampleImage ? "companion file" : "none";
  if (!s.song.sampleImage && s.song.isD01) {
    const std::string path = AbsolutePath(file);
    LoadBuiltInSample(path.c_str(), &s.song);
    if (s.song.sampleImage) samples = "built-in " + std::to_string(PickBuiltInSample(path.c_str()));
  }
  if (json) {
    std::printf("{\"file\": %s, \"version\": %d, \"tickRate\": %d, \"subsongCount\": %d, \"title\": %s, "
                "\"author\": %s, \"variant\": %s, \"d01\": %s, \"samples\": %s, \"comments\": %s, \"subsongs\": [",
                JsonString(file.c_str()).c_str(), h.version, h.tickRate, h.subsongCount, JsonString(h.title).c_str(),
                JsonString(h.author).c_str(), JsonString(VariantName(s.song.variant)).c_str(),
                s.song.isD01 ? "true" : "false", JsonString(samples.c_str()).c_str(), JsonString(comments).c_str());
    for (int k = 0; k < h.subsongCount && built; ++k) {
      Length l = ScanLength(s.song, file, k);
      std::printf("%s{\"subsong\": %d, \"ticks\": %d, \"seconds\": %d}", k ? ", " : "", k, l.ticks, l.seconds);
    }
    std::printf("]}\n");
    return ExitOk;
  }
  std::printf("file:      %s\nversion:   %d\ntick rate: %d\nsubsongs:  %d\ntitle:     %s\nauthor:    %s\n"
              "variant:   %s%s\nD01:       %s\nsamples:   %s\n",
              file.c_str(), h.version, h.tickRate, h.subsongCount, h.title, h.author, VariantName(s.song.variant),
              built ? "" : " (replay not built yet)", s.song.isD01 ? "yes" : "no", samples.c_str());
  std::printf("comments:  %s\n", comments);
  for (int k = 0; k < h.subsongCount && built; ++k) {
    Length l = ScanLength(s.song, file, k);
    std::printf("subsong %d: %d ticks, %d s%s\n", k, l.ticks, l.seconds, l.ticks >= kScanCap ? " (never ends)" : "");
  }
  return ExitOk;
}

int RunTrace(const std::string& file, int32_t subsong, int32_t ticks) {
  Song song{};
  int r = LoadSongFile(file.c_str(), &song);
  if (r == LoadUnreadable) {
    std::fprintf(stderr, "pellidor: %s: cannot read the file\n", file.c_str());
    return ExitUnreadable;
  }
  if (r != LoadOk) {
    std::printf("load %d\n", r);
    return ExitInvalid;
  }
  LoadedSong s;
  s.song = song;
  if (!CheckBuilt(file, s.song)) return ExitInvalid;
  std::string out;
  TraceSong(&s.song, subsong, ticks, out);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return ExitOk;
}

int RunLength(const std::string& file, int32_t subsong) {
  LoadedSong s;
  if (int r = LoadForCommand(file, &s.song)) return r;
  if (!CheckBuilt(file, s.song)) return ExitInvalid;
  Length l = ScanLength(s.song, file, subsong);
  std::printf("ticks %d rate %d seconds %d\n", l.ticks, s.song.header.tickRate, l.seconds);
  return ExitOk;
}

}  // namespace pellidor::cli
