// Extended file information: the fields a player asks of any song file by name, for its media library,
// playlist and file-information dialog.
#pragma once
#include <cstdint>

#include "engine/settings.h"

namespace pellidor {

inline constexpr char kFamilyName[] = "EdLib D00/D01 song";

// Writes the field's value for the song file name (UTF-8) into value, cut to capacity - 1 bytes and
// terminated (never inside a character). Song texts come as UTF-8, converted from code page 437 as
// the library gives them, the comments with CR LF line breaks; the rest is ASCII. 1 when written;
// 0 for an unknown field, a name the module does not claim, a file that does not load as a song, or no
// room at all. Safe on any thread.
int ExtendedFileInfo(const Settings& settings, const char* name, const char* field, char* value, int32_t capacity);

}  // namespace pellidor
