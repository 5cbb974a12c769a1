// YM3812 speed on ../shared/opl-reference/bench/busy9.opl (nine busy channels, 60 s): native-rate
// samples per CPU second, output samples per CPU second at 44100 Hz through the resampler, and both
// again with the nine channel taps on (without them the render computes no shares at all).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "opl/ym3812.h"
#include "base/hooks.h"

namespace {

// One type holds both kinds of script line, which keeps their order: samples is a wait in native
// samples, and reg and value count only when it is 0.
struct Step {
  int32_t samples;  // 0: a register write
  uint8_t reg, value;
};

// A file that can't be opened ends the loop at once and gives an empty list, which Busy9 turns
// into an error.
std::vector<Step> LoadBusy9() {
  std::ifstream in(std::string(PELLIDOR_SHARED_DIR) + "/opl-reference/bench/busy9.opl");
  std::vector<Step> steps;
  std::string line;
  while (std::getline(in, line)) {
    unsigned a = 0, b = 0;
    int n = 0;
    // Both numbers are hex: "w 20 21" gives register 0x20 and value 0x21. Lines of neither form
    // are skipped.
    if (std::sscanf(line.c_str(), "w %x %x", &a, &b) == 2)
      steps.push_back({0, static_cast<uint8_t>(a), static_cast<uint8_t>(b)});
    else if (std::sscanf(line.c_str(), "s %d", &n) == 1)
      steps.push_back({n, 0, 0});
  }
  return steps;
}

// Renders the whole script at rate; returns the output samples made.
int64_t Play(pellidor::Ym3812* chip, const std::vector<Step>& steps, int32_t rate, std::vector<int16_t>& buffer,
             std::vector<int16_t>* taps) {
  int64_t native = 0, made = 0;
  for (const Step& s : steps) {
    if (s.samples == 0) {
      // The register number goes to port 0 first, since the value written to port 1 lands in the
      // register last selected.
      pellidor::Ym3812Write(chip, 0, s.reg);
      pellidor::Ym3812Write(chip, 1, s.value);
      continue;
    }
    native += s.samples;
    // The target comes from the running total, so rounding doesn't add up: two waits of 1 sample
    // at 44100 Hz give targets 0 and 1, where rounding each alone would give 0 twice.
    const int64_t target = rate == pellidor::kYm3812NativeRate ? native : native * rate * 72 / pellidor::kYm3812Clock;
    while (made < target) {
      // With Busy9's buffer, a target 10000 samples ahead takes passes of 4096, 4096 and 1808,
      // each overwriting the last, as only the count is kept.
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(target - made, static_cast<int64_t>(buffer.size())));
      if (taps) {
        int16_t* pointers[9];
        for (int c = 0; c < 9; ++c) pointers[c] = taps[c].data();
        pellidor::Ym3812SetChannelTaps(chip, pointers);
        pellidor::Ym3812Render(chip, buffer.data(), n);
        // The pointers array ends with this block, so the taps come off first.
        pellidor::Ym3812SetChannelTaps(chip, nullptr);
      } else {
        pellidor::Ym3812Render(chip, buffer.data(), n);
      }
      made += n;
    }
  }
  benchmark::DoNotOptimize(buffer.data());
  return made;
}

void Busy9(benchmark::State& state, int32_t rate, bool withTaps) {
  pellidor::InstallDefaultHooksOnce();
  const std::vector<Step> steps = LoadBusy9();
  if (steps.empty()) {
    state.SkipWithError("../shared/opl-reference/bench/busy9.opl is missing");
    return;
  }
  // Made outside the timed loop, so setting up the resampler's tables doesn't count.
  pellidor::Ym3812* chip = pellidor::Ym3812Create(rate);
  std::vector<int16_t> buffer(4096);
  std::vector<int16_t> taps[9];
  for (auto& t : taps) t.resize(buffer.size());
  int64_t items = 0;
  for (auto _ : state) {
    pellidor::Ym3812Reset(chip);
    items += Play(chip, steps, rate, buffer, withTaps ? taps : nullptr);
  }
  pellidor::Ym3812Destroy(chip);
  state.SetItemsProcessed(items);
}

void BM_Busy9Native(benchmark::State& state) { Busy9(state, pellidor::kYm3812NativeRate, false); }
void BM_Busy9At44100(benchmark::State& state) { Busy9(state, 44100, false); }
void BM_Busy9NativeTaps(benchmark::State& state) { Busy9(state, pellidor::kYm3812NativeRate, true); }
void BM_Busy9At44100Taps(benchmark::State& state) { Busy9(state, 44100, true); }

BENCHMARK(BM_Busy9Native)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Busy9At44100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Busy9NativeTaps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Busy9At44100Taps)->Unit(benchmark::kMillisecond);

}  // namespace
