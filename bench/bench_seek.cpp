// Exact seeks on a subsong of more than ten minutes (d_e1m3, three passes, 12.8 minutes): the CPU time
// of each seek over a table of targets, forward and backward, once the snapshots are there (played
// through once), of the first seek after opening, prepared or not, and of the preparation. Counters:
// worst_ms and median_ms per seek.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "pellidor/pellidor.h"

namespace {

constexpr int32_t kNative = 49716;
const std::string kSong = std::string(PELLIDOR_SHARED_DIR) + "/corpus/d_e1m3.d00";

double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

pellidor_song* Open(int32_t rate) {
  pellidor_song* s = nullptr;
  if (pellidor_open_file(kSong.c_str(), rate, &s) != PELLIDOR_OK) return nullptr;
  pellidor_set_loop_count(s, 3);
  return s;
}

// Targets over the first ten minutes, in an order that jumps both ways: 0, 599 s, 1.3 s, 571 s, ...
std::vector<int64_t> Targets(int32_t rate) {
  std::vector<int64_t> t;
  const int64_t ten = int64_t{600} * rate;
  for (int k = 0; k < 40; ++k) {
    const int64_t a = ten * k / 40 + k * 977, b = ten - 1 - ten * k / 41 - k * 313;
    t.push_back(a);
    t.push_back(b);
  }
  return t;
}

void Report(benchmark::State& state, std::vector<double> costs) {
  std::sort(costs.begin(), costs.end());
  state.counters["worst_ms"] = costs.back();
  state.counters["median_ms"] = costs[costs.size() / 2];
}

void SeekWithSnapshots(benchmark::State& state) {
  const int32_t rate = static_cast<int32_t>(state.range(0));
  pellidor_song* s = Open(rate);
  if (!s) {
    state.SkipWithError("the corpus song is absent");
    return;
  }
  std::vector<int16_t> buffer(4096);
  while (pellidor_render(s, buffer.data(), 4096) > 0) {
  }
  std::vector<double> costs;
  for (auto _ : state) {
    for (const int64_t target : Targets(rate)) {
      const double start = CpuMs();
      pellidor_seek_frame(s, target);
      pellidor_render(s, buffer.data(), 1);  // the target's block
      costs.push_back(CpuMs() - start);
      pellidor_render(s, buffer.data(), 4096);  // as a player goes on
    }
  }
  Report(state, costs);
  pellidor_close(s);
}
BENCHMARK(SeekWithSnapshots)->Arg(44100)->Arg(48000)->Arg(192000)->Arg(8000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The first seek after opening: prepared (pellidor_prepare_seeks, as a player calls it when it starts
// playing) or not, when it renders its way to the target.
void FirstSeek(benchmark::State& state, bool prepared) {
  const int32_t rate = static_cast<int32_t>(state.range(0));
  std::vector<double> costs;
  int16_t sample;
  for (auto _ : state) {
    for (const int64_t seconds : {1, 60, 300, 599}) {
      pellidor_song* s = Open(rate);
      if (!s) {
        state.SkipWithError("the corpus song is absent");
        return;
      }
      if (prepared) pellidor_prepare_seeks(s, INT32_MAX);
      const double start = CpuMs();
      pellidor_seek_frame(s, seconds * rate);
      pellidor_render(s, &sample, 1);
      costs.push_back(CpuMs() - start);
      pellidor_close(s);
    }
  }
  Report(state, costs);
}
void FirstSeekAfterOpening(benchmark::State& state) { FirstSeek(state, true); }
void FirstSeekUnprepared(benchmark::State& state) { FirstSeek(state, false); }
BENCHMARK(FirstSeekAfterOpening)->Arg(44100)->Arg(48000)->Arg(8000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(FirstSeekUnprepared)->Arg(44100)->Unit(benchmark::kMillisecond)->Iterations(1);

// pellidor_prepare_seeks on the whole subsong (12.8 minutes); counter ms_per_minute of song.
void PrepareSeeks(benchmark::State& state) {
  const int32_t rate = static_cast<int32_t>(state.range(0));
  double total = 0, minutes = 0;
  for (auto _ : state) {
    pellidor_song* s = Open(rate);
    if (!s) {
      state.SkipWithError("the corpus song is absent");
      return;
    }
    const double start = CpuMs();
    pellidor_prepare_seeks(s, INT32_MAX);
    total += CpuMs() - start;
    minutes += static_cast<double>(pellidor_subsong_length_frames(s, 0)) / rate / 60;
    pellidor_close(s);
  }
  state.counters["ms_per_minute"] = total / minutes;
}
BENCHMARK(PrepareSeeks)->Arg(44100)->Arg(kNative)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
