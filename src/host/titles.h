// File names the module claims, and the titles and lengths it reports for files and the playing song.
#pragma once

#include "engine/settings.h"

namespace pellidor {

struct Player;

// 1 when fileAssociate is set and the name ends in ".d00" or ".d01", ignoring case; else 0.
int IsOurFileName(const Settings& settings, const char* file);
// A null or empty file describes the playing song (its current subsong, the length computed at Play);
// a named file its first subsong, scanned now. Names the module does not claim leave both untouched.
// title, when given, must hold at least kTitleCapacity characters.
void DescribeFile(const Player& player, const char* file, char* title, int* lengthMs);

inline constexpr int kTitleCapacity = 96;

}  // namespace pellidor
