/*
 * Replays a song into a sink instead of a chip: register writes become VGM commands, and each tick
 * is followed by a wait. WriteVgm first scans for a subsong without an end and derives the tick
 * limit; WriteVgmTicks then loads a copy, replays it, appends the GD3 tag and completes the header
 * last, once sizes and offsets are known. Output is counted in Out even past the capacity, so a
 * call with capacity 0 still returns the full size.
 */
#include "engine/vgm.h"

#include <cstring>

#include "engine/scan.h"
#include "opl/ym3812.h"
#include "song/song.h"
#include "song/text.h"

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
  int64_t triggers;
  void Put(uint8_t b) {
    if (size < capacity) data[size] = b;
    ++size;
  }
  // Patches a little-endian field without moving size; each byte is checked alone, so a short
  // buffer may get part of a field.
  void Put32At(int64_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
      if (at + i < capacity) data[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
};

// Port 0 only latches the register, any other port emits a command: B0 on port 0, then 31 on port
// 1, gives 5A B0 31.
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
void RecordTrigger(void* context, const uint8_t* descriptor, const uint8_t*, int32_t) {
  if (descriptor) ++static_cast<Out*>(context)->triggers;
}

// Picks the shortest command: one byte for 735, 882 or 1 to 16 samples, else 61 with a 16-bit
// count, repeated as needed. 70000 becomes 61 FF FF, then 61 71 11 for the remaining 4465; 0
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

// A GD3 text: the song text converted as the library converts it, in UTF-16LE units; only the notes
// keep line breaks.
void Gd3Text(Out& out, const char* text, int kind, uint16_t* units) {
  const int32_t n = SongTextToUtf16(text, kind, units, kCommentsSize);
  for (int32_t i = 0; i < n; ++i) {
    out.Put(static_cast<uint8_t>(units[i]));
    out.Put(static_cast<uint8_t>(units[i] >> 8));
  }
  // The zero unit ends an empty text too, since GD3 fields are told apart by position alone.
  out.Put(0);
  out.Put(0);
}

void Gd3(Out& out, const Song& song, const char* comments, uint16_t* units) {
  const char* fields[11] = {song.header.title, "", "", "", "PC / AdLib", "", song.header.author, "", "", "pellidor",
                            comments};
  static constexpr uint8_t kTag[12] = {'G', 'd', '3', ' ', 0, 1, 0, 0, 0, 0, 0, 0};
  for (uint8_t b : kTag) out.Put(b);
  // The tag's last four bytes hold its length, patched below; it counts only the texts after it.
  const int64_t lengthAt = out.size - 4;
  for (int i = 0; i < 11; ++i) Gd3Text(out, fields[i], i == 10 ? SongTextComments : SongTextLine, units);
  out.Put32At(lengthAt, static_cast<uint32_t>(out.size - lengthAt - 4));
}

}  // namespace

int64_t WriteVgmTicks(const ModuleImage* image, bool isD01, int32_t subsong, int32_t loops, int64_t limitTicks,
                      uint8_t* buffer, int64_t capacity, int64_t* ticksWritten, bool* sampledVoice) {
  ModuleImage* copy = CreateImageFromMemory(image->data, image->size);
  // The comments' bytes, then the UTF-16 units of each text.
  char* comments = static_cast<char*>(MemAllocate(kCommentsSize + kCommentsSize * 2));
  if (!copy || !comments) {
    if (copy) ReleaseImage(copy);
    if (comments) MemFree(comments);
    return VgmNoMemory;
  }
  auto* units = reinterpret_cast<uint16_t*>(comments + kCommentsSize);
  Song song{};
  // Only before this load is copy released directly; from here on every way out calls ReleaseSong.
  if (LoadSong(copy, &song, isD01 ? "song.d01" : nullptr) != LoadOk) {
    ReleaseSong(&song);
    MemFree(comments);
    return VgmInvalid;
  }
  const SongHeader h = song.header;
  const int64_t problem = subsong < 0 || subsong >= h.subsongCount ? int64_t{VgmNoSubsong}
                          : h.tickRate == 0                         ? int64_t{VgmNoTickRate}
                                                                    : 0;
  if (problem) {
    ReleaseSong(&song);
    MemFree(comments);
    return problem;
  }
  // Size starts at 0x80, which leaves the header's place free and puts the first command right
  // behind it.
  Out out{buffer, capacity > 0 ? capacity : 0, kHeaderSize, 0, 0};
  if (buffer) std::memset(buffer, 0, static_cast<size_t>(out.capacity < kHeaderSize ? out.capacity : kHeaderSize));
  const ChipSink sink{&out, RecordWrite, RecordRead, RecordTrigger};
  BindSong(&song, Emulator, &sink);
  StartSong(&song, subsong);
  // Tick k's writes come at sample (k - 1) x 44100 / tickRate, rounded down, so the waits never drift.
  int64_t ticks = 0;
  for (int32_t ends = 0; ends < loops && !(limitTicks && ticks >= limitTicks);) {
    if (TickSong(&song)) ++ends;
    ++ticks;
    // At 64 ticks a second a tick is 689.0625 samples: ticks 1 to 15 wait 689 each and tick 16
    // waits 690, reaching 11025 exactly.
    Wait(out, ticks * kVgmRate / h.tickRate - (ticks - 1) * kVgmRate / h.tickRate);
  }
  if (ticksWritten) *ticksWritten = ticks;
  if (sampledVoice) *sampledVoice = out.triggers > 0;
  out.Put(0x66);
  const int64_t gd3At = out.size;
  GetSongComments(&song, comments, kCommentsSize);
  Gd3(out, song, comments, units);
  ReleaseSong(&song);
  MemFree(comments);
  if (out.capacity >= 4) std::memcpy(buffer, "Vgm ", 4);
  // Offsets in the header count from their own field, hence the subtractions: the data offset at
  // 0x34 is 0x80 - 0x34 = 0x4C.
  out.Put32At(0x04, static_cast<uint32_t>(out.size - 0x04));
  out.Put32At(0x08, 0x151);
  out.Put32At(0x14, static_cast<uint32_t>(gd3At - 0x14));
  // Equals the sum of all waits written, as their rounded differences cancel out.
  out.Put32At(0x18, static_cast<uint32_t>(ticks * kVgmRate / h.tickRate));
  out.Put32At(0x34, static_cast<uint32_t>(kHeaderSize - 0x34));
  out.Put32At(0x50, static_cast<uint32_t>(kYm3812Clock));
  return out.size;
}

int64_t WriteVgm(const ModuleImage* image, bool isD01, int32_t subsong, int32_t loops, int64_t maxTicks,
                 uint8_t* buffer, int64_t capacity, VgmReport* report) {
  VgmReport ignored;
  if (!report) report = &ignored;
  *report = VgmReport{};
  SongHeader scanned;
  report->endless = ScanImageTicks(image->data, image->size, isD01 ? "song.d01" : nullptr, &scanned, subsong) >= kScanCap;
  int64_t limitTicks = report->endless ? static_cast<int64_t>(kScanCap) * loops : 0;
  // maxTicks shortens only an endless subsong; one that ends plays all its passes, however long.
  if (report->endless && maxTicks > 0 && maxTicks < limitTicks) {
    limitTicks = maxTicks;
    report->cutByMaximum = true;
  }
  return WriteVgmTicks(image, isD01, subsong, loops, limitTicks, buffer, capacity, &report->ticks,
                       &report->sampledVoice);
}

}  // namespace pellidor
