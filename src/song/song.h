// A loaded song: normalized header, replay state, port and images.
#pragma once
#include <cstdint>

#include "opl/port.h"
#include "replay/state.h"
#include "base/hooks.h"

namespace pellidor {

inline constexpr uint8_t kSignature[6] = {0x4A, 0x43, 0x48, 0x26, 0x02, 0x66};
inline constexpr int32_t kMinimumSongSize = 132;
// Every table offset in a song is 16-bit, and every position counts at most 0xFFFF words from one, so
// no read of the replay reaches past 0xFFFF + 2 × 0x10000 bytes (just under 192 KiB). A file larger
// than 256 KiB, which leaves room for a long comments text, is not a song.
inline constexpr int32_t kMaxSongFileSize = 256 * 1024;
// What a blank title or author reads as.
inline constexpr char kBlankTitle[] = "Untitled";
inline constexpr char kBlankAuthor[] = "Unknown Composer";

struct SongHeader {
  uint8_t signature[6];
  uint8_t reservedA;
  uint8_t version;
  uint8_t tickRate;
  uint8_t subsongCount;
  uint8_t reservedB;
  char title[33];
  char author[33];
  char extraText[33];
  uint16_t subsongTableOffset;
  uint16_t patternTableOffset;
  uint16_t instrumentTableOffset;
  uint16_t infoTextOffset;
  uint16_t effectTableOffset;
  uint16_t sampleTableOffset;
  uint8_t zero[10];
};
static_assert(sizeof(SongHeader) == 132);

struct Song {
  SongHeader header;
  PlayerState state;
  OplPort port;
  ModuleImage* songImage;
  ModuleImage* sampleImage;
  VariantInit init;
  VariantStartSubsong startSubsong;
  VariantTick tick;
  int32_t lengthMs;
  int32_t isD01;
  int32_t variant;  // variant index 0-5
};

enum LoadResult : int { LoadOk = 0, LoadUnreadable = 1, LoadInvalid = 2 };

// Rejects a header that has neither the signature nor an old-layout first byte; converts the old layout.
bool NormalizeHeader(SongHeader* header);
// Cuts trailing blanks (spaces, zeros); false when all 32 characters are blank.
bool TrimText(char* text);

// Reads and checks the header at the start of data as the loader does; the variant index (5 for a
// name ending in .d01), or -1 for what is not a song.
int ReadSongHeader(const uint8_t* data, int32_t size, const char* name, SongHeader* header);
// The song-or-not test of the library's opens and probe: at most kMaxSongFileSize bytes, the header
// reads as ReadSongHeader reads it, the tick rate and subsong count are not 0, and the subsong table
// and the other tables the variant reads start in the file. An old-layout header, which has no
// signature, must point past its own words into the file, with its comments text and its subsongs'
// tracks.
bool IsSongImage(const uint8_t* data, int32_t size, const char* name);
// LoadSong on the whole file: LoadUnreadable for what is not a regular file, LoadInvalid for a file
// larger than kMaxSongFileSize, both before reading it. (LoadSongFile, which adds the companion
// sample file, is the sample files' part.)
int LoadSongImage(const char* name, Song* song);
int LoadSong(ModuleImage* image, Song* song, const char* name);
// LoadSong over an image the song does not own: the caller keeps it alive and, instead of ReleaseSong,
// clears the song (its songImage must not be released). LoadOk or LoadInvalid.
int ViewSong(ModuleImage* image, Song* song, const char* name);
void ReleaseSong(Song* song);
void GetSongComments(const Song* song, char* buffer, int32_t capacity);
// Binds the port (sink and io as BindOplPort takes them) and runs the variant's Init.
void BindSong(Song* song, int32_t mode, const ChipSink* sink = nullptr, const IoPorts* io = nullptr);
int StartSong(Song* song, int32_t subsong);
int TickSong(Song* song);

// True when name ends in ".d01", ignoring case.
bool HasD01Extension(const char* name);

}  // namespace pellidor
