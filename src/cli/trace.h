// Register traces: every write and sample trigger of a song, step by step.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "song/song.h"

namespace pellidor {

// Appends the trace lines of song (loaded, not yet bound) to out: init, start, then ticks.
void TraceSong(Song* song, int32_t subsong, int32_t ticks, std::string& out);
// The same written to out line by line; false once a write fails.
bool TraceSong(Song* song, int32_t subsong, int32_t ticks, std::FILE* out);

}  // namespace pellidor
