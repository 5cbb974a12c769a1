// Loading a song for a command, with the command's error messages.
#pragma once
#include <cstdint>
#include <string>

#include "song/song.h"

namespace pellidor::cli {

struct SongInput;
// Loads file into song; on failure prints one line on stderr and returns the exit code.
int LoadForCommand(const std::string& file, Song* song);
// Loads input (read already) into song, when the library takes it as a song; on failure *error is
// "FILE: reason" and the exit code is returned.
int LoadInput(const SongInput& input, Song* song, std::string* error);
const char* VariantName(int index);
// The file's absolute path: the built-in D01 samples are picked by a name with its folder.
std::string AbsolutePath(const std::string& file);
// A length as m:ss.d (tenths cut, not rounded): 83456 ms is "1:23.4".
std::string Duration(int64_t ms);

}  // namespace pellidor::cli
