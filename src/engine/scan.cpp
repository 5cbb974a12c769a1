#include "engine/scan.h"

#include <cstring>

namespace pellidor {
namespace {

// Ticks the started song until it reports its end. A tick depends on nothing but the replay state and
// the song image, so once the state repeats without an end report in between the song never ends: the
// scan gives kScanCap at once. Repeats are found by comparing against a state saved at ticks 1, 2, 4, 8...
// after the previous save (Brent's cycle search), one comparison per tick.
int32_t CountTicks(Song* song) {
  if (TickSong(song)) return 0;
  PlayerState saved = song->state;
  int32_t count = 0, sinceSave = 0, window = 1;
  while (count < kScanCap) {
    ++count;
    if (TickSong(song)) return count;
    if (std::memcmp(&song->state, &saved, sizeof saved) == 0) return kScanCap;
    if (++sinceSave == window) {
      saved = song->state;
      sinceSave = 0;
      window *= 2;
    }
  }
  return count;
}

int32_t ScanSong(Song* song, SongHeader* header, int32_t subsong) {
  BindSong(song, Silent);
  if (subsong < 0 || subsong >= song->header.subsongCount || !song->tick) return 0;
  StartSong(song, subsong);
  *header = song->header;
  return CountTicks(song);
}

}  // namespace

int32_t ScanSongTicks(const char* name, SongHeader* header, int32_t subsong) {
  std::memset(header, 0, sizeof(SongHeader));
  Song song{};
  if (LoadSongImage(name, &song) != LoadOk) return 0;
  const int32_t ticks = ScanSong(&song, header, subsong);
  ReleaseSong(&song);
  return ticks;
}

int32_t ScanImageTicks(const uint8_t* data, int32_t size, const char* name, SongHeader* header, int32_t subsong) {
  std::memset(header, 0, sizeof(SongHeader));
  if (!data || size <= 0) return 0;
  // The song is read where it lies: a view of the caller's bytes, never released here.
  ModuleImage view{const_cast<uint8_t*>(data), 0, size};
  Song song{};
  if (ViewSong(&view, &song, name) != LoadOk) return 0;
  const int32_t ticks = ScanSong(&song, header, subsong);
  std::memset(&song, 0, sizeof song);
  return ticks;
}

int32_t SongLengthSeconds(const char* name, SongHeader* header, int32_t subsong) {
  int32_t ticks = ScanSongTicks(name, header, subsong);
  return header->tickRate ? ticks / header->tickRate : 0;
}

}  // namespace pellidor
