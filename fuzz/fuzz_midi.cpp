// The MIDI writer, given its cut (the input as export_input.h reads it). Checks the file: a type 1
// header whose track count is its chunks', each chunk's events well formed (channel messages of the
// track's one channel, balanced notes) and ending at the same time with its end-of-track event.
#include <cstdint>
#include <cstring>
#include <vector>

#include "check.h"
#include "export_input.h"
#include "engine/midi.h"

namespace {

uint32_t Be(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

uint32_t Var(const uint8_t* b, size_t end, size_t* at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    Check(*at < end);
    const uint8_t c = b[(*at)++];
    v = v << 7 | (c & 0x7F);
    if (!(c & 0x80)) return v;
  }
  Check(false);
  return 0;
}

// One track's events; returns its length in ticks.
uint64_t CheckTrack(const uint8_t* b, size_t size) {
  uint64_t now = 0;
  int channel = -1;
  int sounding[128] = {};
  for (size_t at = 0;;) {
    now += Var(b, size, &at);
    Check(at < size);
    const uint8_t status = b[at++];
    if (status == 0xFF) {
      Check(at < size);
      const uint8_t type = b[at++];
      const uint32_t length = Var(b, size, &at);
      Check(at + length <= size);
      at += length;
      if (type == 0x2F) {
        Check(length == 0 && at == size);
        for (int n : sounding) Check(n == 0);
        return now;
      }
      continue;
    }
    Check(status >= 0x80 && status < 0xF0);
    if (channel < 0) channel = status & 15;
    Check((status & 15) == channel);
    const int kind = status >> 4, bytes = kind == 0xC ? 1 : 2;
    Check(at + bytes <= size);
    for (int i = 0; i < bytes; ++i) Check(b[at + i] < 0x80);
    if (kind == 0x9) Check(++sounding[b[at]] == 1 && b[at + 1] > 0);
    if (kind == 0x8) Check(--sounding[b[at]] == 0);
    at += bytes;
  }
}

void CheckFile(const std::vector<uint8_t>& b) {
  Check(b.size() >= 14 && std::memcmp(b.data(), "MThd", 4) == 0 && Be(&b[4], 4) == 6 && Be(&b[8], 2) == 1);
  const uint32_t tracks = Be(&b[10], 2);
  Check(tracks >= 10 && tracks <= 12 && Be(&b[12], 2) > 0 && Be(&b[12], 2) < 256);
  size_t at = 14;
  uint64_t length = 0;
  for (uint32_t t = 0; t < tracks; ++t) {
    Check(at + 8 <= b.size() && std::memcmp(&b[at], "MTrk", 4) == 0);
    const size_t size = Be(&b[at + 4], 4);
    Check(at + 8 + size <= b.size());
    const uint64_t ticks = CheckTrack(&b[at + 8], size);
    if (t == 0) length = ticks;
    Check(ticks == length);
    at += 8 + size;
  }
  Check(at == b.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pellidor;
  const ExportInput in = ReadExportInput(data, size);
  if (!in.image) return 0;
  const MidiTexts texts{"title", "author", "comments\nin two lines"};
  static std::vector<uint8_t> buffer(1 << 20);
  const int64_t n = WriteMidi(in.image, in.d01, in.subsong, in.loops, in.cut, texts, buffer.data(),
                              static_cast<int64_t>(buffer.size()));
  if (n >= 0 && n <= static_cast<int64_t>(buffer.size()))
    CheckFile(std::vector<uint8_t>(buffer.begin(), buffer.begin() + n));
  ReleaseImage(in.image);
  return 0;
}
