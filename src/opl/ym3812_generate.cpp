// Native-rate sample generation: envelopes, phases, operators, channels, rhythm, output stage, timers.
// Channels are rendered in lanes of three over blocks of up to kBlock samples; registers only change
// between blocks, and the global per-sample values (tremolo, noise) are computed once per block.
#include <algorithm>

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

// True when the next envelope clock changes state before stepping (attack done, sustain reached).
inline bool TransitionDue(const Operator& o) {
  return (o.state == EnvAttack && o.attenuation == 0) || (o.state == EnvDecay && o.attenuation >= o.sustain);
}

// Samples from clock c on (at most left) that share the attenuation just clocked: until the next
// clock that can change it, or 1 when a state change is due.
inline int32_t SteadyRun(const Operator& o, uint32_t c, int32_t left) {
  if (TransitionDue(o)) return 1;
  const uint32_t shift = o.rate[o.state] >> 2;
  const uint32_t mask = shift >= 11 ? 0 : (0x7FFu >> shift);
  const int32_t run = 1 + static_cast<int32_t>((c | mask) - c);
  return run > left ? left : run;
}

// Clocks the envelope over the block and writes the operator's log-domain attenuation per sample:
// 4 x min(1023, envelope + tremolo + total level). An attenuation from 896 up gives 0 in every phase.
void EnvelopePass(Operator& o, uint32_t base, int32_t n, const uint16_t* am, uint16_t* out) {
  const uint32_t tl = o.totalLevel;
  const bool amOn = o.amOn;
  int32_t i = 0;
  while (i < n) {
    const uint32_t c = base + static_cast<uint32_t>(i);
    ClockEnvelope(o, c);
    const int32_t run = SteadyRun(o, c, n - i);
    const uint32_t level = static_cast<uint32_t>(o.attenuation) + tl;
    if (amOn) {
      for (int32_t k = i; k < i + run; ++k) {
        const uint32_t e = level + am[k];
        out[k] = static_cast<uint16_t>((e > 1023 ? 1023 : e) << 2);
      }
    } else {
      const uint16_t e = static_cast<uint16_t>((level > 1023 ? 1023 : level) << 2);
      for (int32_t k = i; k < i + run; ++k) out[k] = e;
    }
    i += run;
  }
}

// Envelope and phase over the block for a two-operator channel: out[i] holds the attenuation as in
// EnvelopePass in bits 16-31 and the operator's 10-bit phase in bits 0-15; the phase advances.
void OperatorPass(Operator& o, uint32_t base, int32_t n, const uint16_t* am, uint32_t step, uint32_t* out) {
  const uint32_t tl = o.totalLevel;
  const bool amOn = o.amOn;
  uint32_t phase = o.phase;
  int32_t i = 0;
  while (i < n) {
    const uint32_t c = base + static_cast<uint32_t>(i);
    ClockEnvelope(o, c);
    const int32_t run = SteadyRun(o, c, n - i);
    const uint32_t level = static_cast<uint32_t>(o.attenuation) + tl;
    if (amOn) {
      for (int32_t k = i; k < i + run; ++k) {
        const uint32_t e = level + am[k];
        phase += step;
        out[k] = ((e > 1023 ? 1023 : e) << 18) | ((phase >> 10) & 1023);
      }
    } else {
      const uint32_t e = (level > 1023 ? 1023 : level) << 18;
      for (int32_t k = i; k < i + run; ++k) {
        phase += step;
        out[k] = e | ((phase >> 10) & 1023);
      }
    }
    i += run;
  }
  o.phase = phase;
}

// Envelope only, for an operator whose output is not needed in this block.
void EnvelopeOnly(Operator& o, uint32_t base, int32_t n) {
  int32_t i = 0;
  while (i < n) {
    const uint32_t c = base + static_cast<uint32_t>(i);
    ClockEnvelope(o, c);
    const int32_t run = SteadyRun(o, c, n - i);
    i += run;
  }
}

// Silent for the whole block: not attacking and at the quiet level (the level can only grow).
inline bool SilentBlock(const Operator& o) { return o.state != EnvAttack && o.attenuation >= kEnvQuiet; }

// 14-bit signed operator value from a waveform entry and the per-sample attenuation.
inline int32_t Volume(uint32_t w, uint32_t env) { return kVolume.full[w + env]; }
// The same >> 1.
inline int32_t HalfVolume(uint32_t w, uint32_t env) { return kVolume.half[w + env]; }

inline uint32_t PhaseStep(const Operator& o, int32_t pm) {
  if (!o.vibOn) return o.step;
  uint32_t f = (static_cast<uint32_t>(o.fnum) << 2) + static_cast<uint32_t>((pm * (o.fnum >> 7)) >> 1);
  f &= 0xFFF;
  return (((f << o.block) >> 2) * o.multiple) >> 1;
}

inline int32_t Clamp16(int32_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

// The output stage of the reference over a block: a sum outside -32768..32767 is clipped, any other
// loses the low bits the YM3014's floating point drops (bit length of v, or of -v-1, minus 9). Written
// with comparisons only, so it vectorises; masking first does not change what clipping gives.
void OutputStage(const int32_t* __restrict mix, int16_t* __restrict out, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const int32_t v = mix[i];
    const int32_t s = v ^ (v >> 31);
    const int32_t low = (-(s >= 512) & 1) | (-(s >= 1024) & 2) | (-(s >= 2048) & 4) | (-(s >= 4096) & 8) |
                        (-(s >= 8192) & 16) | (-(s >= 16384) & 32);
    int32_t m = v & ~low;
    m = m < -32768 ? -32768 : m;
    m = m > 32767 ? 32767 : m;
    out[i] = static_cast<int16_t>(m);
  }
}

// One two-operator channel inside a multi-channel pass; connection and feedback as masks, so every
// channel runs the same branch-free code.
struct Lane {
  const uint16_t* waveM;
  const uint16_t* waveC;
  const uint32_t* ops;  // per sample: attenuation << 16 | phase (OperatorPass), carrier kBlock later
  int32_t f0, f1, fin;
  int32_t fbScale;   // 2^FB, 0 without feedback: the feedback term is (f0 + f1) x 2^FB >> 10
  uint32_t fmMask;   // all ones for FM (the carrier is modulated), 0 for additive (the modulator is heard)
  int16_t* tap;      // the channel's per-sample output, when tapping
};

constexpr int kLanes = 3;  // channels per pass: enough independent work to hide the feedback latency

// K channels side by side: their feedback chains are independent, so they overlap in the CPU.
template <int K, bool Tap>
void LanePass(Lane* lanes, int32_t* mix, int32_t n) {
  Lane l[K];
  for (int k = 0; k < K; ++k) l[k] = lanes[k];
  for (int32_t i = 0; i < n; ++i) {
    int32_t sum = 0;
    for (int k = 0; k < K; ++k) {
      Lane& a = l[k];
      const uint32_t m = a.ops[i], c = a.ops[kBlock + i];
      a.f0 = a.f1;
      a.f1 = a.fin;
      const uint32_t opmod = static_cast<uint32_t>(((a.f0 + a.f1) * a.fbScale) >> 10);
      a.fin = Volume(a.waveM[((m & 0xFFFF) + opmod) & 1023], m >> 16);
      const uint32_t half = static_cast<uint32_t>(a.f1 >> 1);
      const uint32_t carMod = half & a.fmMask;
      const int32_t car = HalfVolume(a.waveC[((c & 0xFFFF) + carMod) & 1023], c >> 16);
      // Additive: modulator + carrier, at most 2 x 4084, so the reference's clamp never acts.
      const int32_t value = car + static_cast<int32_t>(half ^ carMod);
      if constexpr (Tap) a.tap[i] = static_cast<int16_t>(Clamp16(value));
      sum += value;
    }
    mix[i] += sum;
  }
  for (int k = 0; k < K; ++k) lanes[k] = l[k];
}

// Channels [0, count) as two-operator channels: silent ones in bulk, the rest in lanes of three.
template <bool Tap>
void RenderTwoOpChannels(Ym3812* chip, int count, int32_t n, int32_t pm) {
  const uint32_t base = chip->samples + 1;
  Lane lanes[9];
  int channelOf[9];
  int active = 0;
  for (int channel = 0; channel < count; ++channel) {
    const int modSlot = (channel / 3) * 6 + (channel % 3);
    Operator& mod = chip->op[modSlot];
    Operator& car = chip->op[modSlot + 3];
    Channel& ch = chip->ch[channel];
    if (SilentBlock(mod) && SilentBlock(car)) {
      // Both outputs are 0 all through. An active channel's modulator value is that 0; an inactive
      // one's is not computed, so the reference keeps the last one (from before rhythm mode, say).
      EnvelopeOnly(mod, base, n);
      EnvelopeOnly(car, base, n);
      mod.phase += PhaseStep(mod, pm) * static_cast<uint32_t>(n);
      car.phase += PhaseStep(car, pm) * static_cast<uint32_t>(n);
      for (int32_t i = 0; i < n && i < 2; ++i) {
        ch.feedback[0] = ch.feedback[1];
        ch.feedback[1] = ch.feedbackIn;
        if (chip->active[channel]) ch.feedbackIn = 0;
      }
      if constexpr (Tap)
        for (int32_t i = 0; i < n; ++i) chip->tapBlock[channel][i] = 0;
      continue;
    }
    OperatorPass(mod, base, n, chip->am, PhaseStep(mod, pm), chip->opBuf[channel]);
    OperatorPass(car, base, n, chip->am, PhaseStep(car, pm), chip->opBuf[channel] + kBlock);
    const uint8_t c0 = chip->regs[0xC0 + channel];
    const int32_t fb = (c0 >> 1) & 7;
    Lane& a = lanes[active];
    a.waveM = kWaves.wave[mod.waveform];
    a.waveC = kWaves.wave[car.waveform];
    a.ops = chip->opBuf[channel];
    a.f0 = ch.feedback[0];
    a.f1 = ch.feedback[1];
    a.fin = ch.feedbackIn;
    a.fbScale = fb ? 1 << fb : 0;
    a.fmMask = (c0 & 1) ? 0u : ~0u;
    a.tap = chip->tapBlock[channel];
    channelOf[active++] = channel;
  }
  int k = 0;
  for (; k + kLanes <= active; k += kLanes) LanePass<kLanes, Tap>(lanes + k, chip->mix, n);
  switch (active - k) {
    case 4: LanePass<4, Tap>(lanes + k, chip->mix, n); break;
    case 3: LanePass<3, Tap>(lanes + k, chip->mix, n); break;
    case 2: LanePass<2, Tap>(lanes + k, chip->mix, n); break;
    case 1: LanePass<1, Tap>(lanes + k, chip->mix, n); break;
    default: break;
  }
  for (int j = 0; j < active; ++j) {
    const int channel = channelOf[j];
    chip->ch[channel].feedback[0] = lanes[j].f0;
    chip->ch[channel].feedback[1] = lanes[j].f1;
    chip->ch[channel].feedbackIn = lanes[j].fin;
  }
}

template <bool Tap>
void RenderRhythm(Ym3812* chip, int32_t n, int32_t pm) {
  Operator* op = chip->op;
  const uint32_t base = chip->samples + 1;
  uint16_t* env[6];
  uint32_t step[6], phase[6];
  const uint16_t* wave[6];
  for (int k = 0; k < 6; ++k) {
    env[k] = chip->envBuf[k];
    EnvelopePass(op[12 + k], base, n, chip->am, env[k]);
    step[k] = PhaseStep(op[12 + k], pm);
    phase[k] = op[12 + k].phase;
    wave[k] = kWaves.wave[op[12 + k].waveform];
  }
  Channel& bd = chip->ch[6];
  const bool bdActive = chip->active[6];
  const uint8_t c6 = chip->regs[0xC6];
  const int32_t fb = (c6 >> 1) & 7;
  const bool additive = c6 & 1;
  for (int32_t i = 0; i < n; ++i) {
    for (int k = 0; k < 6; ++k) phase[k] += step[k];
    for (int k = 6; k < 9; ++k) {
      chip->ch[k].feedback[0] = chip->ch[k].feedback[1];
      chip->ch[k].feedback[1] = chip->ch[k].feedbackIn;
    }
    // Bass drum: slots 12 and 15, the current (not delayed) modulator value, doubled.
    const int32_t opmod = fb ? (bd.feedback[0] + bd.feedback[1]) >> (10 - fb) : 0;
    const int32_t v1 = Volume(wave[0][((phase[0] >> 10) + static_cast<uint32_t>(opmod)) & 1023], env[0][i]);
    if (bdActive) bd.feedbackIn = v1;  // an inactive channel is not computed by the reference
    const uint32_t carMod = additive ? 0 : static_cast<uint32_t>(v1 >> 1);
    const int32_t bdOut = 2 * (Volume(wave[3][((phase[3] >> 10) + carMod) & 1023], env[3][i]) >> 1);
    // Hi-hat and snare (channel 7), tom-tom and top cymbal (channel 8).
    const uint32_t p13 = phase[1] >> 10, p17 = phase[5] >> 10;
    const uint32_t x = (((p13 >> 2) ^ (p13 >> 7)) & 1) | ((p13 >> 3) & 1) | (((p17 >> 5) ^ (p17 >> 3)) & 1);
    const uint32_t noise = chip->noiseBit[i];
    const int32_t hh = Volume(wave[1][(x << 9) | (0xD0u >> (2 * (noise ^ x)))], env[1][i]) >> 1;
    const int32_t sd = Volume(wave[4][((0x100u << ((p13 >> 8) & 1)) ^ (noise << 8)) & 1023], env[4][i]) >> 1;
    const int32_t hhSd = 2 * Clamp16(hh + sd);
    const int32_t tt = Volume(wave[2][(phase[2] >> 10) & 1023], env[2][i]) >> 1;
    const int32_t tc = Volume(wave[5][0x100u | (x << 9)], env[5][i]) >> 1;
    const int32_t ttTc = 2 * Clamp16(tt + tc);
    if constexpr (Tap) {
      chip->tapBlock[6][i] = static_cast<int16_t>(Clamp16(bdOut));
      chip->tapBlock[7][i] = static_cast<int16_t>(Clamp16(hhSd));
      chip->tapBlock[8][i] = static_cast<int16_t>(Clamp16(ttTc));
    }
    chip->mix[i] += bdOut + hhSd + ttTc;
  }
  for (int k = 0; k < 6; ++k) op[12 + k].phase = phase[k];
}

// The noise register after n samples; bits[i] receives the noise bit (bit 23) of sample i. Each step
// shifts left and inserts bits 23 ^ 9 ^ 8 ^ 1 of the shifted value; eight steps are done at once, as
// the inserted bits are old bits 7..0, 8..1 and 22..15 XORed, prefix-XORed from the newest old bit.
uint32_t StepNoise(uint32_t noise, int32_t n, uint8_t* bits) {
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    if (bits)
      for (int m = 1; m <= 8; ++m) bits[i + m - 1] = static_cast<uint8_t>((noise >> (23 - m)) & 1);
    uint32_t x = ((noise ^ (noise >> 1) ^ (noise >> 15)) & 0xFF) | ((noise & 1) << 8);
    x ^= x >> 1;
    x ^= x >> 2;
    x ^= x >> 4;
    x ^= x >> 8;
    noise = (noise << 8) | (x & 0xFF);
  }
  for (; i < n; ++i) {
    noise <<= 1;
    noise |= ((noise >> 23) ^ (noise >> 9) ^ (noise >> 8) ^ (noise >> 1)) & 1;
    if (bits) bits[i] = static_cast<uint8_t>((noise >> 23) & 1);
  }
  return noise;
}

void AdvanceTimers(Ym3812* chip, uint32_t from, int32_t n) {
  for (int t = 0; t < 2; ++t) {
    Timer& timer = chip->timer[t];
    if (!timer.running) continue;
    // Ticks happen when the sample counter reaches a multiple of the period (4 or 16 samples).
    const uint32_t period = t == 0 ? 4 : 16;
    const uint32_t ticks = ((from & (period - 1)) + static_cast<uint32_t>(n)) / period;
    for (uint32_t k = 0; k < ticks; ++k) {
      if (++timer.counter != 0) continue;
      timer.counter = chip->regs[0x02 + t];
      const uint8_t flag = t == 0 ? 0x40 : 0x20;
      if (!(chip->regs[0x04] & flag)) chip->status |= flag;
      if (t == 0 && (chip->regs[0x08] & 0x80)) {
        for (Operator& o : chip->op) o.keyLive |= KeyCsm;
        chip->modified = 1;
      }
    }
  }
}

// Samples until timer 1 next overflows (at least 1), when it runs in CSM mode; else a large number.
int32_t SamplesToCsm(const Ym3812* chip) {
  if (!chip->timer[0].running || !(chip->regs[0x08] & 0x80)) return 1 << 30;
  const uint32_t ticks = 256u - chip->timer[0].counter;
  return static_cast<int32_t>(4 - (chip->samples & 3) + (ticks - 1) * 4);
}

// The block's channel values into the tap ring.
void KeepTaps(Ym3812* chip, int32_t n) {
  for (int c = 0; c < 9; ++c) {
    int16_t* ring = chip->tapRing[c];
    const int16_t* block = chip->tapBlock[c];
    for (int32_t i = 0; i < n; ++i) ring[(chip->tapNative + static_cast<uint64_t>(i)) & (kTapRing - 1)] = block[i];
  }
  chip->tapNative += static_cast<uint64_t>(n);
}

void RenderBlock(Ym3812* chip, int16_t* out, int32_t n, bool prepare) {
  for (Operator& o : chip->op) {
    const uint8_t key = o.keyLive != 0;
    if (key != o.keyState) {
      o.keyState = key;
      if (key)
        StartAttack(o);
      else
        StartRelease(o);
    }
    o.keyLive &= ~KeyCsm;
  }
  if (prepare) {
    // The reference's channel activity: not every operator released down to the quiet level.
    for (int channel = 0; channel < 9; ++channel) {
      const int modSlot = (channel / 3) * 6 + (channel % 3);
      const Operator& mod = chip->op[modSlot];
      const Operator& car = chip->op[modSlot + 3];
      chip->active[channel] = (mod.state != EnvRelease || mod.attenuation < kEnvQuiet) ||
                              (car.state != EnvRelease || car.attenuation < kEnvQuiet);
    }
  }

  const uint8_t bd = chip->regs[0xBD];
  const uint32_t amShift = (bd & 0x80) ? 7 : 9;
  bool tremolo = false;
  for (const Operator& o : chip->op) tremolo |= o.amOn != 0;
  uint32_t a = chip->amCounter;
  if (tremolo) {
    for (int32_t i = 0; i < n;) {
      const int32_t run = std::min(n - i, static_cast<int32_t>(13440 - a));  // up to the wrap
      uint16_t* am = chip->am + i;
      for (int32_t k = 0; k < run; ++k) {
        const uint32_t x = a + static_cast<uint32_t>(k);
        am[k] = static_cast<uint16_t>(((x < 6720) ? x : 13503 - x) >> amShift);
      }
      a += static_cast<uint32_t>(run);
      if (a == 13440) a = 0;
      i += run;
    }
  } else {
    a = (a + static_cast<uint32_t>(n)) % 13440;
  }
  chip->amCounter = a;
  chip->noise = StepNoise(chip->noise, n, (bd & 0x20) ? chip->noiseBit : nullptr);
  const int32_t pm = kVibratoScale[(chip->samples >> 10) & 7] >> (((bd >> 6) & 1) ^ 1);

  for (int32_t i = 0; i < n; ++i) chip->mix[i] = 0;
  const bool rhythm = bd & 0x20;
  if (chip->taps) {
    RenderTwoOpChannels<true>(chip, rhythm ? 6 : 9, n, pm);
    if (rhythm) RenderRhythm<true>(chip, n, pm);
    KeepTaps(chip, n);
  } else {
    RenderTwoOpChannels<false>(chip, rhythm ? 6 : 9, n, pm);
    if (rhythm) RenderRhythm<false>(chip, n, pm);
  }
  OutputStage(chip->mix, out, n);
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
    // Channel activity is re-evaluated at the first sample after register writes and 4097 samples
    // after the last evaluation, as the reference does.
    const bool prepare = chip->modified || chip->prepareCount >= 4096;
    if (!prepare && n > static_cast<int32_t>(4096 - chip->prepareCount))
      n = static_cast<int32_t>(4096 - chip->prepareCount);
    RenderBlock(chip, out, n, prepare);
    if (prepare) {
      chip->modified = 0;
      chip->prepareCount = static_cast<uint32_t>(n - 1);
    } else {
      chip->prepareCount += static_cast<uint32_t>(n);
    }
    AdvanceTimers(chip, chip->samples, n);
    chip->samples += static_cast<uint32_t>(n);
    out += n;
    count -= n;
  }
}

}  // namespace pellidor::opl
