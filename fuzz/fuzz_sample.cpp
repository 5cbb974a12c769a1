// Sample files and descriptors through the mixer. The input is a list of descriptors and mix
// lengths followed by a sample file; the file is fed through the sample-file check and mixed at
// several output rates, with starts, stops and retriggers between the mixes.
#include <cstddef>
#include <cstdint>

#include "sample/sample_file.h"
#include "sample/voice.h"
#include "base/hooks.h"

namespace {

constexpr int32_t kRates[] = {44100, 11025, 48000, 1, 0, -1};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pellidor;
  InstallDefaultHooksOnce();
  if (size < 1 || size > 200000) return 0;
  // Byte 0: number of steps; each step is an 8-byte descriptor and a 2-byte mix length.
  const size_t steps = data[0] % 8, head = 1 + steps * 10;
  if (size < head) return 0;
  // Descriptors and sample file lie in heap blocks of their own, so reads past them are caught.
  ModuleImage* table = CreateImageFromMemory(data, static_cast<int32_t>(head));
  ModuleImage* image = CreateImageFromMemory(data + head, static_cast<int32_t>(size - head));
  if (!table) return 0;
  const uint8_t* samples = image ? image->data : nullptr;
  const int32_t samplesSize = image ? image->size : 0;
  (void)IsSampleImage(samples, samplesSize);
  int16_t buffer[4096];
  for (int32_t rate : kRates) {
    SampleVoice voice;
    SampleVoiceReset(&voice, rate);
    for (size_t s = 0; s < steps; ++s) {
      const uint8_t* step = table->data + 1 + s * 10;
      const int32_t count = (step[8] | step[9] << 8) % 4097;
      switch (step[9] >> 6) {
        case 0: SampleVoiceStart(&voice, step, samples, samplesSize); break;
        case 1: SampleVoiceStart(&voice, nullptr, nullptr, 0); break;
        default: break;  // keep playing
      }
      for (int32_t i = 0; i < count; ++i) buffer[i] = static_cast<int16_t>(i * 977);
      SampleVoiceMixInto(&voice, buffer, count);
    }
  }
  ReleaseImage(table);
  ReleaseImage(image);
  return 0;
}
