/*
 * Loads a song, keeps its images and drives its replay. ReadSongHeader picks a variant, and
 * ViewSong stores that variant's functions in the song, where BindSong, StartSong and TickSong
 * call them. BindSong has to come before the other two, which work on the port and state it sets
 * up. LoadSong and LoadSongImage first release what the Song holds, so a Song must be zeroed
 * before its first load.
 */
#include "song/song.h"

#include <cctype>
#include <cstring>

namespace pellidor {

bool HasD01Extension(const char* name) {
  if (!name) return false;
  size_t n = std::strlen(name);
  if (n < 4) return false;
  const char* tail = name + n - 4;
  return tail[0] == '.' && std::tolower(static_cast<unsigned char>(tail[1])) == 'd' && tail[2] == '0' && tail[3] == '1';
}

int ReadSongHeader(const uint8_t* data, int32_t size, const char* name, SongHeader* header) {
  if (!data || size < kMinimumSongSize) return -1;
  // Copied field by field because each text takes 32 bytes in the file but 33 here; the zeroed
  // extra byte terminates it.
  SongHeader work{};
  std::memcpy(work.signature, data, 6);
  work.reservedA = data[6];
  work.version = data[7];
  work.tickRate = data[8];
  work.subsongCount = data[9];
  work.reservedB = data[10];
  std::memcpy(work.title, data + 11, 32);
  std::memcpy(work.author, data + 43, 32);
  std::memcpy(work.extraText, data + 75, 32);
  uint16_t* offsets[6] = {&work.subsongTableOffset, &work.patternTableOffset, &work.instrumentTableOffset,
                          &work.infoTextOffset,     &work.effectTableOffset,  &work.sampleTableOffset};
  // Six little-endian words at offsets 107 to 118.
  for (int i = 0; i < 6; ++i) *offsets[i] = static_cast<uint16_t>(data[107 + 2 * i] | data[108 + 2 * i] << 8);
  if (!NormalizeHeader(&work)) return -1;
  // The extension outranks the version byte: a version 4 header in a file named .d01 gets variant
  // 5.
  const int index = HasD01Extension(name) ? 5 : work.version;
  if (index >= kVariantCount) return -1;
  *header = work;
  return index;
}

int ViewSong(ModuleImage* image, Song* song, const char* name) {
  // Clears without releasing, so images the song still owns must be released before this call.
  std::memset(song, 0, sizeof(Song));
  SongHeader work;
  const int index = ReadSongHeader(image->data, image->size, name, &work);
  if (index < 0) return LoadInvalid;
  song->header = work;
  song->songImage = image;
  song->isD01 = HasD01Extension(name) ? 1 : 0;
  song->variant = index;
  const ReplayVariant& v = Variant(index);
  song->init = v.init;
  song->startSubsong = v.startSubsong;
  song->tick = v.tick;
  return LoadOk;
}

int LoadSong(ModuleImage* image, Song* song, const char* name) {
  ReleaseSong(song);
  if (!image) return LoadUnreadable;
  const int result = ViewSong(image, song, name);
  // ViewSong stores the image only on success, so after a failure the song holds no pointer to
  // what is released here.
  if (result != LoadOk) ReleaseImage(image);
  return result;
}

int LoadSongImage(const char* name, Song* song) {
  ReleaseSong(song);
  ModuleImage* image;
  if (LoadBoundedImage(name, kMaxSongFileSize, &image) == ImageTooLarge) return LoadInvalid;
  return LoadSong(image, song, name);
}

void ReleaseSong(Song* song) {
  ReleaseImage(song->songImage);
  ReleaseImage(song->sampleImage);
  // Also clears the variant's functions, so StartSong and TickSong return 0 until the next load.
  std::memset(song, 0, sizeof(Song));
}

void GetSongComments(const Song* song, char* buffer, int32_t capacity) {
  if (!buffer || capacity <= 0) return;
  // Clearing first makes each later return leave a terminated string, empty when the text's offset
  // lies at or past the file's end.
  std::memset(buffer, 0, static_cast<size_t>(capacity));
  if (!song->songImage) return;
  int32_t available = song->songImage->size - song->header.infoTextOffset;
  if (available <= 0) return;
  int32_t n = available < capacity - 1 ? available : capacity - 1;
  std::memcpy(buffer, song->songImage->data + song->header.infoTextOffset, static_cast<size_t>(n));
  for (int32_t i = 0; i + 1 < n; ++i) {
    // Two 0xFF bytes end the text. With "AB", 0xFF, 0xFF, "C" copied, the match at i = 2 clears
    // the last three bytes.
    if (static_cast<uint8_t>(buffer[i]) == 0xFF && static_cast<uint8_t>(buffer[i + 1]) == 0xFF) {
      std::memset(buffer + i, 0, static_cast<size_t>(n - i));
      break;
    }
  }
}

void BindSong(Song* song, int32_t mode, const ChipSink* sink, const IoPorts* io) {
  // The port is bound even without a song; the variant's init receives it, so it must come first.
  BindOplPort(mode, &song->port, sink, io);
  if (!song->init || !song->songImage) return;
  const ModuleImage* samples = song->sampleImage;
  song->init(&song->port, &song->state, song->songImage->data, static_cast<uint32_t>(song->songImage->size),
             samples ? samples->data : nullptr, samples ? static_cast<uint32_t>(samples->size) : 0);
}

int StartSong(Song* song, int32_t subsong) {
  return song->startSubsong ? song->startSubsong(&song->port, &song->state, subsong) : 0;
}

int TickSong(Song* song) { return song->tick ? song->tick(&song->port, &song->state) : 0; }

}  // namespace pellidor
