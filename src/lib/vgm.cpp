// pellidor_vgm: the current subsong's register writes as a VGM 1.51 file (YM3812 at 3579545 Hz, 44100
// wait units per second) with a GD3 tag, from a second load of the song so the handle plays on.
#include <cstring>

#include "engine/scan.h"
#include "opl/ym3812.h"
#include "lib/vgm.h"
#include "pellidor/pellidor.h"
#include "song/song.h"

namespace pellidor {
namespace {

constexpr int64_t kVgmRate = 44100;
constexpr int32_t kHeaderSize = 0x80;
constexpr int32_t kCommentsSize = 4096;  // as the vgm command cuts them

// Bytes counted always, stored while they fit in the caller's buffer.
struct Out {
  uint8_t* data;
  int64_t capacity;
  int64_t size;
  uint8_t latch;
  void Put(uint8_t b) {
    if (size < capacity) data[size] = b;
    ++size;
  }
  // Fills in a field whose value is known only later, low byte first, without moving size: 0x151
  // is stored as 51 01 00 00. Each byte is checked against the capacity by itself.
  void Put32At(int64_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
      if (at + i < capacity) data[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
};

// A write to port 0 only selects the register. The latch keeps it until a value arrives on the
// other port, and then command, register and value go out together.
void RecordWrite(void* context, int port, uint8_t value) {
  auto* out = static_cast<Out*>(context);
  if (port == 0) {
    out->latch = value;
    return;
  }
  out->Put(0x5A);
  out->Put(out->latch);
  out->Put(value);
}
uint8_t RecordRead(void*, int) { return 0; }
void RecordTrigger(void*, const uint8_t*, const uint8_t*, int32_t) {}

// Uses one byte where a short command fits: 735, 882 or 1-16 samples. Other waits take three bytes
// with a 16-bit count, so 630 becomes 61 76 02, and 70000 is split into 65535 and 4465. Zero
// writes nothing.
void Wait(Out& out, int64_t samples) {
  while (samples > 0) {
    if (samples == 735 || samples == 882) {
      out.Put(samples == 735 ? 0x62 : 0x63);
      return;
    }
    if (samples <= 16) {
      out.Put(static_cast<uint8_t>(0x70 + samples - 1));
      return;
    }
    const int64_t n = samples < 0xFFFF ? samples : 0xFFFF;
    out.Put(0x61);
    out.Put(static_cast<uint8_t>(n));
    out.Put(static_cast<uint8_t>(n >> 8));
    samples -= n;
  }
}

// A GD3 text: 8-bit characters as UTF-16LE code units; only the notes keep line breaks.
void Gd3Text(Out& out, const char* text, bool lines) {
  // Unsigned, so characters above 127 are neither taken for control codes nor sign-extended.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (*p == '\r' || (*p < 0x20 && !(lines && *p == '\n'))) continue;
    out.Put(*p);
    out.Put(0);
  }
  out.Put(0);
  out.Put(0);
}

void Gd3(Out& out, const Song& song, const char* comments) {
  const char* fields[11] = {song.header.title, "", "", "", "PC / AdLib", "", song.header.author, "", "", "pellidor",
                            comments};
  static constexpr uint8_t kTag[12] = {'G', 'd', '3', ' ', 0, 1, 0, 0, 0, 0, 0, 0};
  for (uint8_t b : kTag) out.Put(b);
  // The last four bytes of the tag hold the length of the texts after them, known only once those
  // are written.
  const int64_t lengthAt = out.size - 4;
  for (int i = 0; i < 11; ++i) Gd3Text(out, fields[i], i == 10);
  out.Put32At(lengthAt, static_cast<uint32_t>(out.size - lengthAt - 4));
}

}  // namespace

// Returns the full file size even when it exceeds capacity, or a negated error code; the caller
// must compare the two.
int32_t WriteVgm(const ModuleImage* image, bool isD01, int subsong, int loops, uint8_t* buffer, int32_t capacity) {
  ModuleImage* copy = CreateImageFromMemory(image->data, image->size);
  char* comments = static_cast<char*>(MemAllocate(kCommentsSize));
  if (!copy || !comments) {
    if (copy) ReleaseImage(copy);
    if (comments) MemFree(comments);
    return -PELLIDOR_ERROR_MEMORY;
  }
  Song song{};
  const char* name = isD01 ? "song.d01" : nullptr;
  // From here the song owns the copy, so ReleaseSong is what frees it, after a failed load too.
  if (LoadSong(copy, &song, name) != LoadOk) {
    ReleaseSong(&song);
    MemFree(comments);
    return -PELLIDOR_ERROR_INVALID;
  }
  const SongHeader h = song.header;
  if (h.tickRate == 0 || subsong < 0 || subsong >= h.subsongCount) {
    ReleaseSong(&song);
    MemFree(comments);
    return -PELLIDOR_ERROR_ARGUMENT;
  }
  SongHeader scanned;
  const bool endless = ScanImageTicks(image->data, image->size, name, &scanned, subsong) >= kScanCap;
  // An endless subsong may never report an end, so its ticks are capped at kScanCap per loop; 0
  // means no limit.
  const int64_t limitTicks = endless ? static_cast<int64_t>(kScanCap) * loops : 0;

  // Counting starts behind the header, whose fields are filled in at the end.
  Out out{buffer, capacity > 0 ? capacity : 0, kHeaderSize, 0};
  if (buffer) std::memset(buffer, 0, static_cast<size_t>(out.capacity < kHeaderSize ? out.capacity : kHeaderSize));
  const ChipSink sink{&out, RecordWrite, RecordRead, RecordTrigger};
  BindSong(&song, Emulator, &sink);
  StartSong(&song, subsong);
  // Tick k's writes come at sample (k - 1) x 44100 / tickRate, rounded down, so the waits never drift.
  int64_t ticks = 0;
  for (int32_t ends = 0; ends < loops && !(limitTicks && ticks >= limitTicks);) {
    if (TickSong(&song)) ++ends;
    ++ticks;
    // At 80 ticks per second a tick is 551.25 samples, so the waits run 551, 551, 551, 552.
    Wait(out, ticks * kVgmRate / h.tickRate - (ticks - 1) * kVgmRate / h.tickRate);
  }
  out.Put(0x66);
  const int64_t gd3At = out.size;
  // Needs the loaded song, so it comes before ReleaseSong.
  GetSongComments(&song, comments, kCommentsSize);
  Gd3(out, song, comments);
  ReleaseSong(&song);
  MemFree(comments);
  if (out.size > 0x7FFFFFFF) return -PELLIDOR_ERROR_MEMORY;
  if (out.capacity >= 4) std::memcpy(buffer, "Vgm ", 4);
  // Offsets in the header count from their own field: data at 0x80 is stored at 0x34 as 0x4C.
  out.Put32At(0x04, static_cast<uint32_t>(out.size - 0x04));
  out.Put32At(0x08, 0x151);
  out.Put32At(0x14, static_cast<uint32_t>(gd3At - 0x14));
  // Equals the sum of all waits, since their rounded differences cancel out.
  out.Put32At(0x18, static_cast<uint32_t>(ticks * kVgmRate / h.tickRate));
  out.Put32At(0x34, static_cast<uint32_t>(kHeaderSize - 0x34));
  out.Put32At(0x50, static_cast<uint32_t>(kYm3812Clock));
  return static_cast<int32_t>(out.size);
}

}  // namespace pellidor
