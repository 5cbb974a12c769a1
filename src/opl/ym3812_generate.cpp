// Native-rate sample generation: envelopes, phases, operators, channels, rhythm, output stage, timers.
// Channels are rendered one after another over blocks of up to kBlock samples; registers only change
// between blocks, and the global per-sample values (tremolo, noise) are computed once per block.
#include "opl/ym3812_state.h"
#include "opl/ym3812_tables.h"

namespace pellidor::opl {
namespace {

inline void StartAttack(Operator& o) {
  if (o.state == EnvAttack) return;
  o.state = EnvAttack;
  o.phase = 0;
  if (o.rate[EnvAttack] >= 62) o.attenuation = 0;
}

inline void StartRelease(Operator& o) {
  if (o.state == EnvRelease) return;
  o.state = EnvRelease;
}

// One envelope step for sample counter c (samples since reset, counting from 1).
inline void ClockEnvelope(Operator& o, uint32_t c) {
  if (o.state == EnvAttack && o.attenuation == 0) o.state = EnvDecay;
  if (o.state == EnvDecay && o.attenuation >= o.sustain) o.state = EnvSustain;
  const uint32_t rate = o.rate[o.state];
  const uint32_t shift = rate >> 2;
  const uint32_t counter = static_cast<uint16_t>(c << shift);
  if (counter & 0x7FF) return;
  const uint32_t column = (counter >> (shift <= 11 ? 11 : shift)) & 7;
  const int32_t increment = static_cast<int32_t>((kEnvIncrement[rate] >> (4 * column)) & 15);
  if (o.state == EnvAttack) {
    if (rate < 62) o.attenuation += (~o.attenuation * increment) >> 4;
  } else {
    o.attenuation += increment;
    if (o.attenuation >= 0x400) o.attenuation = 0x3FF;
  }
}

// 14-bit signed operator value for a 10-bit phase (low bits used) and the tremolo value.
inline int32_t Volume(const Operator& o, uint32_t phase, uint32_t am) {
  if (o.attenuation > kEnvQuiet) return 0;
  const uint32_t w = kWaves.wave[o.waveform][phase & 1023];
  uint32_t env = static_cast<uint32_t>(o.attenuation) + (o.amOn ? am : 0) + o.totalLevel;
  if (env > 1023) env = 1023;
  const int32_t v = kVolume.value[(w & 0x7FFF) + (env << 2)];
  return (w & 0x8000) ? -v : v;
}

inline uint32_t PhaseStep(const Operator& o, int32_t pm) {
  if (!o.vibOn) return o.step;
  uint32_t f = (static_cast<uint32_t>(o.fnum) << 2) + static_cast<uint32_t>((pm * (o.fnum >> 7)) >> 1);
  f &= 0xFFF;
  return (((f << o.block) >> 2) * o.multiple) >> 1;
}

inline int32_t Clamp16(int32_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

// The output stage of the reference: clip, else drop the low bits the YM3014 floating point loses.
inline int16_t Dac(int32_t v) {
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  const uint32_t scan = static_cast<uint32_t>(v ^ (v >> 31));
  int bits = 0;
  for (uint32_t s = scan; s; s >>= 1) ++bits;
  const int drop = bits > 9 ? bits - 9 : 0;
  return static_cast<int16_t>(v & ~((1 << drop) - 1));
}

void RenderTwoOp(Ym3812* chip, int channel, int32_t n, int32_t pm) {
  const int modSlot = (channel / 3) * 6 + (channel % 3);
  Operator& mod = chip->op[modSlot];
  Operator& car = chip->op[modSlot + 3];
  Channel& ch = chip->ch[channel];
  const uint8_t c0 = chip->regs[0xC0 + channel];
  const int32_t fb = (c0 >> 1) & 7;
  const bool additive = c0 & 1;
  const uint32_t stepM = PhaseStep(mod, pm), stepC = PhaseStep(car, pm);
  const uint32_t base = chip->samples + 1;
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t c = base + static_cast<uint32_t>(i);
    ClockEnvelope(mod, c);
    ClockEnvelope(car, c);
    mod.phase += stepM;
    car.phase += stepC;
    ch.feedback[0] = ch.feedback[1];
    ch.feedback[1] = ch.feedbackIn;
    const int32_t opmod = fb ? (ch.feedback[0] + ch.feedback[1]) >> (10 - fb) : 0;
    const uint32_t am = chip->am[i];
    ch.feedbackIn = Volume(mod, (mod.phase >> 10) + static_cast<uint32_t>(opmod), am);
    int32_t out;
    if (!additive) {
      out = Volume(car, (car.phase >> 10) + static_cast<uint32_t>(ch.feedback[1] >> 1), am) >> 1;
    } else {
      out = Clamp16((ch.feedback[1] >> 1) + (Volume(car, car.phase >> 10, am) >> 1));
    }
    chip->mix[i] += out;
  }
}

void RenderRhythm(Ym3812* chip, int32_t n, int32_t pm) {
  Operator* op = chip->op;
  uint32_t step[18];
  for (int s = 12; s < 18; ++s) step[s] = PhaseStep(op[s], pm);
  Channel& bd = chip->ch[6];
  const uint8_t c6 = chip->regs[0xC6];
  const int32_t fb = (c6 >> 1) & 7;
  const bool additive = c6 & 1;
  const uint32_t base = chip->samples + 1;
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t c = base + static_cast<uint32_t>(i);
    for (int s = 12; s < 18; ++s) {
      ClockEnvelope(op[s], c);
      op[s].phase += step[s];
    }
    for (int k = 6; k < 9; ++k) {
      chip->ch[k].feedback[0] = chip->ch[k].feedback[1];
      chip->ch[k].feedback[1] = chip->ch[k].feedbackIn;
    }
    const uint32_t am = chip->am[i];
    // Bass drum: slots 12 and 15, the current (not delayed) modulator value, doubled.
    const int32_t opmod = fb ? (bd.feedback[0] + bd.feedback[1]) >> (10 - fb) : 0;
    const int32_t v1 = Volume(op[12], (op[12].phase >> 10) + static_cast<uint32_t>(opmod), am);
    bd.feedbackIn = v1;
    const uint32_t carMod = additive ? 0 : static_cast<uint32_t>(v1 >> 1);
    int32_t out = 2 * (Volume(op[15], (op[15].phase >> 10) + carMod, am) >> 1);
    // Hi-hat and snare (channel 7), tom-tom and top cymbal (channel 8).
    const uint32_t p13 = op[13].phase >> 10, p17 = op[17].phase >> 10;
    const uint32_t x = (((p13 >> 2) ^ (p13 >> 7)) & 1) | ((p13 >> 3) & 1) | (((p17 >> 5) ^ (p17 >> 3)) & 1);
    const uint32_t noise = chip->noiseBit[i];
    const int32_t hh = Volume(op[13], (x << 9) | (0xD0u >> (2 * (noise ^ x))), am) >> 1;
    const int32_t sd = Volume(op[16], (0x100u << ((p13 >> 8) & 1)) ^ (noise << 8), am) >> 1;
    out += 2 * Clamp16(hh + sd);
    const int32_t tt = Volume(op[14], op[14].phase >> 10, am) >> 1;
    const int32_t tc = Volume(op[17], 0x100u | (x << 9), am) >> 1;
    out += 2 * Clamp16(tt + tc);
    chip->mix[i] += out;
  }
}

void AdvanceTimers(Ym3812* chip, uint32_t from, int32_t n) {
  for (int t = 0; t < 2; ++t) {
    Timer& timer = chip->timer[t];
    if (!timer.running) continue;
    const uint32_t period = t == 0 ? 4 : 16;
    // Ticks happen when the sample counter reaches a multiple of the period.
    for (uint32_t s = (from / period + 1) * period; s <= from + static_cast<uint32_t>(n); s += period) {
      if (++timer.counter != 0) continue;
      timer.counter = chip->regs[0x02 + t];
      const uint8_t flag = t == 0 ? 0x40 : 0x20;
      if (!(chip->regs[0x04] & flag)) chip->status |= flag;
      if (t == 0 && (chip->regs[0x08] & 0x80))
        for (Operator& o : chip->op) o.keyLive |= KeyCsm;
    }
  }
}

// Samples until timer 1 next overflows (at least 1), when it runs in CSM mode; else a large number.
int32_t SamplesToCsm(const Ym3812* chip) {
  if (!chip->timer[0].running || !(chip->regs[0x08] & 0x80)) return 1 << 30;
  const uint32_t ticks = 256u - chip->timer[0].counter;
  const uint32_t firstTick = (chip->samples / 4 + 1) * 4;
  return static_cast<int32_t>(firstTick + (ticks - 1) * 4 - chip->samples);
}

void RenderBlock(Ym3812* chip, int16_t* out, int32_t n) {
  bool csmPulse = false;
  for (Operator& o : chip->op) {
    const uint8_t key = o.keyLive != 0;
    if (key != o.keyState) {
      o.keyState = key;
      if (key)
        StartAttack(o);
      else
        StartRelease(o);
    }
    if (o.keyLive & KeyCsm) csmPulse = true;
    o.keyLive &= ~KeyCsm;
  }
  (void)csmPulse;

  const uint8_t bd = chip->regs[0xBD];
  const uint32_t amShift = (bd & 0x80) ? 7 : 9;
  uint32_t a = chip->amCounter;
  for (int32_t i = 0; i < n; ++i) {
    chip->am[i] = static_cast<uint16_t>(((a < 6720) ? a : 13503 - a) >> amShift);
    a = (a >= 13439) ? 0 : a + 1;
  }
  chip->amCounter = a;
  uint32_t noise = chip->noise;
  for (int32_t i = 0; i < n; ++i) {
    noise <<= 1;
    noise |= ((noise >> 23) ^ (noise >> 9) ^ (noise >> 8) ^ (noise >> 1)) & 1;
    chip->noiseBit[i] = static_cast<uint8_t>((noise >> 23) & 1);
  }
  chip->noise = noise;
  const int32_t pm = kVibratoScale[(chip->samples >> 10) & 7] >> (((bd >> 6) & 1) ^ 1);

  for (int32_t i = 0; i < n; ++i) chip->mix[i] = 0;
  const bool rhythm = bd & 0x20;
  for (int channel = 0; channel < (rhythm ? 6 : 9); ++channel) RenderTwoOp(chip, channel, n, pm);
  if (rhythm) RenderRhythm(chip, n, pm);
  for (int32_t i = 0; i < n; ++i) out[i] = Dac(chip->mix[i]);
}

}  // namespace

void GenerateNative(Ym3812* chip, int16_t* out, int32_t count) {
  while (count > 0) {
    int32_t n = count < kBlock ? count : kBlock;
    const int32_t toVibratoStep = 1024 - static_cast<int32_t>(chip->samples & 1023);
    if (n > toVibratoStep) n = toVibratoStep;
    const int32_t toCsm = SamplesToCsm(chip);
    if (n > toCsm) n = toCsm;
    for (const Operator& o : chip->op)
      if (o.keyLive & KeyCsm) n = 1;  // the CSM key lasts one sample
    RenderBlock(chip, out, n);
    AdvanceTimers(chip, chip->samples, n);
    chip->samples += static_cast<uint32_t>(n);
    out += n;
    count -= n;
  }
}

}  // namespace pellidor::opl
