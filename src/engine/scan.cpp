#include "engine/scan.h"

#include <cstring>

namespace pellidor {
namespace {

int32_t ScanLoaded(int loadResult, Song* song, SongHeader* header, int32_t subsong) {
  if (loadResult != LoadOk) return 0;
  BindSong(song, Silent);
  if (subsong < 0 || subsong >= song->header.subsongCount || !song->tick) {
    ReleaseSong(song);
    return 0;
  }
  StartSong(song, subsong);
  *header = song->header;
  int32_t count = 0;
  if (!TickSong(song)) {
    while (count < kScanCap) {
      ++count;
      if (TickSong(song)) break;
    }
  }
  ReleaseSong(song);
  return count;
}

}  // namespace

int32_t ScanSongTicks(const char* name, SongHeader* header, int32_t subsong) {
  std::memset(header, 0, sizeof(SongHeader));
  Song song{};
  return ScanLoaded(LoadSong(LoadImageFromFile(name), &song, name), &song, header, subsong);
}

int32_t ScanImageTicks(const uint8_t* data, int32_t size, const char* name, SongHeader* header, int32_t subsong) {
  std::memset(header, 0, sizeof(SongHeader));
  Song song{};
  return ScanLoaded(LoadSong(CreateImageFromMemory(data, size), &song, name), &song, header, subsong);
}

int32_t SongLengthSeconds(const char* name, SongHeader* header, int32_t subsong) {
  int32_t ticks = ScanSongTicks(name, header, subsong);
  return header->tickRate ? ticks / header->tickRate : 0;
}

}  // namespace pellidor
