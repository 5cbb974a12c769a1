// YM3812 instance: creation, reset, register writes, status and timers, and rendering at any rate.
#include "opl/ym3812.h"

#include "opl/ym3812_state.h"
#include "opl/ym3812_tables.h"
#include "base/hooks.h"

namespace pellidor {
namespace opl {
namespace {

// Slot for an operator register offset (0x00-0x15), or -1 for the unused offsets.
int SlotOfOffset(int offset) {
  const int group = offset >> 3, index = offset & 7;
  return (group < 3 && index < 6) ? group * 6 + index : -1;
}

int OffsetOfSlot(int slot) { return slot + 2 * (slot / 6); }

int ChannelOfSlot(int slot) { return (slot / 6) * 3 + (slot % 3); }

int ModulatorSlot(int channel) { return (channel / 3) * 6 + (channel % 3); }

uint32_t EffectiveRate(uint32_t rawRate, uint32_t ksr) { return rawRate == 0 ? 0 : (rawRate + ksr > 63 ? 63 : rawRate + ksr); }

void SetKey(Operator& o, uint8_t source, bool on) {
  o.keyLive = static_cast<uint8_t>(on ? (o.keyLive | source) : (o.keyLive & ~source));
}

void WriteTimerControl(Ym3812* chip, uint8_t value) {
  if (value & 0x80) {  // IRQ reset: clears both flags, stores nothing else
    chip->status = 0;
    return;
  }
  chip->regs[0x04] = value;
  for (int t = 0; t < 2; ++t) {
    const uint8_t start = (value >> t) & 1;
    if (start && !chip->timer[t].running) chip->timer[t].counter = chip->regs[0x02 + t];
    chip->timer[t].running = start;
  }
  if (value & 0x40) chip->status &= ~0x40;
  if (value & 0x20) chip->status &= ~0x20;
}

void WriteRhythmKeys(Ym3812* chip, uint8_t value) {
  const uint8_t keys = (value & 0x20) ? (value & 0x1F) : 0;
  SetKey(chip->op[12], KeyRhythm, keys & 0x10);
  SetKey(chip->op[15], KeyRhythm, keys & 0x10);
  SetKey(chip->op[13], KeyRhythm, keys & 0x01);
  SetKey(chip->op[16], KeyRhythm, keys & 0x08);
  SetKey(chip->op[14], KeyRhythm, keys & 0x04);
  SetKey(chip->op[17], KeyRhythm, keys & 0x02);
}

void WriteRegister(Ym3812* chip, uint8_t reg, uint8_t value) {
  if (reg < 0xE0 || (chip->regs[0x01] & 0x20)) chip->modified = 1;  // discarded waveform writes aside
  if (reg == 0x04) {
    WriteTimerControl(chip, value);
    return;
  }
  if (reg >= 0xE0) {  // waveform select: accepted only while 0x01 bit 5 is set
    const int slot = reg <= 0xF5 ? SlotOfOffset(reg - 0xE0) : -1;
    if (slot < 0 || !(chip->regs[0x01] & 0x20)) return;
    chip->regs[reg] = value;
    chip->op[slot].waveform = value & 3;
    return;
  }
  chip->regs[reg] = value;
  if (reg >= 0x20 && reg < 0xA0) {
    const int slot = SlotOfOffset(reg & 0x1F);
    if (slot >= 0) UpdateOperator(chip, slot);
  } else if (reg >= 0xA0 && reg < 0xC0) {
    if (reg == 0xBD) {
      WriteRhythmKeys(chip, value);
      return;
    }
    const int channel = reg & 0x0F;
    if (channel >= 9) return;
    const int mod = ModulatorSlot(channel);
    UpdateOperator(chip, mod);
    UpdateOperator(chip, mod + 3);
    if (reg >= 0xB0) {
      SetKey(chip->op[mod], KeyNormal, value & 0x20);
      SetKey(chip->op[mod + 3], KeyNormal, value & 0x20);
    }
  } else if (reg == 0x08) {
    for (int slot = 0; slot < 18; ++slot) UpdateOperator(chip, slot);
  }
}

}  // namespace

void UpdateOperator(Ym3812* chip, int slot) {
  Operator& o = chip->op[slot];
  const uint8_t* regs = chip->regs;
  const int channel = ChannelOfSlot(slot), offset = OffsetOfSlot(slot);
  const uint32_t fnum = regs[0xA0 + channel] | ((regs[0xB0 + channel] & 3u) << 8);
  const uint32_t block = (regs[0xB0 + channel] >> 2) & 7;
  const uint32_t noteSelect = (regs[0x08] >> 6) & 1;
  const uint32_t keycode = (block << 1) | ((fnum >> (9 - noteSelect)) & 1);

  const uint8_t r20 = regs[0x20 + offset], r40 = regs[0x40 + offset];
  const uint8_t r60 = regs[0x60 + offset], r80 = regs[0x80 + offset];
  o.fnum = static_cast<uint16_t>(fnum);
  o.block = static_cast<uint8_t>(block);
  o.multiple = kMultiple[r20 & 15];
  o.step = ((((fnum << 2) << block) >> 2) * o.multiple) >> 1;
  o.amOn = (r20 >> 7) & 1;
  o.vibOn = (r20 >> 6) & 1;

  o.totalLevel = (r40 & 63u) << 3;
  const uint32_t ksl = ((r40 >> 6) & 1) << 1 | (r40 >> 7);  // register order 0, 3 dB, 1.5 dB, 6 dB
  if (ksl) {
    const int32_t atten = kKeyScale[fnum >> 6] - 8 * static_cast<int32_t>(block ^ 7);
    if (atten > 0) o.totalLevel += static_cast<uint32_t>(atten) << ksl;
  }

  uint32_t sl = r80 >> 4;
  sl |= (sl + 1) & 0x10;
  o.sustain = static_cast<int32_t>(sl << 5);

  const uint32_t ksr = keycode >> (2 * (((r20 >> 4) & 1) ^ 1));
  const uint32_t release = EffectiveRate((r80 & 15u) * 4, ksr);
  o.rate[EnvAttack] = static_cast<uint8_t>(EffectiveRate((r60 >> 4) * 4u, ksr));
  o.rate[EnvDecay] = static_cast<uint8_t>(EffectiveRate((r60 & 15u) * 4, ksr));
  o.rate[EnvSustain] = static_cast<uint8_t>((r20 & 0x20) ? 0 : release);
  o.rate[EnvRelease] = static_cast<uint8_t>(release);
}

}  // namespace opl

using namespace opl;

Ym3812* Ym3812Create(int32_t outputRate) {
  if (outputRate < kYm3812MinRate || outputRate > kYm3812MaxRate) return nullptr;
  auto* chip = static_cast<Ym3812*>(MemAllocate(static_cast<int32_t>(sizeof(Ym3812))));
  if (!chip) return nullptr;
  MemFill(chip, 0, static_cast<int32_t>(sizeof(Ym3812)));
  chip->outputRate = outputRate;
  chip->resampled = outputRate != kYm3812NativeRate;
  if (chip->resampled && ResamplerInit(&chip->resampler, kYm3812Clock, 72, outputRate) != 0) {
    MemFree(chip);
    return nullptr;
  }
  Ym3812Reset(chip);
  return chip;
}

void Ym3812Destroy(Ym3812* chip) {
  if (!chip) return;
  if (chip->resampled) ResamplerFree(&chip->resampler);
  MemFree(chip);
}

void Ym3812Reset(Ym3812* chip) {
  for (uint8_t& r : chip->regs) r = 0;
  chip->address = 0;
  chip->status = 0;
  for (Timer& t : chip->timer) t = Timer{};
  for (Channel& c : chip->ch) c = Channel{};
  for (int slot = 0; slot < 18; ++slot) {
    chip->op[slot] = Operator{};
    chip->op[slot].attenuation = 0x3FF;
    chip->op[slot].state = EnvRelease;
    UpdateOperator(chip, slot);
  }
  chip->samples = 0;
  chip->tapNative = chip->tapOutputs = 0;
  chip->amCounter = 0;
  chip->noise = 1;
  for (uint8_t& a : chip->active) a = 0;
  chip->modified = 1;
  chip->prepareCount = 0;
  if (chip->resampled) ResamplerReset(&chip->resampler);
}

void Ym3812Write(Ym3812* chip, int port, uint8_t value) {
  if ((port & 1) == 0)
    chip->address = value;
  else
    WriteRegister(chip, chip->address, value);
}

uint8_t Ym3812Read(Ym3812* chip, int port) {
  if (port & 1) return 0xFF;
  const uint8_t flags = chip->status & 0x60;
  return static_cast<uint8_t>((flags ? 0x80 : 0) | flags | 0x06);
}

namespace {

// Output sample k's tap values: the native sample nearest to its time (the resampler centres output k
// on native time k x 72 x rate / clock), or the newest one when that is not generated yet.
void WriteTaps(Ym3812* chip, int32_t offset, int32_t count) {
  const uint64_t num = 2 * static_cast<uint64_t>(kYm3812Clock);
  const uint64_t den = 144 * static_cast<uint64_t>(chip->outputRate);
  for (int32_t i = 0; i < count; ++i) {
    const uint64_t k = chip->tapOutputs++;
    uint64_t native = chip->resampled ? (k * num + den / 2) / den : k;
    if (native >= chip->tapNative) native = chip->tapNative ? chip->tapNative - 1 : 0;
    if (native + kTapRing <= chip->tapNative) native = chip->tapNative - kTapRing;
    for (int c = 0; c < 9; ++c)
      if (int16_t* tap = chip->taps[c]) tap[offset + i] = chip->tapRing[c][native & (kTapRing - 1)];
  }
}

}  // namespace

void Ym3812SetChannelTaps(Ym3812* chip, int16_t* const* taps) {
  if (taps && !chip->taps) {
    // Tapping starts here: the output sample next rendered lines up with the native one next generated.
    const uint64_t native = chip->samples;
    chip->tapNative = native;
    chip->tapOutputs = chip->resampled ? native * 144 * static_cast<uint64_t>(chip->outputRate) /
                                             (2 * static_cast<uint64_t>(kYm3812Clock))
                                       : native;
    for (auto& ring : chip->tapRing)
      for (int16_t& v : ring) v = 0;
  }
  chip->taps = taps;
}

void Ym3812Render(Ym3812* chip, int16_t* out, int32_t count) {
  if (count <= 0) return;
  if (chip->taps) {
    // Native runs short enough that the ring still holds every sample they need.
    for (int32_t done = 0; done < count;) {
      int32_t n = count - done;
      if (!chip->resampled && n > kTapRing / 2) n = kTapRing / 2;
      if (chip->resampled) {
        int32_t input = 0;
        n = ResamplerPlan(&chip->resampler, n, &input);
        if (input > 0) GenerateNative(chip, ResamplerInputSlot(&chip->resampler), input);
        ResamplerRun(&chip->resampler, input, out + done, n);
      } else {
        GenerateNative(chip, out + done, n);
      }
      WriteTaps(chip, done, n);
      done += n;
    }
    return;
  }
  if (!chip->resampled) {
    GenerateNative(chip, out, count);
    return;
  }
  Resampler* r = &chip->resampler;
  while (count > 0) {
    int32_t input = 0;
    const int32_t outputs = ResamplerPlan(r, count, &input);
    if (input > 0) GenerateNative(chip, ResamplerInputSlot(r), input);
    ResamplerRun(r, input, out, outputs);
    out += outputs;
    count -= outputs;
  }
}

int32_t Ym3812OutputRate(const Ym3812* chip) { return chip->outputRate; }

}  // namespace pellidor
