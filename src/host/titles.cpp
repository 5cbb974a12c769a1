/*
 * Decides from a settings flag and the last four characters of a name whether a file is claimed,
 * and builds the title and length shown for it. DescribeFile takes its data from the loaded song
 * when no name is given; otherwise it applies the same claim check and scans the file, and both
 * ways meet in one formatting step.
 */
#include "host/titles.h"

#include <cstdio>
#include <cstring>

#include "engine/player.h"
#include "engine/scan.h"

namespace pellidor {
namespace {

// Reads four characters back from the end, so length must be at least 4 and suffix four lower-case
// characters.
bool EndsWith(const char* name, size_t length, const char* suffix) {
  for (size_t i = 0; i < 4; ++i) {
    char c = name[length - 4 + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

}  // namespace

int IsOurFileName(const Settings& settings, const char* file) {
  if (!(settings.flags & kFileAssociateFlag) || !file) return 0;
  const size_t length = std::strlen(file);
  if (length < 4) return 0;
  return EndsWith(file, length, ".d00") || EndsWith(file, length, ".d01") ? 1 : 0;
}

void DescribeFile(const Player& player, const char* file, char* title, int* lengthMs) {
  SongHeader header{};
  int32_t subsong = 0;
  int32_t length = 0;
  if (!file || !file[0]) {
    header = player.song.header;
    subsong = player.currentSubsong;
    length = player.song.lengthMs;
  } else {
    if (IsOurFileName(player.settings, file) != 1) return;
    length = SongLengthSeconds(file, &header, 0) * player.settings.loopCount * 1000;
  }
  if (title) {
    // Header texts hold at most 32 characters.
    if (header.subsongCount < 2)
      std::snprintf(title, kTitleCapacity, "%.32s - %.32s", header.author, header.title);
    else
      std::snprintf(title, kTitleCapacity, "%.32s - %.32s %d/%d", header.author, header.title,
                    static_cast<int>(subsong + 1), header.subsongCount);
  }
  if (lengthMs) *lengthMs = length;
}

}  // namespace pellidor
