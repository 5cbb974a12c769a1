// OPL scripts through the parser, the emulator and the resampler. Byte 0 picks the output rate,
// the rest is the script. Scripts that render more than kNativeCap native samples are only parsed.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "check.h"
#include "base/hooks.h"
#include "opl/opl_script.h"
#include "opl/ym3812.h"

namespace {

constexpr int32_t kRates[8] = {pellidor::kYm3812NativeRate, 44100, 8000, 192000, 49715, 11025, 96000, 22050};
constexpr int64_t kNativeCap = 1 << 13;

using pellidor::kOplSinkMost;

void Count(void* context, const int16_t* data, int32_t count) {
  Check(count > 0 && count <= kOplSinkMost);
  volatile int16_t last = data[count - 1];
  (void)last;
  *static_cast<int64_t*>(context) += count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pellidor;
  InstallDefaultHooksOnce();
  if (size < 1 || size > 1 << 16) return 0;
  const int32_t rate = kRates[data[0] & 7];
  const int32_t length = static_cast<int32_t>(size - 1);
  // The text in a block of its own, unterminated, so a read past its end is caught.
  auto* text = static_cast<char*>(std::malloc(length ? length : 1));
  std::memcpy(text, data + 1, length);
  int32_t badLine = -1;
  const int checked = CheckOplScript(text, length, &badLine);
  const int64_t native = OplScriptSamples(text, length);
  Check(checked == OplScriptOk ? badLine == 0 && native >= 0 : checked == OplScriptBad && badLine > 0 && native == -1);
  if (checked == OplScriptOk && native <= kNativeCap) {
    int64_t rendered = 0;
    int32_t line = -1;
    Check(RenderOplScript(text, length, rate, OplSampleSink{&rendered, Count}, &line) == OplScriptOk && line == 0);
    // The output samples that fall into the native ones: floor(native x rate x 72 / clock).
    const int64_t expected = rate == kYm3812NativeRate ? native : native * rate * 72 / kYm3812Clock;
    Check(rendered == expected);
  }
  std::free(text);
  return 0;
}
