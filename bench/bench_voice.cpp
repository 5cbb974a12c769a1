// The sampled voice: output samples mixed per second, a long sample at the usual rates.
#include <benchmark/benchmark.h>

#include <vector>

#include "sample/voice.h"

using namespace pellidor;

namespace {

void MixLongSample(benchmark::State& state) {
  const int32_t rate = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> samples(65600);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 7);
  // 16393 Hz, 65535 bytes: about four seconds of sound at any output rate.
  const uint8_t descriptor[8] = {0, 0, 0xFF, 0xFF, 0, 0, 195, 0};
  std::vector<int16_t> block(630);
  SampleVoice voice;
  SampleVoiceReset(&voice, rate);
  int64_t mixed = 0;
  for (auto _ : state) {
    if (!voice.descriptor) SampleVoiceStart(&voice, descriptor, samples.data(), static_cast<int32_t>(samples.size()));
    SampleVoiceMixInto(&voice, block.data(), static_cast<int32_t>(block.size()));
    benchmark::DoNotOptimize(block.data());
    mixed += static_cast<int64_t>(block.size());
  }
  state.SetItemsProcessed(mixed);
}
BENCHMARK(MixLongSample)->Arg(11025)->Arg(44100)->Arg(48000);

}  // namespace
