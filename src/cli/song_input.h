// A song's bytes as the command reads them: from a regular file, a pipe, or standard input ("-"), up
// to the library's bound, with the reason when it cannot.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pellidor::cli {

struct SongInput {
  std::string file;  // as named on the command line
  std::vector<uint8_t> bytes;
  bool piped = false;  // standard input or a pipe: no name, so no companion and no built-in samples
  bool d01 = false;    // named .d01, or piped and given a sample file
  // The name the library takes: the absolute path (the built-in samples are picked by it), or for a
  // piped D01 song a name that says D01 and picks nothing.
  std::string name;
};

// Reads file into *input; d01Samples: a sample file was named (a piped song is then a D01 song).
// Returns the exit code; on failure *error is "FILE: reason" (no such file, a folder, not a regular
// file, permission denied, too large for a song).
int ReadSongInput(const std::string& file, bool d01Samples, SongInput* input, std::string* error);

// Reads a sample file named on the command line, at most the bytes a song can use. Exit code and
// *error as above.
int ReadSampleInput(const std::string& file, std::vector<uint8_t>* bytes, std::string* error);

}  // namespace pellidor::cli
