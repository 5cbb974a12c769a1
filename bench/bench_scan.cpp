// The silent length scan: ticks per second of a busy song, per replay variant.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/scan.h"
#include "song_fixture.h"

using namespace pellidor;
using namespace pellidor::testing;

namespace {

// Eight channels at speed 48, each with its own looping pattern of notes, slides, vibrato and level
// commands, and a ninth at speed 128 that never reads ahead, so the song never ends and the scan
// runs to its cap.
std::vector<uint8_t> BusySong(int version) {
  SongFixture f(version);
  f.Instrument({0xF1, 0x53, 0x05, 0x01, 0x00, 0xF2, 0x74, 0x1C, 0x01, 0x00, 0x06, 0, 0, 0});
  f.Instrument({0xA4, 0x35, 0x10, 0x21, 0x01, 0xC3, 0x55, 0x0A, 0x02, 0x01, 0x07, 0, 0, 0});
  for (int c = 0; c < 9; ++c) {
    std::vector<uint16_t> p;
    for (int n = 0; n < 16; ++n) {
      p.push_back(static_cast<uint16_t>(0xC000 | (n & 1)));
      if (n % 4 == 0) p.push_back(0x7203);
      if (n % 3 == 0) p.push_back(0xD002);
      p.push_back(static_cast<uint16_t>(0x9000 | (n * 3 % 40)));
      p.push_back(static_cast<uint16_t>(((n % 3) << 8) | (24 + (n * 5 + c * 7) % 48)));
    }
    p.push_back(0xFFFF);
    f.Pattern(p);
    f.Track(0, c, c == 8 ? 128 : 48, static_cast<uint8_t>(c * 2), {static_cast<uint16_t>(c), 0xFFFF, 0});
  }
  return f.Build();
}

void ScanBusy(benchmark::State& state, int version) {
  InstallDefaultHooksOnce();
  const auto song = BusySong(version);
  const char* name = version == 5 ? "busy.d01" : "busy.d00";
  SongHeader header;
  if (!Variant(version).built) {
    state.SkipWithError("replay not built");
    return;
  }
  int64_t ticks = 0;
  for (auto _ : state) {
    ticks += ScanImageTicks(song.data(), static_cast<int32_t>(song.size()), name, &header, 0) + 1;
  }
  state.counters["ticks/s"] = benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_CAPTURE(ScanBusy, version4, 4)->Unit(benchmark::kMillisecond);
