/*
 * Answers a request for one named field of a song file. The name is looked up in a table, the file
 * is checked and loaded, the value is written as text, and the song is released again, so nothing
 * is kept between calls. The texts come from the song header and the comment area, while the
 * length and the format description scan the song's ticks. The length follows the same rate, loop
 * count and subsong as the extended reader, so the two agree.
 */
#include "host/file_info.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/scan.h"
#include "engine/timeline.h"
#include "host/titles.h"
#include "sample/builtin.h"
#include "sample/sample_file.h"
#include "song/song.h"
#include "song/text.h"

namespace pellidor {
namespace {

enum Field { Title, Artist, Comment, Length, Type, Family, FormatInformation, Lossless, Bitrate };

// The names must be lower case, because SameName folds only the requested name.
constexpr struct {
  const char* name;
  Field field;
} kFields[] = {
    {"title", Title},   {"artist", Artist}, {"comment", Comment},
    {"length", Length}, {"type", Type},     {"family", Family},
    {"formatinformation", FormatInformation}, {"lossless", Lossless}, {"bitrate", Bitrate},
};

// Folds ASCII letters of a only, so "Title" matches "title". The final comparison demands that
// both end together, which rejects "tit" and "titles".
bool SameName(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    const char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
    if (x != *b) return false;
  }
  return *a == *b;
}

int FindField(const char* name) {
  for (const auto& f : kFields)
    if (SameName(name, f.name)) return f.field;
  return -1;
}

// Copies text, cut to capacity - 1 bytes.
void Put(char* value, int32_t capacity, const char* text) {
  // Needs a capacity of at least 1, which ExtendedFileInfo checks. The cut is by bytes and could
  // split a longer character, so only ASCII text belongs here: ten characters into a capacity of 4
  // keep three.
  const size_t n = std::strlen(text);
  const size_t kept = n < static_cast<size_t>(capacity) ? n : static_cast<size_t>(capacity) - 1;
  std::memcpy(value, text, kept);
  value[kept] = '\0';
}

// The comments converted, with CR LF line breaks as Windows shows them, cut before the first
// character that does not fit.
void PutComments(const Song& song, char* value, int32_t capacity) {
  value[0] = '\0';
  // The comments can run from their offset to the end of the file, so that distance bounds their
  // size.
  const int32_t available = song.songImage->size - song.header.infoTextOffset;
  if (available <= 0) return;
  const int32_t rawCapacity = available + 1, utf8Capacity = available * kUtf8BytesPerTextByte + 1;
  auto* raw = static_cast<char*>(MemAllocate(rawCapacity));
  auto* utf8 = static_cast<char*>(MemAllocate(utf8Capacity));
  // When memory runs out the value stays empty, and the field still counts as written.
  if (raw && utf8) {
    GetSongComments(&song, raw, rawCapacity);
    SongTextToUtf8(raw, SongTextComments, utf8, utf8Capacity);
    int32_t n = 0;
    for (const char* p = utf8; *p;) {
      // Becomes the byte count of one UTF-8 character: the lead byte plus the continuation bytes
      // after it. The terminator is no continuation byte, so the scan stops there.
      int32_t length = 1;
      while ((static_cast<unsigned char>(p[length]) & 0xC0) == 0x80) ++length;
      const bool lineBreak = *p == '\n';
      // A line break needs two bytes. With capacity 10 and n = 8, 8 + 1 + 1 exceeds 9, so the copy
      // ends before the break instead of leaving a lone CR.
      if (n + length + (lineBreak ? 1 : 0) > capacity - 1) break;
      if (lineBreak) value[n++] = '\r';
      std::memcpy(value + n, p, static_cast<size_t>(length));
      n += length;
      p += length;
    }
    value[n] = '\0';
  }
  if (raw) MemFree(raw);
  if (utf8) MemFree(utf8);
}

// Collects formatted pieces in a fixed buffer; what does not fit is dropped and the text stays
// terminated.
struct Text {
  char buffer[8192] = "";
  size_t used = 0;
  // The format is argument 2 for the compiler's check, since the hidden this pointer counts as
  // argument 1.
  void Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (used >= sizeof buffer) return;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer + used, sizeof buffer - used, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, so used can pass the end of the
    // buffer. It is pulled back to the last byte, where later calls can write only the terminator.
    if (n > 0) used += static_cast<size_t>(n);
    if (used >= sizeof buffer) used = sizeof buffer - 1;
  }
};

// Indexed by built-in sample number minus 107, so the order must follow the numbers 107 to 109.
constexpr const char* kBuiltInNames[3] = {"Crooner", "Gorgeous", "The Alibi"};

// The caller passes companion because song.sampleImage alone cannot tell a loaded .s01 file from a
// built-in sample.
void DescribeFormat(const Song& song, const char* name, bool companion, Text* t) {
  const SongHeader& h = song.header;
  t->Add("EdLib %s song, header version %d", song.isD01 ? "D01" : "D00", h.version);
  // A version-5 header picks the D01 replay; only a .d01 name brings the sampled voice.
  if (song.variant == 5)
    t->Add("\r\nReplay: D01%s", song.isD01 ? ", with the sampled voice" : "");
  else
    t->Add("\r\nReplay: version %d", song.variant);
  t->Add("\r\nTick rate: %d Hz", h.tickRate);
  t->Add("\r\nSubsongs: %d", h.subsongCount);
  // Besides skipping an empty list, this keeps the division below from dividing by a zero tick
  // rate.
  if (h.subsongCount > 0 && h.tickRate > 0) {
    t->Add("\r\nLengths of one pass:");
    const ModuleImage* image = song.songImage;
    for (int k = 0; k < h.subsongCount; ++k) {
      SongHeader scratch;
      const int32_t ticks = ScanImageTicks(image->data, image->size, name, &scratch, k);
      // 12345 ticks at 70 Hz give 1763 tenths, shown as 2:56.3; the fraction is cut, not rounded.
      // The product is 64-bit because ten times a large tick count may not fit in 32 bits.
      const int32_t tenths = static_cast<int32_t>(static_cast<int64_t>(ticks) * 10 / h.tickRate);
      // A scan that reaches the cap found no end, so a time computed from it would mean nothing.
      if (ticks >= kScanCap)
        t->Add("%s no end", k ? "," : "");
      else
        t->Add("%s %d:%02d.%d", k ? "," : "", tenths / 600, tenths / 10 % 60, tenths % 10);
    }
  }
  if (!song.isD01) return;
  const int builtIn = PickBuiltInSample(name);
  if (companion)
    t->Add("\r\nSamples: the .s01 file beside the song");
  else if (song.sampleImage && builtIn >= 107 && builtIn <= 109)
    t->Add("\r\nSamples: built in (%s)", kBuiltInNames[builtIn - 107]);
  else
    t->Add("\r\nSamples: none found");
}

}  // namespace

// The cheap checks on arguments, field and file name come before the file is loaded. When the
// result is 0, value has not been touched.
int ExtendedFileInfo(const Settings& settings, const char* name, const char* field, char* value, int32_t capacity) {
  if (!name || !name[0] || !field || !value || capacity < 1) return 0;
  const int which = FindField(field);
  if (which < 0 || IsOurFileName(settings, name) != 1) return 0;
  Song song{};
  if (LoadSongFile(name, &song) != LoadOk) return 0;
  const SongHeader& h = song.header;
  char number[32];
  switch (which) {
    case Title: SongTextToUtf8(h.title, SongTextLine, value, capacity); break;
    case Artist: SongTextToUtf8(h.author, SongTextLine, value, capacity); break;
    case Comment: PutComments(song, value, capacity); break;
    case Length: {
      // What the extended read gives: its samples at the playback rate, in ms rounded.
      SongHeader scratch;
      const ModuleImage* image = song.songImage;
      // Subsong 0 is what the extended reader plays. At 44100 Hz and 70 ticks a second a tick is
      // 630 samples, so 6000 ticks are 3,780,000 samples, or 85714 ms. If no block size can be
      // computed, the frame count is taken as 0.
      const int32_t ticks = ScanImageTicks(image->data, image->size, name, &scratch, 0);
      const int32_t rate = PlaybackSampleRate(settings);
      BlockSize size;
      const int64_t frames = ComputeBlockSize(rate, h.tickRate, &size)
                                 ? CountRenderTicks(song, 0, SharedLoopCount(settings), ticks) * size.samplesPerTick
                                 : 0;
      const int64_t ms = MsOfFrame(frames, rate);
      std::snprintf(number, sizeof number, "%lld", static_cast<long long>(ms > INT32_MAX ? INT32_MAX : ms));
      Put(value, capacity, number);
      break;
    }
    case Type: Put(value, capacity, "0"); break;
    case Family: Put(value, capacity, kFamilyName); break;
    case FormatInformation: {
      // The companion sample file is loaded by now; without it a D01 song plays a built-in one, if any.
      const bool companion = song.sampleImage != nullptr;
      // Must come after companion is set, since it may fill the same sampleImage pointer.
      if (song.isD01 && !companion) LoadBuiltInSample(name, &song);
      Text text;
      DescribeFormat(song, name, companion, &text);
      Put(value, capacity, text.buffer);
      break;
    }
    case Lossless: Put(value, capacity, "1"); break;
    case Bitrate:
      // Kilobits per second of 16-bit mono, rounded: 44100 Hz gives 706 and 11025 Hz gives 176.
      std::snprintf(number, sizeof number, "%d", static_cast<int>((16 * PlaybackSampleRate(settings) + 500) / 1000));
      Put(value, capacity, number);
      break;
  }
  // The cases leave by break, not return, so that the song is released here for each field.
  ReleaseSong(&song);
  return 1;
}

}  // namespace pellidor
