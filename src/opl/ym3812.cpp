// YM3812 instance: creation, reset, the bus and register stores, status and timers, rendering at any rate.
#include "opl/ym3812.h"

#include "opl/ym3812_state.h"
#include "opl/ym3812_tables.h"
#include "opl/ym3812_voices.h"
#include "base/hooks.h"

namespace pellidor {
namespace opl {
namespace {

// Slot for an operator register offset (0x00-0x1F), or -1 for the unused offsets.
int SlotOfOffset(int offset) {
  const int group = offset >> 3, index = offset & 7;
  return (group < 3 && index < 6) ? group * 6 + index : -1;
}

int OffsetOfSlot(int slot) { return slot + 2 * (slot / 6); }

int ChannelOfSlot(int slot) { return (slot / 6) * 3 + (slot % 3); }

int ModulatorSlot(int channel) { return (channel / 3) * 6 + (channel % 3); }

// Slot position at which the die stores a channel register (0xA0-0xCF, not 0xBD), or -1: its nine
// channel stages pass the store point twice a frame, so the low nibbles 9-B store channels 0-2 at
// positions 9-11 (half a frame late), E and F channels 0 and 1 at 0 and 1; C and D reach none.
int ChannelPosition(uint8_t reg) {
  static constexpr int8_t kPosition[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, -1, -1, 0, 1};
  return reg == 0xBD ? -1 : kPosition[reg & 15];
}

bool IsOperatorRegister(uint8_t reg) { return (reg >= 0x20 && reg < 0xA0) || reg >= 0xE0; }
bool IsChannelRegister(uint8_t reg) { return reg >= 0xA0 && reg < 0xD0; }

// Store point of a write within the frame of the sample it is written before, in cycles (one per
// slot): operator registers are stored at their slot in the frame before, channel registers at the
// channel's position, everything else one cycle into the frame.
int32_t StoreOffset(uint8_t reg) {
  if (IsOperatorRegister(reg)) {
    const int slot = SlotOfOffset(reg & 0x1F);
    if (slot >= 0 && reg <= 0xF5) return slot - 18;
  } else if (IsChannelRegister(reg)) {
    const int position = ChannelPosition(reg);
    if (position >= 0) return position;
  }
  return 1;
}

uint32_t Rate(uint32_t rate, uint32_t keyScale) {
  if (rate == 0) return 0;
  const uint32_t r = 4 * rate + keyScale;
  return r > 63 ? 63 : r;
}

void WriteTimerControl(Ym3812* chip, uint8_t value) {
  if (value & 0x80) {  // IRQ reset: clears both flags, stores nothing else
    chip->status = 0;
    return;
  }
  chip->regs[0x04] = value;
  Timer& t2 = chip->timer[1];  // timer 2 starts at once; timer 1 at the frame's end (AdvanceTimers)
  const uint8_t start = (value >> 1) & 1;
  if (start && !t2.running) t2.counter = chip->regs[0x03];
  t2.running = start;
  if (value & 0x40) chip->status &= ~0x40;
  if (value & 0x20) chip->status &= ~0x20;
}

void ApplyDueWrites(Ym3812* chip) {
  while (chip->queueCount > 0 && chip->queue[chip->queueHead].at <= chip->samples) {
    const PendingWrite& w = chip->queue[chip->queueHead];
    StoreRegister(chip, w.reg, w.value);
    chip->queueHead = (chip->queueHead + 1) % kQueueSize;
    --chip->queueCount;
  }
}

}  // namespace

void UpdateKey(Ym3812* chip, int slot) {
  const uint8_t bd = chip->regs[0xBD];
  const uint8_t keys = (bd & 0x20) ? (bd & 0x1F) : 0;
  // Rhythm key bits per slot 12-17: bass drum (both), hi-hat, tom-tom, bass drum, snare, cymbal.
  static constexpr uint8_t kRhythmBit[6] = {0x10, 0x01, 0x04, 0x10, 0x08, 0x02};
  Slot& s = chip->slot[slot];
  const int channel = ChannelOfSlot(slot);
  const uint8_t* b = slot < 3 ? chip->lagged + 0x10 : chip->regs + 0xB0;
  uint8_t key = static_cast<uint8_t>((s.key & KeyCsm) | ((b[channel] >> 5) & 1));
  if (slot >= 12 && (keys & kRhythmBit[slot - 12])) key |= KeyRhythm;
  s.key = key;
}

void UpdateKeys(Ym3812* chip) {
  for (int slot = 0; slot < 18; ++slot) UpdateKey(chip, slot);
}

int ChannelOfRegister(uint8_t reg) {
  const int position = ChannelPosition(reg);
  return position < 0 ? -1 : position % 9;
}

int SlotOfRegister(uint8_t reg) {
  return IsOperatorRegister(reg) && reg <= 0xF5 ? SlotOfOffset(reg & 0x1F) : -1;
}

void UpdateSlot(Ym3812* chip, int slot) {
  Slot& s = chip->slot[slot];
  const uint8_t* regs = chip->regs;
  const int channel = ChannelOfSlot(slot), offset = OffsetOfSlot(slot);
  const uint8_t* ch = slot < 3 ? chip->lagged : regs + 0xA0;  // modulators of channels 0-2 read late
  const uint32_t fnum = ch[channel] | ((ch[0x10 + channel] & 3u) << 8);
  const uint32_t block = (ch[0x10 + channel] >> 2) & 7;
  const uint8_t r20 = regs[0x20 + offset], r40 = regs[0x40 + offset];
  const uint8_t r60 = regs[0x60 + offset], r80 = regs[0x80 + offset];
  s.fnum = static_cast<uint16_t>(fnum);
  s.block = static_cast<uint8_t>(block);
  s.mult2 = kMultiple[r20 & 15];
  s.increment = ((((fnum << block) >> 1) * s.mult2) >> 1);
  s.am = (r20 >> 7) & 1;
  s.vib = (r20 >> 6) & 1;

  uint32_t tl = (r40 & 63u) * 4;
  const int32_t d = kKeyScale[fnum >> 6] - 8 * (8 - static_cast<int32_t>(block));
  if (d > 0) {
    static constexpr uint8_t kKslShift[4] = {31, 1, 0, 2};  // register order: off, 3, 1.5, 6 dB/oct
    const uint32_t shift = kKslShift[r40 >> 6];
    if (shift < 31) tl += static_cast<uint32_t>(d) << shift;
  }
  s.totalLevel = static_cast<uint16_t>(tl);

  const uint32_t sl = r80 >> 4;
  s.sustain = static_cast<uint8_t>(sl == 15 ? 31 : sl);
  const uint32_t noteBit = (fnum >> (9 - ((regs[0x08] >> 6) & 1))) & 1;
  const uint32_t keyScale = (r20 & 0x10) ? 2 * block + noteBit : block >> 1;
  const uint32_t release = Rate(r80 & 15u, keyScale);
  s.rate[EnvAttack] = static_cast<uint8_t>(Rate(r60 >> 4, keyScale));
  s.rate[EnvDecay] = static_cast<uint8_t>(Rate(r60 & 15u, keyScale));
  s.rate[EnvSustain] = static_cast<uint8_t>((r20 & 0x20) ? 0 : release);
  s.rate[EnvRelease] = static_cast<uint8_t>(release);
  s.instant = s.rate[EnvAttack] >= 60;
}

void StoreRegister(Ym3812* chip, uint8_t reg, uint8_t value) {
  if (IsOperatorRegister(reg)) {
    const int slot = reg <= 0xF5 ? SlotOfOffset(reg & 0x1F) : -1;
    if (slot < 0) return;
    if (reg >= 0xE0) {  // waveform select: stored only while 0x01 bit 5 is set
      if (chip->regs[0x01] & 0x20) chip->slot[slot].waveform = value & 3;
      return;
    }
    chip->regs[reg] = value;
    UpdateSlot(chip, slot);
    return;
  }
  if (IsChannelRegister(reg) && reg != 0xBD) {
    const int channel = ChannelOfRegister(reg);
    if (channel < 0) return;
    chip->regs[(reg & 0xF0) + channel] = value;
    if (ChannelPosition(reg) >= 9) {  // stored after both slots: both read it from the next frame on
      chip->lagged[(reg & 0xF0) - 0xA0 + channel] = value;
      UpdateSlot(chip, channel);
    }
    const int mod = ModulatorSlot(channel);
    if (channel >= 3) UpdateSlot(chip, mod);
    UpdateSlot(chip, mod + 3);
    if ((reg & 0xF0) == 0xB0) {  // only 0xB0-0xB8 hold key bits, each its channel's two slots'
      UpdateKey(chip, mod);
      UpdateKey(chip, mod + 3);
    }
    // The modulators of channels 0-2 read the channel one frame late, those of 3-5 their feedback.
    if (channel < 3 || (reg >= 0xC0 && channel < 6)) chip->lagDue = 1;
    return;
  }
  switch (reg) {
    case 0x01:
    case 0x02:
    case 0x03:
      chip->regs[reg] = value;
      break;
    case 0x04:
      WriteTimerControl(chip, value);
      break;
    case 0x08:
      chip->regs[reg] = value;
      for (int slot = 0; slot < 18; ++slot) UpdateSlot(chip, slot);
      break;
    case 0xBD:
      chip->regs[reg] = value;
      UpdateKeys(chip);
      break;
    default:
      break;
  }
}

// Before each frame: the late view of channels 0-5 catches up, then the writes due are stored.
// Each output sample's taps: the shares of the native frame nearest to it as the resampler places it,
// round(k x native rate / output rate) less half the filter's window for output k (0 before frame 0).
void PickTaps(Ym3812* chip, int32_t written, int32_t outputs) {
  const int64_t den = int64_t{72} * chip->outputRate;
  const uint64_t delay = static_cast<uint64_t>(chip->resampler.taps / 2);
  for (int32_t j = 0; j < outputs; ++j) {
    const uint64_t k = chip->outputsMade + static_cast<uint64_t>(j);
    const uint64_t whole = k / static_cast<uint64_t>(den), rest = k % static_cast<uint64_t>(den);
    const uint64_t frame = whole * kYm3812Clock + (rest * kYm3812Clock + static_cast<uint64_t>(den / 2)) / static_cast<uint64_t>(den);
    for (int c = 0; c < 9; ++c)
      if (chip->taps[c])
        chip->taps[c][written + j] = frame < delay ? 0 : chip->tapRing[c][(frame - delay) & (kTapRing - 1)];
  }
}

void CatchUpLateView(Ym3812* chip) {
  for (int c = 0; c < 3; ++c) {
    chip->lagged[c] = chip->regs[0xA0 + c];
    chip->lagged[0x10 + c] = chip->regs[0xB0 + c];
  }
  for (int c = 0; c < 6; ++c) chip->lagged[0x20 + c] = chip->regs[0xC0 + c];
}

void BeginFrame(Ym3812* chip) {
  if (chip->lagDue) {
    CatchUpLateView(chip);
    chip->lagDue = 0;
    for (int slot = 0; slot < 3; ++slot) UpdateSlot(chip, slot);
    UpdateKeys(chip);
  }
  ApplyDueWrites(chip);
  for (int t = 0; t < 2; ++t) {
    Timer& timer = chip->timer[t];
    if (!timer.load) continue;
    timer.load = 0;
    timer.counter = chip->regs[0x02 + t];
    if (t == 0 && (chip->regs[0x08] & 0x80)) {  // CSM: every slot keyed on for this frame
      for (Slot& s : chip->slot) s.key |= KeyCsm;
    }
  }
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
  FreeVoices(chip);
  MemFree(chip);
}

void Ym3812Reset(Ym3812* chip) {
  for (uint8_t& r : chip->regs) r = 0;
  for (uint8_t& r : chip->lagged) r = 0;
  chip->lagDue = 0;
  chip->address = 0;
  chip->status = 0;
  chip->tcBits = 0;
  for (Timer& t : chip->timer) t = Timer{};
  for (Modulator& m : chip->mod) m = Modulator{};
  for (int slot = 0; slot < 18; ++slot) {
    chip->slot[slot] = Slot{};
    chip->slot[slot].level = 511;
    chip->slot[slot].state = EnvRelease;
    UpdateSlot(chip, slot);
  }
  chip->samples = 0;
  chip->noise = 0x400000;
  chip->noiseFrame = 0;
  chip->carry = 0;
  chip->carry15 = 0;
  chip->factor15 = 1;
  chip->queueHead = 0;
  chip->queueCount = 0;
  chip->outputsMade = 0;
  for (int32_t& c : chip->tapCarry) c = 0;
  for (auto& ring : chip->tapRing)
    for (int16_t& v : ring) v = 0;
  chip->lastAt = -1;
  chip->lastStore = -1;
  if (chip->resampled) ResamplerReset(&chip->resampler);
  ResetVoices(chip);
}

void Ym3812Write(Ym3812* chip, int port, uint8_t value) {
  if ((port & 1) == 0) {
    chip->address = value;
    return;
  }
  // The bus: the chip stores a data write when its slot counter passes the register's position (the
  // store point), and after a write it needs 8 cycles before the next address write. So each write
  // lands at the first sample, from now and after the previous write's, whose store point is at least
  // 8 cycles after the previous one (the first at cycle 7 or later); writes keep their order.
  const int64_t offset = StoreOffset(chip->address);
  int64_t at = static_cast<int64_t>(chip->samples);
  if (at < chip->lastAt + 1) at = chip->lastAt + 1;
  while (18 * at + offset < chip->lastStore + 8) ++at;
  chip->lastAt = at;
  chip->lastStore = 18 * at + offset;
  if (chip->queueCount == kQueueSize) {  // a burst this long without rendering: store the oldest now
    const PendingWrite& w = chip->queue[chip->queueHead];
    StoreRegister(chip, w.reg, w.value);
    chip->queueHead = (chip->queueHead + 1) % kQueueSize;
    --chip->queueCount;
  }
  PendingWrite& w = chip->queue[(chip->queueHead + chip->queueCount) % kQueueSize];
  // A channel stored past both its slots' positions (0xA9-0xAB and the like) is heard a frame later.
  w.at = static_cast<uint64_t>(offset >= 9 && IsChannelRegister(chip->address) ? at + 1 : at);
  w.reg = chip->address;
  w.value = value;
  ++chip->queueCount;
}

uint8_t Ym3812Read(Ym3812* chip, int port) {
  if (port & 1) return 0xFF;
  const uint8_t flags = chip->status & 0x60;
  return static_cast<uint8_t>((flags ? 0x80 : 0) | flags | 0x06);
}

void Ym3812Render(Ym3812* chip, int16_t* out, int32_t count) {
  if (count <= 0) return;
  if (!chip->resampled) {
    GenerateNative(chip, out, count);
    return;
  }
  Resampler* r = &chip->resampler;
  int32_t written = 0;
  while (count > 0) {
    int32_t input = 0;
    const int32_t outputs = ResamplerPlan(r, count, &input);
    if (input > 0) GenerateNative(chip, ResamplerInputSlot(r), input);
    ResamplerRun(r, input, out, outputs);
    if (chip->taps) PickTaps(chip, written, outputs);
    if (chip->voices) RunVoiceResamplers(chip, input, written, outputs);
    chip->outputsMade += static_cast<uint64_t>(outputs);
    out += outputs;
    written += outputs;
    count -= outputs;
  }
}

int32_t Ym3812OutputRate(const Ym3812* chip) { return chip->outputRate; }

void Ym3812SetChannelTaps(Ym3812* chip, int16_t* const* taps) { chip->taps = taps; }

}  // namespace pellidor
