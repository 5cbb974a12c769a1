// Silent song-length scan.
#pragma once
#include <cstdint>

#include "song/song.h"

namespace pellidor {

inline constexpr int32_t kScanCap = 42000;

// Ticks until the song reports its end (the first tick not counted), at most kScanCap; a song whose
// replay state comes back without an end report gives kScanCap as soon as that is seen. header
// receives the song's header, or stays zero when the file or subsong does not exist.
int32_t ScanSongTicks(const char* name, SongHeader* header, int32_t subsong);
int32_t SongLengthSeconds(const char* name, SongHeader* header, int32_t subsong);
// The same on a song image already in memory, read where it lies; name only selects the .d01 variant.
int32_t ScanImageTicks(const uint8_t* data, int32_t size, const char* name, SongHeader* header, int32_t subsong);

}  // namespace pellidor
