/*
 * Opens a song through the library and sees to a D01 song's samples. OpenSong lets the library
 * look first, then turns to the file that FindSampleFile picks from the case variants of
 * CompanionName, and notes which file was used. MissingSamplesWarning asks the opened handle what
 * it ended up with, so it belongs after OpenSong.
 */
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
  // The unsigned char parameter matters: toupper and tolower are undefined for the negative values
  // a plain char can hold.
  std::transform(text.begin() + static_cast<long>(from), text.end(), text.begin() + static_cast<long>(from),
                 [upper](unsigned char c) { return upper ? std::toupper(c) : std::tolower(c); });
  return text;
}

// Empty when the file cannot be opened. Reading stops once 64 MiB are held, which bounds the
// memory used.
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
  // The size passed counts the string's own terminator, so the name may be as long as the song's.
  pellidor_sample_file_name(song.c_str(), name.data(), name.size() + 1);
  return name;
}

std::string FindSampleFile(const std::string& song) {
  const std::string companion = CompanionName(song);
  if (companion.empty()) return {};
  // For a companion "music/Tune.s01" folder is 6 and extension 11, so the tries are Tune.s01,
  // Tune.S01, TUNE.S01 and tune.s01; the folder part keeps its case.
  const size_t folder = companion.find_last_of('/') == std::string::npos ? 0 : companion.find_last_of('/') + 1;
  const size_t extension = companion.size() - 3;
  // The library's name has a lower-case 's'.
  const std::string names[] = {companion, Cased(companion, extension, true), Cased(companion, folder, true),
                               Cased(companion, folder, false)};
  for (const std::string& name : names)
    if (IsFile(name)) return name;
  return {};
}

int OpenSong(const std::string& file, int32_t rate, OpenedSong* out) {
  // The built-in samples are picked by a name with its folder.
  const int r = pellidor_open_file(AbsolutePath(file).c_str(), rate, &out->handle);
  if (r != PELLIDOR_OK || !pellidor_is_d01(out->handle)) return r;
  const std::string found = FindSampleFile(file);
  if (pellidor_sample_source(out->handle) == PELLIDOR_SAMPLES_FILE) {
    out->sampleFile = found;
  } else if (!found.empty()) {
    // The samples are built in or absent here. A file that is empty or refused leaves sampleFile
    // empty, and the song still counts as opened.
    const std::vector<uint8_t> bytes = ReadWhole(found);
    if (!bytes.empty() && pellidor_attach_samples(out->handle, bytes.data(), bytes.size()) == PELLIDOR_OK)
      out->sampleFile = found;
  }
  return r;
}

std::string MissingSamplesWarning(const std::string& file, const OpenedSong& song) {
  if (!song.handle || !pellidor_is_d01(song.handle) || pellidor_sample_source(song.handle) != PELLIDOR_SAMPLES_NONE)
    return {};
  const std::string name = CompanionName(file);
  return file + ": no sample file " + (name.empty() ? std::string("beside it") : name) +
         "; playing without the sampled voice";
}

// Lack of memory shares the exit code of an unreadable file. Every other result, even PELLIDOR_OK,
// gives ExitInvalid, so this is for failures only.
int OpenExit(int result) {
  return result == PELLIDOR_ERROR_UNREADABLE ? ExitUnreadable
         : result == PELLIDOR_ERROR_MEMORY   ? ExitUnreadable
                                             : ExitInvalid;
}

}  // namespace pellidor::cli
