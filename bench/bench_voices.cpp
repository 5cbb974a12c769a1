// The voice mask and stems against the plain render, side by side through the C library, on the
// busiest corpus song at 44100 Hz: all voices (the plain path), one voice muted, all fifteen stems.
// The "realtime" counter is seconds of audio per second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "pellidor/pellidor.h"

namespace {

const std::string kSong = std::string(PELLIDOR_SHARED_DIR) + "/corpus/d_e3m7.d00";
constexpr int32_t kRate = 44100;

enum Mode { Plain, Muted, Stems };

void Render(benchmark::State& state, Mode mode) {
  std::vector<int16_t> buffer(4096);
  std::vector<std::vector<int16_t>> stems(PELLIDOR_VOICES, std::vector<int16_t>(buffer.size()));
  int16_t* table[PELLIDOR_VOICES];
  for (int v = 0; v < PELLIDOR_VOICES; ++v) table[v] = stems[v].data();
  int64_t samples = 0;
  for (auto _ : state) {
    pellidor_song* song = nullptr;
    if (pellidor_open_file(kSong.c_str(), kRate, &song) != PELLIDOR_OK) {
      state.SkipWithError("the corpus song is absent");
      return;
    }
    pellidor_set_loop_count(song, 1);
    if (mode == Muted) pellidor_set_voice_mask(song, PELLIDOR_VOICES_ALL & ~PELLIDOR_VOICE_FM(1));
    for (int32_t n;; samples += n) {
      n = mode == Stems ? pellidor_render_voices(song, buffer.data(), 4096, table)
                        : pellidor_render(song, buffer.data(), 4096);
      if (n <= 0) break;
    }
    benchmark::DoNotOptimize(buffer.data());
    pellidor_close(song);
  }
  state.counters["realtime"] = benchmark::Counter(static_cast<double>(samples) / kRate, benchmark::Counter::kIsRate);
}

void BM_AllVoices(benchmark::State& state) { Render(state, Plain); }
void BM_OneVoiceMuted(benchmark::State& state) { Render(state, Muted); }
void BM_AllStems(benchmark::State& state) { Render(state, Stems); }

BENCHMARK(BM_AllVoices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneVoiceMuted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllStems)->Unit(benchmark::kMillisecond);

}  // namespace
