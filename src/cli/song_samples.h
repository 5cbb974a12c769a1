// A D01 song's sample file, by the library's names (pellidor_sample_file_candidate): the companion
// name first, then the extension and the whole name in the other case ("TUNE.D01" finds "TUNE.S01").
#pragma once
#include <string>

#include "cli/song_input.h"
#include "pellidor/pellidor.h"

namespace pellidor::cli {

// The name the library looks for beside a D01 song (empty for a D00 song).
std::string CompanionName(const std::string& song);
// The first of the companion's names that opens as a regular file (never waiting on a FIFO), or empty.
std::string FindSampleFile(const std::string& song);

// A song opened through the library with its samples found as above.
struct OpenedSong {
  pellidor_song* handle = nullptr;
  std::string sampleFile;  // the file attached, or empty (built-in or none)
  OpenedSong() = default;
  OpenedSong(const OpenedSong&) = delete;
  OpenedSong& operator=(const OpenedSong&) = delete;
  ~OpenedSong() { pellidor_close(handle); }
};
// Opens input through the library at rate, with the sample file samples names (when not empty), or
// else the one the library finds beside it by name (reading at most PELLIDOR_MAX_SAMPLE_BYTES).
// Returns the exit code; on failure *error is "FILE: reason".
int OpenSong(const SongInput& input, int32_t rate, const std::string& samples, OpenedSong* out,
             std::string* error);
// The same from the file itself (ReadSongInput first).
int OpenSong(const std::string& file, int32_t rate, const std::string& samples, OpenedSong* out,
             std::string* error);
// The warning for a D01 song that plays without samples, or empty.
std::string MissingSamplesWarning(const std::string& file, const OpenedSong& song);

}  // namespace pellidor::cli
