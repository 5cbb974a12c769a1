// Native-rate frames: envelopes, phases, operators, channels, rhythm, the output word, timers.
// Registers only change between runs of frames (at most kBlock, none across a write, a vibrato step
// or a CSM pulse); a run computes every slot's envelope and phase over all its frames first, then
// the channels' operators, as no slot's envelope or phase depends on another slot.
#include "opl/ym3812_state.h"
#include "opl/ym3812_tables.h"

namespace pellidor::opl {

void BeginFrame(Ym3812* chip);

namespace {

// A slot's frame as the operators read it: 8 x total attenuation, the muted flag, the 10-bit phase.
inline uint32_t Pack(uint32_t attenuation, uint32_t muted, uint32_t phase) {
  return (attenuation << 19) | (muted << 15) | phase;
}
inline int32_t MuteMask(uint32_t packed) { return -static_cast<int32_t>((packed >> 15) & 1) ^ -1; }

inline int32_t Operator(const uint16_t* wave, uint32_t packed, uint32_t modulation) {
  return kVolume.value[wave[(packed + modulation) & 1023] + (packed >> 16)];
}

// Envelope clock codes and tremolo terms of frames n0 .. n0 + m - 1. The envelope counter advances
// after every odd frame and runs through 2^18 - 1 values (it never holds all ones).
inline constexpr uint32_t kEnvelopeCounterPeriod = (1u << 18) - 1;

void GlobalClocks(Ym3812* chip, uint64_t n0, int32_t m, bool tremolo) {
  uint32_t c = static_cast<uint32_t>((n0 >> 1) % kEnvelopeCounterPeriod);
  uint32_t odd = static_cast<uint32_t>(n0 & 1);
  for (int32_t i = 0; i < m; ++i) {
    const uint32_t low = c & 8191;
    const uint32_t z = low ? static_cast<uint32_t>(__builtin_ctz(low)) + 1 : 0;
    chip->clock[i] = static_cast<uint8_t>(odd | (z << 1) | ((c & 3) << 5));
    if (odd && ++c == kEnvelopeCounterPeriod) c = 0;
    odd ^= 1;
  }
  if (!tremolo) return;
  const uint32_t shift = (chip->regs[0xBD] & 0x80) ? 2 : 4;
  for (int32_t i = 0; i < m; ++i) {
    const uint64_t n = n0 + static_cast<uint64_t>(i);
    uint32_t v = 0;
    if (n > 0) {
      const uint32_t p = static_cast<uint32_t>(((n - 1) >> 6) % 210);
      v = p <= 105 ? p : 210 - p;
    }
    chip->tremolo[i] = static_cast<uint16_t>(v >> shift);
  }
}

// The noise register after k (at most 9) steps: shift left, new bit 0 = bit 22 ^ bit 8.
inline uint32_t StepNoise(uint32_t x, int k) {
  const uint32_t in = ((x >> (23 - k)) ^ (x >> (9 - k))) & ((1u << k) - 1);
  return ((x << k) | in) & 0x7FFFFF;
}

// Noise bits of frames 0 .. m-1 (slot 13 reads bit 22 after 13 steps of the frame, that is bit 9 at
// its start; slot 16 after 16 steps, bit 6); the register moves 18 steps a frame.
uint32_t NoiseRun(uint32_t x, int32_t m, uint8_t* bits) {
  for (int32_t i = 0; i < m; ++i) {
    if (bits) bits[i] = static_cast<uint8_t>(((x >> 9) & 1) | (((x >> 6) & 1) << 1));
    x = StepNoise(StepNoise(x, 9), 9);
  }
  return x;
}

// The phase increment with vibrato step v (0-7) at depth dvb.
uint32_t VibratoIncrement(const Slot& s, uint32_t v, uint32_t dvb) {
  if (!s.vib || (v & 3) == 0) return s.increment;
  const uint32_t r = s.fnum >> 7;
  const uint32_t offset = r >> (((v & 1) ? 1 : 0) + (dvb ? 0 : 1));
  const uint32_t f = (v & 4) ? s.fnum - offset : s.fnum + offset;
  return (((f << s.block) >> 1) * s.mult2) >> 1;
}

// Envelope and phase of one slot over m frames.
void SlotRun(Slot& s, const uint8_t* clock, const uint16_t* tremolo, uint32_t increment, int32_t m,
             uint32_t* out) {
  uint32_t level = s.level, state = s.state, phase = s.phase;
  const bool key = s.key != 0;
  const uint32_t tl = s.totalLevel;
  int32_t i = 0;
  if (state == EnvRelease && key) {  // key-on: attack, the phase restarts; this frame is unchanged
    uint32_t t = level + tl + (s.am ? tremolo[0] : 0);
    out[0] = Pack(t > 511 ? 511 : t, 0, phase >> 9);
    state = EnvAttack;
    if (s.instant) level = 0;
    phase = increment & 0x7FFFF;
    i = 1;
  }
  for (; i < m; ++i) {
    uint32_t t = level + tl + (s.am ? tremolo[i] : 0);
    uint32_t muted = 0;
    const uint32_t old = level;
    if (old >= kSilentLevel && state != EnvAttack) {
      level = 511;
      muted = 1;
    } else {
      const uint32_t k = kSteps.k[s.rate[state]][clock[i]];
      if (state == EnvAttack) {
        if (k && key && !s.instant && old != 0) level -= (old + (1u << (4 - k))) >> (4 - k);
      } else if (k && !(state == EnvDecay && (old >> 4) == s.sustain)) {
        level += 1u << (k - 1);
      }
    }
    out[i] = Pack(t > 511 ? 511 : t, muted, phase >> 9);
    phase = (phase + increment) & 0x7FFFF;
    if (!key)
      state = EnvRelease;
    else if (state == EnvAttack && old == 0)
      state = EnvDecay;
    else if (state == EnvDecay && (old >> 4) == s.sustain)
      state = EnvSustain;
  }
  s.level = static_cast<uint16_t>(level);
  s.state = static_cast<uint8_t>(state);
  s.phase = phase;
}

// One two-operator channel inside a multi-channel pass.
struct Lane {
  const uint16_t* waveM;
  const uint16_t* waveC;
  const uint32_t* opsM;
  const uint32_t* opsC;
  int32_t older, last;
  int32_t fbShift, fbMask;  // feedback term ((older + last) >> (9 - FB)) & 1023, 0 without feedback
  int32_t fmMask;           // all ones for FM (the carrier is modulated), 0 for additive
  int32_t addMask;          // all ones for additive (the modulator is heard)
  int32_t lastCarrier;      // the carrier's share of the last frame
};

constexpr int kLanes = 3;

// K channels side by side (their feedback chains overlap in the CPU); the carriers go to carOut.
template <int K>
void LanePass(Lane* lanes, int32_t* modOut, int32_t* carOut, int32_t n) {
  Lane l[K];
  for (int k = 0; k < K; ++k) l[k] = lanes[k];
  for (int32_t i = 0; i < n; ++i) {
    int32_t modSum = 0, carSum = 0;
    for (int k = 0; k < K; ++k) {
      Lane& a = l[k];
      const uint32_t m = a.opsM[i], c = a.opsC[i];
      const int32_t fb = ((a.older + a.last) >> a.fbShift) & a.fbMask;
      const int32_t om = Operator(a.waveM, m, static_cast<uint32_t>(fb));
      a.older = a.last;
      a.last = om;
      const int32_t oc = Operator(a.waveC, c, static_cast<uint32_t>(om & a.fmMask));
      modSum += om & a.addMask & MuteMask(m);
      a.lastCarrier = oc & MuteMask(c);
      carSum += a.lastCarrier;
    }
    if (modOut == carOut) {
      modOut[i] += modSum + carSum;
    } else {
      modOut[i] += modSum;
      carOut[i] += carSum;
    }
  }
  for (int k = 0; k < K; ++k) lanes[k] = l[k];
}

void SetUpLane(Ym3812* chip, int channel, Lane& a) {
  const int modSlot = (channel / 3) * 6 + (channel % 3);
  const uint8_t c0 = chip->regs[0xC0 + channel];
  const uint8_t fbReg = channel < 6 ? chip->lagged[0x20 + channel] : c0;  // feedback read late on 0-5
  const int32_t fb = (fbReg >> 1) & 7;
  a.waveM = kWaves.wave[chip->slot[modSlot].waveform];
  a.waveC = kWaves.wave[chip->slot[modSlot + 3].waveform];
  a.opsM = chip->ops[modSlot];
  a.opsC = chip->ops[modSlot + 3];
  a.older = chip->mod[channel].older;
  a.last = chip->mod[channel].last;
  a.fbShift = fb ? 9 - fb : 0;
  a.fbMask = fb ? 1023 : 0;
  a.fmMask = ((channel < 3 ? chip->lagged[0x20 + channel] : c0) & 1) ? 0 : -1;
  a.addMask = ((channel < 3 ? chip->lagged[0x20 + channel] : c0) & 1) ? -1 : 0;
}

template <int K>
void Channels(Ym3812* chip, int first, int32_t* modOut, int32_t* carOut, int32_t n) {
  Lane lanes[K];
  for (int k = 0; k < K; ++k) SetUpLane(chip, first + k, lanes[k]);
  LanePass<K>(lanes, modOut, carOut, n);
  for (int k = 0; k < K; ++k) chip->mod[first + k] = Modulator{lanes[k].older, lanes[k].last};
  if (first == 6) chip->carry15 = lanes[0].lastCarrier;
}

// Rhythm mode's channels 6-8: bass drum on slots 12 and 15, hi-hat 13, tom-tom 14, snare 16, cymbal
// 17; every instrument is heard twice (slots 15-17 in the next output word).
void Rhythm(Ym3812* chip, int32_t n) {
  const uint16_t* wave[6];
  for (int k = 0; k < 6; ++k) wave[k] = kWaves.wave[chip->slot[12 + k].waveform];
  const uint32_t* ops[6];
  for (int k = 0; k < 6; ++k) ops[k] = chip->ops[12 + k];
  const uint8_t c6 = chip->regs[0xC6];
  const int32_t fb = (c6 >> 1) & 7;
  const int32_t fbShift = fb ? 9 - fb : 0, fbMask = fb ? 1023 : 0;
  const int32_t fmMask = (c6 & 1) ? 0 : -1;
  Modulator bd = chip->mod[6], hhm = chip->mod[7], ttm = chip->mod[8];
  uint32_t tc = chip->tcBits;
  int32_t last15 = chip->carry15;
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t m12 = ops[0][i], m13 = ops[1][i], m14 = ops[2][i];
    const uint32_t c15 = ops[3][i], c16 = ops[4][i], c17 = ops[5][i];
    const int32_t o12 = Operator(wave[0], m12, static_cast<uint32_t>(((bd.older + bd.last) >> fbShift) & fbMask));
    bd.older = bd.last;
    bd.last = o12;
    const int32_t o15 = Operator(wave[3], c15, static_cast<uint32_t>(o12 & fmMask));

    const uint32_t p13 = m13 & 1023, p17 = c17 & 1023;
    const uint32_t hh27 = ((p13 >> 2) ^ (p13 >> 7)) & 1, hh3 = (p13 >> 3) & 1, hh8 = (p13 >> 8) & 1;
    const uint32_t n13 = chip->noiseBits[i] & 1, n16 = chip->noiseBits[i] >> 1;
    const uint32_t xh = hh27 | (hh3 ^ (tc >> 1)) | ((tc ^ (tc >> 1)) & 1);  // slot 17's bits of the last frame
    const int32_t o13 = Operator(wave[1], m13 & ~1023u, (xh << 9) | ((xh ^ n13) ? 0xD0 : 0x34));

    const int32_t o14 = Operator(wave[2], m14, 0);

    const int32_t o16 = Operator(wave[4], c16 & ~1023u, (hh8 << 9) | ((hh8 ^ n16) << 8));
    tc = ((p17 >> 3) & 1) | (((p17 >> 5) & 1) << 1);
    const uint32_t xt = hh27 | (hh3 ^ (tc >> 1)) | ((tc ^ (tc >> 1)) & 1);
    const int32_t o17 = Operator(wave[5], c17 & ~1023u, (xt << 9) | 0x100);

    chip->mix[i] += 2 * ((o13 & MuteMask(m13)) + (o14 & MuteMask(m14)));
    last15 = o15 & MuteMask(c15);
    chip->late[i] += last15 + (o16 & MuteMask(c16)) + (o17 & MuteMask(c17));
  }
  chip->mod[6] = bd;
  chip->mod[7] = hhm;
  chip->mod[8] = ttm;
  chip->tcBits = static_cast<uint8_t>(tc);
  chip->carry15 = last15;
}

// The output word: the sum clipped to 16 bits, then the low bits the DAC's floating point drops (bit
// length of v, or of -v-1, minus 9), so a positive overflow reads 32704.
void OutputStage(const int32_t* __restrict mix, int16_t* __restrict out, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    int32_t v = mix[i];
    v = v < -32768 ? -32768 : v;
    v = v > 32767 ? 32767 : v;
    const int32_t s = v ^ (v >> 31);
    const int32_t low = (-(s >= 512) & 1) | (-(s >= 1024) & 2) | (-(s >= 2048) & 4) | (-(s >= 4096) & 8) |
                        (-(s >= 8192) & 16) | (-(s >= 16384) & 32);
    out[i] = static_cast<int16_t>(v & ~low);
  }
}

void AdvanceTimers(Ym3812* chip, uint64_t from, int32_t n) {
  for (int t = 0; t < 2; ++t) {
    Timer& timer = chip->timer[t];
    if (!timer.running) continue;
    // Ticks happen when the frame counter reaches a multiple of the period (4 or 16 frames).
    const uint32_t period = t == 0 ? 4 : 16;
    const uint32_t ticks = (static_cast<uint32_t>(from & (period - 1)) + static_cast<uint32_t>(n)) / period;
    for (uint32_t k = 0; k < ticks; ++k) {
      if (++timer.counter != 0) continue;
      timer.counter = chip->regs[0x02 + t];
      const uint8_t flag = t == 0 ? 0x40 : 0x20;
      if (!(chip->regs[0x04] & flag)) chip->status |= flag;
      if (t == 0 && (chip->regs[0x08] & 0x80))
        for (Slot& s : chip->slot) s.key |= KeyCsm;
    }
  }
}

// Frames until timer 1 next overflows (at least 1), when it runs in CSM mode; else a large number.
int32_t FramesToCsm(const Ym3812* chip) {
  if (!chip->timer[0].running || !(chip->regs[0x08] & 0x80)) return 1 << 30;
  const uint32_t ticks = 256u - chip->timer[0].counter;
  return static_cast<int32_t>(4 - (chip->samples & 3) + (ticks - 1) * 4);
}

void RenderRun(Ym3812* chip, int16_t* out, int32_t n) {
  const uint64_t n0 = chip->samples;
  const int32_t carry15 = chip->carry15;
  const uint8_t bd = chip->regs[0xBD];
  const bool rhythm = bd & 0x20;
  bool tremolo = false;
  for (const Slot& s : chip->slot) tremolo |= s.am != 0;
  GlobalClocks(chip, n0, n, tremolo);
  chip->noise = NoiseRun(chip->noise, n, rhythm ? chip->noiseBits : nullptr);
  const uint32_t v = static_cast<uint32_t>(n0 >> 10) & 7, dvb = (bd >> 6) & 1;
  for (int slot = 0; slot < 18; ++slot) {
    Slot& s = chip->slot[slot];
    SlotRun(s, chip->clock, chip->tremolo, VibratoIncrement(s, v, dvb), n, chip->ops[slot]);
  }
  for (int32_t i = 0; i < n; ++i) chip->mix[i] = 0;
  for (int32_t i = 0; i < n; ++i) chip->late[i] = 0;
  Channels<kLanes>(chip, 0, chip->mix, chip->mix, n);
  Channels<kLanes>(chip, 3, chip->mix, chip->mix, n);
  if (rhythm)
    Rhythm(chip, n);
  else
    Channels<kLanes>(chip, 6, chip->mix, chip->late, n);
  // Slots 15-17 reach the output word one frame late, routed (doubled in rhythm mode) as it is made.
  const int32_t factor = rhythm ? 2 : 1;
  int32_t carry = chip->carry;
  chip->mix[0] += (chip->factor15 - factor) * carry15;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t next = chip->late[i];
    chip->mix[i] += factor * carry;
    carry = next;
  }
  chip->carry = carry;
  chip->factor15 = factor;
  OutputStage(chip->mix, out, n);
}

}  // namespace

void GenerateNative(Ym3812* chip, int16_t* out, int32_t count) {
  while (count > 0) {
    BeginFrame(chip);
    int32_t n = count < kBlock ? count : kBlock;
    const int32_t toVibratoStep = 1024 - static_cast<int32_t>(chip->samples & 1023);
    if (n > toVibratoStep) n = toVibratoStep;
    if (chip->queueCount > 0) {
      const uint64_t due = chip->queue[chip->queueHead].at - chip->samples;
      if (due < static_cast<uint64_t>(n)) n = static_cast<int32_t>(due);
    }
    const int32_t toCsm = FramesToCsm(chip);
    if (n > toCsm) n = toCsm;
    bool csm = false;
    for (const Slot& s : chip->slot) csm |= (s.key & KeyCsm) != 0;
    if (csm || chip->lagDue) n = 1;  // the CSM key lasts one frame; the late view moves the next
    RenderRun(chip, out, n);
    if (csm) {
      for (Slot& s : chip->slot) s.key &= ~KeyCsm;
    }
    AdvanceTimers(chip, chip->samples, n);
    chip->samples += static_cast<uint64_t>(n);
    out += n;
    count -= n;
  }
}

}  // namespace pellidor::opl
