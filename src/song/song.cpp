#include "song/song.h"

#include <cctype>
#include <cstring>

#include "sample/sample_file.h"

namespace pellidor {

bool HasD01Extension(const char* name) {
  if (!name) return false;
  size_t n = std::strlen(name);
  if (n < 4) return false;
  const char* tail = name + n - 4;
  return tail[0] == '.' && std::tolower(static_cast<unsigned char>(tail[1])) == 'd' && tail[2] == '0' && tail[3] == '1';
}

int LoadSong(ModuleImage* image, Song* song, const char* name) {
  ReleaseSong(song);
  if (!image) return LoadUnreadable;
  if (image->size < kMinimumSongSize) {
    ReleaseImage(image);
    return LoadInvalid;
  }
  SongHeader work{};
  image->cursor = 0;
  ReadImage(work.signature, 6, image);
  ReadImage(&work.reservedA, 1, image);
  ReadImage(&work.version, 1, image);
  ReadImage(&work.tickRate, 1, image);
  ReadImage(&work.subsongCount, 1, image);
  ReadImage(&work.reservedB, 1, image);
  ReadImage(work.title, 32, image);
  ReadImage(work.author, 32, image);
  ReadImage(work.extraText, 32, image);
  uint16_t* offsets[6] = {&work.subsongTableOffset, &work.patternTableOffset, &work.instrumentTableOffset,
                          &work.infoTextOffset,     &work.effectTableOffset,  &work.sampleTableOffset};
  for (uint16_t* o : offsets) {
    uint8_t b[2];
    ReadImage(b, 2, image);
    *o = static_cast<uint16_t>(b[0] | b[1] << 8);
  }
  if (!NormalizeHeader(&work)) {
    ReleaseImage(image);
    return LoadInvalid;
  }
  const bool d01 = HasD01Extension(name);
  int index = d01 ? 5 : work.version;
  if (index >= kVariantCount) {
    ReleaseImage(image);
    return LoadInvalid;
  }
  std::memset(song, 0, sizeof(Song));
  song->header = work;
  song->songImage = image;
  song->isD01 = d01 ? 1 : 0;
  song->variant = index;
  const ReplayVariant& v = Variant(index);
  song->init = v.init;
  song->startSubsong = v.startSubsong;
  song->tick = v.tick;
  return LoadOk;
}

int LoadSongFile(const char* name, Song* song) {
  int result = LoadSong(LoadImageFromFile(name), song, name);
  if (result == LoadOk && song->isD01) LoadCompanionSample(name, song);
  return result;
}

void ReleaseSong(Song* song) {
  ReleaseImage(song->songImage);
  ReleaseImage(song->sampleImage);
  std::memset(song, 0, sizeof(Song));
}

void GetSongComments(const Song* song, char* buffer, int32_t capacity) {
  if (!buffer || capacity <= 0) return;
  std::memset(buffer, 0, static_cast<size_t>(capacity));
  if (!song->songImage) return;
  int32_t available = song->songImage->size - song->header.infoTextOffset;
  if (available <= 0) return;
  int32_t n = available < capacity - 1 ? available : capacity - 1;
  std::memcpy(buffer, song->songImage->data + song->header.infoTextOffset, static_cast<size_t>(n));
  for (int32_t i = 0; i + 1 < n; ++i) {
    if (static_cast<uint8_t>(buffer[i]) == 0xFF && static_cast<uint8_t>(buffer[i + 1]) == 0xFF) {
      std::memset(buffer + i, 0, static_cast<size_t>(n - i));
      break;
    }
  }
}

void BindSong(Song* song, int32_t mode, const ChipSink* sink, const IoPorts* io) {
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
