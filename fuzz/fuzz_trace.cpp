// The register stream a song writes (the one the trace and the VGM file record) through the trace
// of a song loaded under its own name. Byte 0: the name (bit 0: .d01), the subsong (bits 1-3) and
// the ticks (bits 4-7, times 4, and one). The song is the rest. Checks the trace's lines: one
// "tick K" per tick in order, each token a register write or a sample trigger inside the song.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "check.h"
#include "cli/trace.h"

namespace {

bool IsHex(std::string_view s, size_t at, size_t n) {
  if (at + n > s.size()) return false;
  for (size_t i = at; i < at + n; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(s[i])) || std::isupper(static_cast<unsigned char>(s[i])))
      return false;
  return true;
}

// One token after a step's name: "RR=VV", "smp=off" or "smp=OOOO" (hexadecimal, at least four digits) with OOOO + 8 within the song.
void CheckToken(std::string_view token, int32_t songSize) {
  if (token == "smp=off") return;
  if (token.size() == 5 && token[2] == '=') return Check(IsHex(token, 0, 2) && IsHex(token, 3, 2));
  Check(token.size() >= 8 && token.compare(0, 4, "smp=") == 0 && IsHex(token, 4, token.size() - 4));
  Check(std::stol(std::string(token.substr(4)), nullptr, 16) + 8 <= songSize);
}

void CheckTrace(const std::string& trace, int32_t subsong, int32_t ticks, int32_t songSize) {
  size_t at = 0;
  int32_t step = -2;  // init, start, then ticks 1..
  while (at < trace.size()) {
    size_t end = trace.find('\n', at);
    Check(end != std::string::npos);
    const std::string_view line = std::string_view(trace).substr(at, end - at);
    at = end + 1;
    const std::string head = step == -2 ? "init" : step == -1 ? "start " + std::to_string(subsong)
                                                              : "tick " + std::to_string(step + 1);
    Check(line.compare(0, head.size(), head) == 0);
    size_t pos = head.size();
    while (pos < line.size()) {
      Check(line[pos] == ' ');
      size_t next = line.find(' ', pos + 1);
      if (next == std::string::npos) next = line.size();
      const std::string_view token = line.substr(pos + 1, next - pos - 1);
      if (step >= 0 && next == line.size() && token == "end") break;
      CheckToken(token, songSize);
      pos = next;
    }
    ++step;
  }
  Check(step == ticks);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pellidor;
  InstallDefaultHooksOnce();
  if (size < 1 || size > 70000) return 0;
  const char* name = data[0] & 1 ? "trace.d01" : "trace.d00";
  const int32_t subsong = data[0] >> 1 & 7;
  const int32_t ticks = (data[0] >> 4) * 4 + 1;
  Song song{};
  if (LoadSong(CreateImageFromMemory(data + 1, static_cast<int32_t>(size - 1)), &song, name) != LoadOk) return 0;
  const int32_t songSize = song.songImage->size;
  std::string trace;
  TraceSong(&song, subsong, ticks, trace);
  ReleaseSong(&song);
  CheckTrace(trace, subsong, ticks, songSize);
  return 0;
}
