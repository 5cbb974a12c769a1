// OPL scripts at any output rate: a script's times are native samples, so every write lands at the
// same native frame whatever the rate, and a resampled render is the native render resampled.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "opl/opl_script.h"
#include "opl/resampler.h"
#include "opl/ym3812.h"
#include "opl_test_files.h"
#include "base/hooks.h"

namespace pellidor {
namespace {

void Collect(void* context, const int16_t* data, int32_t count) {
  auto* out = static_cast<std::vector<int16_t>*>(context);
  out->insert(out->end(), data, data + count);
}

std::vector<int16_t> Render(const std::string& script, int32_t rate) {
  std::vector<int16_t> out;
  int32_t badLine = 0;
  EXPECT_EQ(RenderOplScript(script.data(), static_cast<int32_t>(script.size()), rate, OplSampleSink{&out, Collect},
                            &badLine),
            OplScriptOk);
  return out;
}

// The resampler run over a whole native render, count outputs.
std::vector<int16_t> Resample(const std::vector<int16_t>& native, int32_t rate, size_t count) {
  opl::Resampler r{};
  EXPECT_EQ(opl::ResamplerInit(&r, kYm3812Clock, 72, rate), 0);
  std::vector<int16_t> out(count);
  size_t taken = 0, made = 0;
  while (made < count) {
    int32_t need = 0;
    const int32_t outputs = opl::ResamplerPlan(&r, static_cast<int32_t>(count - made), &need);
    int16_t* slot = opl::ResamplerInputSlot(&r);
    for (int32_t i = 0; i < need; ++i) slot[i] = taken + i < native.size() ? native[taken + i] : 0;
    taken += static_cast<size_t>(need);
    opl::ResamplerRun(&r, need, out.data() + made, outputs);
    made += static_cast<size_t>(outputs);
  }
  EXPECT_LE(taken, native.size()) << "an output needed native samples past the script's end";
  opl::ResamplerFree(&r);
  return out;
}

TEST(OplScript, EveryRateRendersTheNativeRenderResampled) {
  InstallDefaultHooksOnce();
  std::vector<std::string> scripts = {
      // A note, then writes one and a few samples apart and a burst, at times no output sample has.
      "w 20 21\nw 23 01\nw 40 10\nw 43 00\nw 60 F3\nw 63 F4\nw 80 24\nw 83 24\nw C0 06\nw A0 40\nw B0 31\n"
      "s 997\nw B0 11\ns 1\nw B0 31\ns 3\nw A0 98\nw 43 08\nw 23 02\ns 513\nw B0 12\ns 1201\n",
      // Rhythm switched on and off while channels 6-8 play.
      "w 01 20\nw 31 01\nw 34 02\nw 51 00\nw 54 00\nw 71 F4\nw 74 F4\nw A7 57\nw B7 2A\nw A8 C3\nw B8 31\n"
      "s 1500\nw BD 3F\ns 7\nw BD 00\ns 1\nw BD 21\ns 2000\n",
  };
  std::string vector;
  if (testing::ReadText(testing::SharedPath("opl-reference/scripts/keyoff_keyon_gap_0_1_2_3_72_samples.opl"), &vector))
    scripts.push_back(vector);
  for (size_t k = 0; k < scripts.size(); ++k) {
    const std::vector<int16_t> native = Render(scripts[k], kYm3812NativeRate);
    for (const int32_t rate : {8000, 44100, 48000, 96000, 192000}) {
      const std::vector<int16_t> resampled = Render(scripts[k], rate);
      // floor(native samples x rate x 72 / clock) outputs
      const size_t count = static_cast<size_t>(static_cast<int64_t>(native.size()) * rate * 72 / kYm3812Clock);
      EXPECT_EQ(resampled.size(), count) << "script " << k << " at " << rate << " Hz";
      EXPECT_EQ(resampled, Resample(native, rate, count)) << "script " << k << " at " << rate << " Hz";
    }
  }
}

}  // namespace
}  // namespace pellidor
