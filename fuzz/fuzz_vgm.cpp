// The VGM writer, given its cut (the length scan that finds it is fuzzed elsewhere; the input as
// export_input.h reads it). Checks the file: a header that names itself, the end command before the
// GD3 tag, and no command outside the writes, waits and the end.
#include <cstdint>
#include <cstring>
#include <vector>

#include "check.h"
#include "export_input.h"
#include "engine/vgm.h"

namespace {

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
}

void CheckFile(const std::vector<uint8_t>& b) {
  Check(b.size() >= 0x80 + 1 + 12 && std::memcmp(b.data(), "Vgm ", 4) == 0);
  Check(Le32(b, 0x04) + 4 == b.size() && Le32(b, 0x08) == 0x151 && Le32(b, 0x50) == 3579545);
  const size_t gd3 = Le32(b, 0x14) + 0x14;
  Check(gd3 < b.size() && std::memcmp(b.data() + gd3, "Gd3 ", 4) == 0 && b[gd3 - 1] == 0x66);
  uint64_t waited = 0;
  for (size_t at = 0x80; at < gd3 - 1;) {
    const uint8_t c = b[at];
    if (c == 0x5A) {
      at += 3;
    } else if (c == 0x61) {
      Check(at + 3 <= gd3 - 1);
      waited += static_cast<uint32_t>(b[at + 1] | b[at + 2] << 8);
      at += 3;
    } else {
      Check(c == 0x62 || c == 0x63 || (c >= 0x70 && c <= 0x7F));
      waited += c == 0x62 ? 735 : c == 0x63 ? 882 : c - 0x6F;
      ++at;
    }
    Check(at <= gd3 - 1);
  }
  Check(waited == Le32(b, 0x18));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pellidor;
  const ExportInput in = ReadExportInput(data, size);
  if (!in.image) return 0;
  // One pass into a buffer kept across inputs: a file that does not fit is written up to its end.
  static std::vector<uint8_t> buffer(1 << 20);
  int64_t ticks = 0;
  bool sampled = false;
  const int64_t n = WriteVgmTicks(in.image, in.d01, in.subsong, in.loops, in.cut, buffer.data(),
                                  static_cast<int64_t>(buffer.size()), &ticks, &sampled);
  Check(n < 0 || ticks <= in.cut);
  if (n >= 0 && n <= static_cast<int64_t>(buffer.size()))
    CheckFile(std::vector<uint8_t>(buffer.begin(), buffer.begin() + n));
  ReleaseImage(in.image);
  return 0;
}
