// The process-wide chip: a single Ym3812 instance.
#include "opl/chip.h"

#include "opl/ym3812.h"

namespace pellidor {
namespace {

// Null means no chip exists; the calls below test for that.
Ym3812* g_chip = nullptr;

}  // namespace

int ChipCreate(int count, int32_t clock, int32_t rate) {
  // An existing chip is refused, not replaced, so ChipDestroy has to come before a second create.
  if (g_chip || count != 1 || clock != kYm3812Clock) return -1;
  g_chip = Ym3812Create(rate);
  return g_chip ? 0 : -1;
}

int ChipWrite(int chip, int port, uint8_t value) {
  if (chip != 0 || !g_chip) return -1;
  Ym3812Write(g_chip, port, value);
  return 0;
}

uint8_t ChipRead(int chip, int port) {
  if (chip != 0 || !g_chip) return 0;
  return Ym3812Read(g_chip, port);
}

void ChipRender(int chip, int16_t* buffer, int32_t count) {
  if (chip == 0 && g_chip) {
    Ym3812Render(g_chip, buffer, count);
    return;
  }
  // The buffer is filled even here, so the caller never plays stale samples.
  for (int32_t i = 0; i < count; ++i) buffer[i] = 0;
}

void ChipDestroy() {
  // Ym3812Destroy accepts null, so destroying twice is harmless.
  Ym3812Destroy(g_chip);
  g_chip = nullptr;
}

}  // namespace pellidor
