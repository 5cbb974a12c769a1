#include "cli/song_samples.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "cli/commands.h"
#include "cli/song_file.h"
#include "song/song.h"

namespace pellidor::cli {
namespace {

bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Cased(std::string text, size_t from, bool upper) {
  std::transform(text.begin() + static_cast<long>(from), text.end(), text.begin() + static_cast<long>(from),
                 [upper](unsigned char c) { return upper ? std::toupper(c) : std::tolower(c); });
  return text;
}

std::vector<uint8_t> ReadWhole(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && bytes.size() < (64u << 20))
      bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
  }
  return bytes;
}

}  // namespace

std::string CompanionName(const std::string& song) {
  if (!HasD01Extension(song.c_str())) return {};
  std::string name(song.size(), '\0');
  pellidor_sample_file_name(song.c_str(), name.data(), name.size() + 1);
  return name;
}

std::string FindSampleFile(const std::string& song) {
  const std::string companion = CompanionName(song);
  if (companion.empty()) return {};
  const size_t folder = companion.find_last_of('/') == std::string::npos ? 0 : companion.find_last_of('/') + 1;
  const size_t extension = companion.size() - 3;
  // The library's name has a lower-case 's'.
  const std::string names[] = {companion, Cased(companion, extension, true), Cased(companion, folder, true),
                               Cased(companion, folder, false)};
  for (const std::string& name : names)
    if (IsFile(name)) return name;
  return {};
}

int OpenSong(const SongInput& input, int32_t rate, const std::string& samples, OpenedSong* out,
             std::string* error) {
  const std::string shown = input.file == "-" ? "standard input" : input.file;
  if (!samples.empty() && !input.d01) {
    *error = shown + ": --samples is for D01 songs, and this one is named as a D00 song";
    return ExitUsage;
  }
  std::vector<uint8_t> given;
  if (!samples.empty())
    if (int r = ReadSampleInput(samples, &given, error)) return r;
  const char* name = input.name.empty() ? nullptr : input.name.c_str();
  const int r = pellidor_open_memory(input.bytes.data(), input.bytes.size(), name, rate, &out->handle);
  if (r != PELLIDOR_OK) {
    *error = shown + ": " + (r == PELLIDOR_ERROR_MEMORY ? "out of memory" : "not a D00 or D01 song");
    return r == PELLIDOR_ERROR_MEMORY ? ExitUnreadable : ExitInvalid;
  }
  if (!pellidor_is_d01(out->handle)) return ExitOk;
  if (!samples.empty()) {
    if (given.empty() || pellidor_attach_samples(out->handle, given.data(), given.size()) != PELLIDOR_OK) {
      *error = samples + ": not a D01 sample file";
      return ExitInvalid;
    }
    out->sampleFile = samples;
    return ExitOk;
  }
  if (input.piped) return ExitOk;
  const std::string found = FindSampleFile(input.file);
  if (!found.empty()) {
    const std::vector<uint8_t> bytes = ReadWhole(found);
    if (!bytes.empty() && pellidor_attach_samples(out->handle, bytes.data(), bytes.size()) == PELLIDOR_OK)
      out->sampleFile = found;
  }
  return ExitOk;
}

int OpenSong(const std::string& file, int32_t rate, const std::string& samples, OpenedSong* out,
             std::string* error) {
  SongInput input;
  if (int r = ReadSongInput(file, !samples.empty(), &input, error)) return r;
  return OpenSong(input, rate, samples, out, error);
}

std::string MissingSamplesWarning(const std::string& file, const OpenedSong& song) {
  if (!song.handle || !pellidor_is_d01(song.handle) || pellidor_sample_source(song.handle) != PELLIDOR_SAMPLES_NONE)
    return {};
  const std::string name = CompanionName(file);
  return file + ": no sample file " + (name.empty() ? std::string("beside it") : name) +
         "; playing without the sampled voice";
}


}  // namespace pellidor::cli
