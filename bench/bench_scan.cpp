// The silent length scan: ticks per second of a busy song, per replay variant.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/scan.h"
#include "song_fixture.h"

using namespace pellidor;
using namespace pellidor::testing;

namespace {

// Eight channels with rows of about three ticks (speed 48 on the accumulator of versions 3 and 4,
// speed 2 on the down-counter of the others), each with its own pattern of notes, slides, vibrato and
// level commands 300 times in its order list before the loop, and a ninth that never reads ahead (speed
// 128 on the accumulator, 200 on the down-counter): the song never ends, and its replay state does not
// come back within the cap, so the scan runs to it.
std::vector<uint8_t> BusySong(int version) {
  const bool accumulator = version == 3 || version == 4;
  const uint8_t speed = accumulator ? 48 : 2, still = accumulator ? 128 : 200;
  SongFixture f(version);
  f.Instrument(FixtureInstrumentWith({0, 0, 0}));
  // Bytes 11 and 12 of the second: a level pulse in versions 1 and 2 (fine tune 1 in version 4).
  f.Instrument({0xA4, 0x35, 0x10, 0x21, 0x01, 0xC3, 0x55, 0x0A, 0x02, 0x01, 0x07, 1, 1, 0});
  f.Effect({0xFF, 0x01, 0x07, 0x01});
  for (int c = 0; c < 9; ++c) {
    std::vector<uint16_t> p;
    for (int n = 0; n < 16; ++n) {
      p.push_back(static_cast<uint16_t>(0xC000 | (n & 1)));
      if (n % 4 == 0) p.push_back(0x7203);
      if (n % 3 == 0) p.push_back(0xD002);
      p.push_back(static_cast<uint16_t>(0x9000 | (n * 3 % 40)));
      // Notes of 1 to 3 rows; version 0 gives the duration by a command.
      const int note = 24 + (n * 5 + c * 7) % 48;
      if (version == 0) {
        p.push_back(static_cast<uint16_t>(0x8000 | (n % 3)));
        p.push_back(static_cast<uint16_t>(note));
      } else {
        p.push_back(static_cast<uint16_t>(((n % 3) << 8) | note));
      }
    }
    p.push_back(0xFFFF);
    f.Pattern(p);
    std::vector<uint16_t> order(300, static_cast<uint16_t>(c));
    order.insert(order.end(), {0xFFFF, 0});
    f.Track(0, c, c == 8 ? still : speed, static_cast<uint8_t>(c * 2), order);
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

// 255 subsongs of one channel each that never reads ahead, as `info` scans them: each scan stops once
// the replay state comes back.
void ScanEndlessSubsongs(benchmark::State& state) {
  InstallDefaultHooksOnce();
  SongFixture f(4);
  f.Instrument(kFixtureInstrument);
  for (int s = 0; s < 255; ++s) {
    const int p = f.Pattern({static_cast<uint16_t>(0x0100 | (s % 90)), 0x0230, 0xFFFF});
    f.Track(s, s % 9, 128, 0, {static_cast<uint16_t>(p), 0xFFFF, 0});
  }
  const auto song = f.Build();
  SongHeader header;
  for (auto _ : state)
    for (int s = 0; s < 255; ++s)
      benchmark::DoNotOptimize(ScanImageTicks(song.data(), static_cast<int32_t>(song.size()), "endless.d00", &header, s));
}

}  // namespace

BENCHMARK(ScanEndlessSubsongs)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ScanBusy, version0, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ScanBusy, version1, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ScanBusy, version2, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ScanBusy, version3, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ScanBusy, version4, 4)->Unit(benchmark::kMillisecond);
