// Native-rate frames: envelopes, phases, operators, channels, rhythm, the output word, timers.
// Frames are rendered in runs (at most kBlock, ending before a write other than an envelope, operator
// or channel write, a vibrato step or a CSM pulse): a run computes every slot's envelope over all its
// frames first (a write is stored by its slots' passes at its frame), then the channels' phases and
// operators, as no slot's envelope depends on another slot; a channel write or the late view moving
// splits only its channel's lane pass, by the run's lane events.
#include <bit>
#include <utility>

#include "opl/ym3812_state.h"
#include "opl/ym3812_tables.h"
#include "opl/ym3812_voices.h"

namespace pellidor::opl {

void BeginFrame(Ym3812* chip);
void CatchUpLateView(Ym3812* chip);
int SlotOfRegister(uint8_t reg);
int ChannelOfRegister(uint8_t reg);
void UpdateKey(Ym3812* chip, int slot);

namespace {

// A slot's frame as its operator reads it: 8 x total attenuation, and bit 15 when the slot is muted.
inline uint16_t Env(uint32_t attenuation, uint32_t muted) { return static_cast<uint16_t>((attenuation << 3) | (muted << 15)); }
inline constexpr uint16_t kMutedCarrier = kVolumeZero;
inline int32_t MuteMask(uint32_t env) { return ~(static_cast<int32_t>(static_cast<int16_t>(env)) >> 15); }

inline constexpr uint16_t kNoTremolo[kBlock] = {};

inline int32_t Operator(const uint16_t* wave, uint32_t env, uint32_t phase) {
  return kVolume.value[wave[phase & 1023] + (env & 0xFFF)];
}
// A carrier's share of the output word: its env of a muted frame (kMutedCarrier) reads 0.
inline int32_t Carrier(const uint16_t* wave, uint32_t env, uint32_t phase) {
  return kVolume.value[wave[phase & 1023] + env];
}

// A slot's phase over a run: the phase of the current frame (bits 9 and up), then the accumulator
// moves on. A key-on in the run's first frame restarts it from 0 after that frame (Restart).
struct Phase {
  uint32_t acc, step;
  uint32_t Next() {
    const uint32_t p = acc >> 9;
    acc += step;
    return p;
  }
};

inline Phase StartPhase(const Slot& s) { return Phase{s.phase, s.step}; }
inline void Restart(const Slot& s, Phase& p) {
  if (s.restart) p.acc = s.step;
}
inline void EndPhase(Slot& s, const Phase& p) { s.phase = p.acc & 0x7FFFF; }

// The envelope counter advances after every odd frame and runs through 2^18 - 1 values (it never
// holds all ones).
inline constexpr uint32_t kEnvelopeCounterPeriod = (1u << 18) - 1;

// The envelope counter over a run: the count and odd flag of its first frame; steady when the count
// does not wrap within the run. Codes() gives every frame's clock code, made when first asked for.
struct Clocks {
  uint32_t count, odd;
  bool steady;
  int32_t m;
  uint8_t* codes;
  bool made;

  // The clock code of the run's first frame alone.
  uint8_t First() const {
    if (made) return codes[0];
    const uint32_t low = count & 8191;
    const uint32_t z = low ? static_cast<uint32_t>(__builtin_ctz(low)) + 1 : 0;
    return static_cast<uint8_t>(odd | (z << 1) | ((count & 3) << 5));
  }

  const uint8_t* Codes() {
    if (made) return codes;
    uint32_t c = count, o = odd;
    for (int32_t i = 0; i < m; ++i) {
      const uint32_t low = c & 8191;
      const uint32_t z = low ? static_cast<uint32_t>(__builtin_ctz(low)) + 1 : 0;
      codes[i] = static_cast<uint8_t>(o | (z << 1) | ((c & 3) << 5));
      if (o && ++c == kEnvelopeCounterPeriod) c = 0;
      o ^= 1;
    }
    made = true;
    return codes;
  }
};

// The envelope clock and the tremolo terms of frames n0 .. n0 + m - 1.
Clocks GlobalClocks(Ym3812* chip, uint64_t n0, int32_t m, bool tremolo) {
  const uint32_t c = static_cast<uint32_t>((n0 >> 1) % kEnvelopeCounterPeriod);
  const uint32_t odd = static_cast<uint32_t>(n0 & 1);
  const Clocks clocks{c, odd, c + (static_cast<uint32_t>(m) + odd) / 2 + 1 < kEnvelopeCounterPeriod, m, chip->clock,
                      false};
  if (!tremolo) return clocks;
  const uint32_t shift = (chip->regs[0xBD] & 0x80) ? 2 : 4;
  // Position floor((n - 1) / 64) mod 210 of a triangle 0..105..1, 64 frames each; frame 0 is at 0.
  int32_t i = 0;
  if (n0 == 0 && m > 0) chip->tremolo[i++] = 0;
  const uint64_t from = n0 + static_cast<uint64_t>(i) - 1;
  uint32_t position = static_cast<uint32_t>((from >> 6) % 210);
  int32_t left = 64 - static_cast<int32_t>(from & 63);
  while (i < m) {
    const uint16_t v = static_cast<uint16_t>((position <= 105 ? position : 210 - position) >> shift);
    const int32_t end = i + left < m ? i + left : m;
    for (; i < end; ++i) chip->tremolo[i] = v;
    left = 64;
    position = position == 209 ? 0 : position + 1;
  }
  return clocks;
}

// The noise register after k (at most 9) steps: shift left, new bit 0 = bit 22 ^ bit 8.
constexpr uint32_t StepNoise(uint32_t x, int k) {
  const uint32_t in = ((x >> (23 - k)) ^ (x >> (9 - k))) & ((1u << k) - 1);
  return ((x << k) | in) & 0x7FFFFF;
}

// The register is linear in its bits: column[p][j] is bit j's image after 2^p frames of 18 steps.
struct NoiseJumps {
  uint32_t column[48][23];
};

constexpr uint32_t Transform(const uint32_t* column, uint32_t x) {
  uint32_t r = 0;
  for (int j = 0; j < 23; ++j)
    if ((x >> j) & 1) r ^= column[j];
  return r;
}

constexpr NoiseJumps MakeNoiseJumps() {
  NoiseJumps t{};
  for (int j = 0; j < 23; ++j) t.column[0][j] = StepNoise(StepNoise(1u << j, 9), 9);
  for (int p = 1; p < 48; ++p)
    for (int j = 0; j < 23; ++j) t.column[p][j] = Transform(t.column[p - 1], t.column[p - 1][j]);
  return t;
}
inline constexpr NoiseJumps kNoiseJumps = MakeNoiseJumps();

// The noise register at the start of frame n (it is only read in rhythm mode, so it moves lazily).
uint32_t NoiseAt(Ym3812* chip, uint64_t n) {
  uint64_t frames = n - chip->noiseFrame;
  uint32_t x = chip->noise;
  for (int p = 0; frames; ++p, frames >>= 1)
    if (frames & 1) x = Transform(kNoiseJumps.column[p], x);
  chip->noise = x;
  chip->noiseFrame = n;
  return x;
}

// Noise bits of frames 0 .. m-1 (slot 13 reads bit 22 after 13 steps of the frame, that is bit 9 at
// its start; slot 16 after 16 steps, bit 6); the register moves 18 steps a frame.
uint32_t NoiseRun(uint32_t x, int32_t m, uint8_t* bits) {
  for (int32_t i = 0; i < m; ++i) {
    bits[i] = static_cast<uint8_t>(((x >> 9) & 1) | (((x >> 6) & 1) << 1));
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

// Frames [from, to) at a level that holds: 8 x min(511, base + tremolo).
inline void Fill(uint16_t* out, int32_t from, int32_t to, uint32_t base, const uint16_t* am) {
  if (am == kNoTremolo) {
    const uint16_t e = Env(base > 511 ? 511 : base, 0);
    for (int32_t i = from; i < to; ++i) out[i] = e;
    return;
  }
  for (int32_t i = from; i < to; ++i) {
    const uint32_t t = base + am[i];
    out[i] = Env(t > 511 ? 511 : t, 0);
  }
}

// For a rate index with hi 1-11 (steps of 1 on odd frames only): bit z set for every Z that steps.
inline uint32_t StepZs(uint32_t rate) {
  const uint32_t hi = rate >> 2, lo = rate & 3;
  return (1u << (12 - hi)) | ((lo & 2) ? 1u << (13 - hi) : 0) | ((lo & 1) ? 1u << (14 - hi) : 0);
}

// The first frame from i on (m if none before m) whose clock steps: an odd frame whose count has
// its lowest set bit at z - 1 for a z in zs.
inline int32_t NextStep(const Clocks& clocks, uint32_t zs, int32_t i, int32_t m) {
  const uint32_t pos = static_cast<uint32_t>(i) + clocks.odd;
  const uint32_t c = clocks.count + (pos >> 1);
  uint32_t best = ~0u;
  for (uint32_t bits = zs; bits; bits &= bits - 1) {
    const uint32_t half = 1u << (std::countr_zero(bits) - 1);
    const uint32_t ahead = (half - c) & ((half << 1) - 1);
    best = ahead < best ? ahead : best;
  }
  const uint64_t next = static_cast<uint64_t>(i) + (1 - (pos & 1)) + 2 * static_cast<uint64_t>(best);
  return next < static_cast<uint64_t>(m) ? static_cast<int32_t>(next) : m;
}

// The frames in [i, m) whose clock steps (as NextStep finds them): the odd frames' counts c in
// [count + (i + odd) / 2, count + (m + odd) / 2) with c = 2^(z-1) mod 2^z for a z in zs.
inline uint32_t CountSteps(const Clocks& clocks, uint32_t zs, int32_t i, int32_t m) {
  const uint32_t a = clocks.count + ((static_cast<uint32_t>(i) + clocks.odd) >> 1);
  const uint32_t b = clocks.count + ((static_cast<uint32_t>(m) + clocks.odd) >> 1);
  uint32_t steps = 0;
  for (uint32_t bits = zs; bits; bits &= bits - 1) {
    const uint32_t z = static_cast<uint32_t>(std::countr_zero(bits));
    const uint32_t half = 1u << (z - 1);
    // The counts below x with that remainder: (x + half - 1) >> z.
    steps += ((b + half - 1) >> z) - ((a + half - 1) >> z);
  }
  return steps;
}

// Envelope of one slot over frames [from, m), in runs of one state each; a key change acts at frame
// from. Returns whether a key-on there restarts the phase after that frame.
// A muted frame reads mutedEnv: Env(511, 1) for a slot whose value modulates, kMutedCarrier else.
// Without Out only the slot's state moves on (out is not written).
template <bool Out>
bool SlotRun(Slot& s, Clocks& clocks, const uint16_t* tremolo, int32_t from,
             int32_t m, uint16_t mutedEnv, uint16_t* out) {
  uint32_t level = s.level, state = s.state;
  const bool key = s.key != 0;
  const uint32_t tl = s.totalLevel;
  const uint16_t* am = s.am ? tremolo : kNoTremolo;
  auto attenuation = [&](int32_t i) {
    const uint32_t t = level + tl + am[i];
    return t > 511 ? 511u : t;
  };
  int32_t i = from;
  bool restart = false;
  if (from == 0) s.restart = 0;
  if (m <= from) {
  } else if (state == EnvRelease && key) {  // key-on: attack, the phase restarts; this frame is unchanged
    if constexpr (Out) out[from] = Env(attenuation(from), 0);
    state = EnvAttack;
    if (s.instant) level = 0;
    restart = true;
    if (from == 0) s.restart = 1;
    i = from + 1;
  } else if (!key && state != EnvRelease) {  // key-off: this frame as before, then release
    const uint32_t old = level;
    uint32_t muted = 0;
    if (old >= kSilentLevel && state != EnvAttack) {
      level = 511;
      muted = 1;
    } else if (state != EnvAttack) {
      const uint8_t code = from == 0 ? clocks.First() : clocks.Codes()[from];
      if (!(state == EnvDecay && (old >> 4) == s.sustain)) level += kSteps.increment[s.rate[state]][code];
    }
    const uint32_t t = old + tl + am[from];
    if constexpr (Out) out[from] = muted ? mutedEnv : Env(t > 511 ? 511 : t, 0);
    state = EnvRelease;
    i = from + 1;
  }
  while (i < m) {
    if (state == EnvAttack) {
      const uint8_t* k = kSteps.k[s.rate[EnvAttack]];
      const uint8_t* clock = clocks.Codes();
      for (; i < m; ++i) {
        if constexpr (Out) out[i] = Env(attenuation(i), 0);
        if (level == 0) {  // one frame at 0 in attack, then the decay
          state = EnvDecay;
          ++i;
          break;
        }
        const uint32_t step = k[clock[i]];
        if (step && !s.instant) level -= (level + (1u << (4 - step))) >> (4 - step);
      }
      continue;
    }
    if (level >= kSilentLevel) {  // muted from here on: the level stays at 511
      if constexpr (Out)
        for (; i < m; ++i) out[i] = mutedEnv;
      if (state == EnvDecay && s.sustain == 31) state = EnvSustain;
      level = 511;
      break;
    }
    const uint32_t rate = s.rate[state];
    const uint32_t sustainPoint = state == EnvDecay ? s.sustain : 0xFFFF;
    if ((level >> 4) == sustainPoint) {  // the decay ends: no step in this frame
      if constexpr (Out) out[i] = Env(attenuation(i), 0);
      ++i;
      state = EnvSustain;
      continue;
    }
    if (rate == 0) {  // the level holds
      if constexpr (Out) Fill(out, i, m, level + tl, am);
      break;
    }
    if (rate < 48 && clocks.steady) {  // rates up to hi = 11 step by 1 on sparse frames
      const uint32_t zs = StepZs(rate);
      if constexpr (!Out) {  // all the steps at once when they reach no threshold
        const uint32_t steps = CountSteps(clocks, zs, i, m);
        const uint32_t end = sustainPoint < 32 && (level >> 4) < sustainPoint ? sustainPoint << 4 : kSilentLevel;
        if (level + steps < end) {
          level += steps;
          break;
        }
      }
      while (i < m) {
        const int32_t next = NextStep(clocks, zs, i, m);
        if constexpr (Out) Fill(out, i, next, level + tl, am);
        i = next;
        if (i == m) break;
        if constexpr (Out) out[i] = Env(attenuation(i), 0);
        ++i;
        ++level;
        if (level >= kSilentLevel || (level >> 4) == sustainPoint) break;
      }
      continue;
    }
    const uint8_t* step = kSteps.increment[rate];
    const uint8_t* clock = clocks.Codes();
    for (; i < m; ++i) {
      if (level >= kSilentLevel) break;
      if constexpr (Out) out[i] = Env(attenuation(i), 0);
      if ((level >> 4) == sustainPoint) {  // the decay ends: no step in this frame
        state = EnvSustain;
        ++i;
        break;
      }
      level += step[clock[i]];
    }
  }
  s.level = static_cast<uint16_t>(level);
  s.state = static_cast<uint8_t>(state);
  return restart;
}

// One two-operator channel inside a multi-channel pass.
// A channel's two phases in one word, the modulator's in the low half: within a run neither
// accumulator passes 2^32, so one addition moves both.
struct PhasePair {
  uint64_t acc, step;
  void Next(uint32_t& modulator, uint32_t& carrier) {
    modulator = static_cast<uint32_t>(acc) >> 9;
    carrier = static_cast<uint32_t>(acc >> 32) >> 9;
    acc += step;
  }
  uint32_t Modulator() const { return static_cast<uint32_t>(acc); }
  uint32_t Carrier() const { return static_cast<uint32_t>(acc >> 32); }
  // After the first frame: a key-on restarts a phase from 0 (its accumulator is then one step).
  void Restart(bool modulator, bool carrier) {
    const uint64_t low = modulator ? (step & 0xFFFFFFFF) : (acc & 0xFFFFFFFF);
    const uint64_t high = carrier ? (step >> 32) : (acc >> 32);
    acc = low | (high << 32);
  }
};

struct Lane {
  const uint16_t* waveM;
  const uint16_t* waveC;
  const uint16_t* envM;  // the carrier's follows 3 slots later
  PhasePair phase;
  int32_t older, last;
  int32_t fbShift, fbMask;  // the feedback term (older + last) x 2^FB >> 9 is (older + last) >> (9 - FB), 0 for FB 0
  bool additive;    // the modulator is heard, the carrier unmodulated
};

constexpr int kLanes = 3;

// One lane's frame i.
template <bool IsAdditive>
inline void LaneFrame(Lane& a, const uint16_t* envM, int32_t i, int32_t& modSum, int32_t& carSum) {
  const uint32_t em = envM[i], ec = envM[3 * kBlock + i];
  uint32_t pm, pc;
  a.phase.Next(pm, pc);
  const uint32_t fb = static_cast<uint32_t>(((a.older + a.last) >> a.fbShift) & a.fbMask);
  if constexpr (IsAdditive) {
    const int32_t om = Operator(a.waveM, em, pm + fb);
    a.older = a.last;
    a.last = om;
    modSum += om & MuteMask(em);
    carSum += Carrier(a.waveC, ec, pc);
  } else {
    const int32_t om = Carrier(a.waveM, em, pm + fb);  // an FM modulator's env has no flag
    a.older = a.last;
    a.last = om;
    carSum += Carrier(a.waveC, ec, pc + static_cast<uint32_t>(om));
  }
}

// K channels side by side (their feedback chains overlap in the CPU); bit k of Additive says lane k
// is additive (its modulator's muted frames then carry the muted flag); with Late the carriers go to
// the next output word. With Split lane k adds to mix and late + k x kBlock (one row per channel),
// else all lanes to mix and late.
template <int K, bool Late, bool Split, unsigned Additive>
void LanePass(Lane* lanes, int32_t* mix, int32_t* late, int32_t from, int32_t n) {
  constexpr int kSums = Split ? K : 1;
  Lane l[K];
  for (int k = 0; k < K; ++k) l[k] = lanes[k];
  const uint16_t* env = lanes[0].envM;  // the lanes' modulators are consecutive slots: one base
  for (int32_t i = from; i < n; ++i) {
    int32_t modSum[kSums] = {}, carSum[kSums] = {};
    [&]<int... k>(std::integer_sequence<int, k...>) {
      (LaneFrame<((Additive >> k) & 1) != 0>(l[k], env + k * kBlock, i, modSum[Split ? k : 0], carSum[Split ? k : 0]),
       ...);
    }(std::make_integer_sequence<int, K>{});
    for (int k = 0; k < kSums; ++k) {
      if (Late) {
        mix[k * kBlock + i] += modSum[k];
        late[k * kBlock + i] += carSum[k];
      } else {
        mix[k * kBlock + i] += modSum[k] + carSum[k];
      }
    }
  }
  for (int k = 0; k < K; ++k) lanes[k] = l[k];
}

template <int K, bool Late, bool Split>
void LanePasses(unsigned additive, Lane* lanes, int32_t* mix, int32_t* late, int32_t from, int32_t n) {
  switch (additive & ((1u << K) - 1)) {
    case 0: LanePass<K, Late, Split, 0>(lanes, mix, late, from, n); break;
    case 1: LanePass<K, Late, Split, 1>(lanes, mix, late, from, n); break;
    case 2: LanePass<K, Late, Split, 2>(lanes, mix, late, from, n); break;
    case 3: LanePass<K, Late, Split, 3>(lanes, mix, late, from, n); break;
    case 4: LanePass<K, Late, Split, 4>(lanes, mix, late, from, n); break;
    case 5: LanePass<K, Late, Split, 5>(lanes, mix, late, from, n); break;
    case 6: LanePass<K, Late, Split, 6>(lanes, mix, late, from, n); break;
    default: LanePass<K, Late, Split, 7>(lanes, mix, late, from, n); break;
  }
}

// M feedback modulators side by side over frames [from, n): only their own phases run frame by frame
// (within a run neither half of a lane's accumulator passes 2^32, so the carriers' move on at once).
template <int M>
void ChainPass(Lane* const* lanes, int32_t from, int32_t n) {
  uint32_t acc[M], step[M];
  int32_t older[M], last[M], shift[M], mask[M];
  const uint16_t* wave[M];
  const uint16_t* env[M];
  for (int k = 0; k < M; ++k) {
    const Lane& a = *lanes[k];
    acc[k] = static_cast<uint32_t>(a.phase.acc);
    step[k] = static_cast<uint32_t>(a.phase.step);
    older[k] = a.older;
    last[k] = a.last;
    shift[k] = a.fbShift;
    mask[k] = a.fbMask;
    wave[k] = a.waveM;
    env[k] = a.envM;
  }
  for (int32_t i = from; i < n; ++i) {
    for (int k = 0; k < M; ++k) {
      const uint32_t fb = static_cast<uint32_t>(((older[k] + last[k]) >> shift[k]) & mask[k]);
      const int32_t om = Operator(wave[k], env[k][i], (acc[k] >> 9) + fb);
      acc[k] += step[k];
      older[k] = last[k];
      last[k] = om;
    }
  }
  const uint64_t frames = static_cast<uint64_t>(n - from);
  for (int k = 0; k < M; ++k) {
    Lane& a = *lanes[k];
    const uint64_t carrier = (a.phase.acc >> 32) + frames * (a.phase.step >> 32);
    a.phase.acc = (carrier << 32) | acc[k];
    a.older = older[k];
    a.last = last[k];
  }
}

// Frames [from, n) of the state alone: the lanes in chain (bit c for channel c) run their modulator's
// feedback history, the others only move their phases on.
void ChainPasses(unsigned chain, Lane* lanes, int32_t from, int32_t n) {
  Lane* fed[9];
  int m = 0;
  for (int c = 0; c < 9; ++c) {
    if ((chain >> c) & 1)
      fed[m++] = &lanes[c];
    else
      lanes[c].phase.acc += static_cast<uint64_t>(n - from) * lanes[c].phase.step;
  }
  switch (m) {
    case 0: break;
    case 1: ChainPass<1>(fed, from, n); break;
    case 2: ChainPass<2>(fed, from, n); break;
    case 3: ChainPass<3>(fed, from, n); break;
    case 4: ChainPass<4>(fed, from, n); break;
    case 5: ChainPass<5>(fed, from, n); break;
    case 6: ChainPass<6>(fed, from, n); break;
    case 7: ChainPass<7>(fed, from, n); break;
    case 8: ChainPass<8>(fed, from, n); break;
    default: ChainPass<9>(fed, from, n); break;
  }
}

// The connection a channel's pass uses: channels 0-2 take it a frame late.
bool Additive(const Ym3812* chip, int channel) {
  return ((channel < 3 ? chip->lagged[0x20 + channel] : chip->regs[0xC0 + channel]) & 1) != 0;
}

void SetUpLane(Ym3812* chip, int channel, Lane& a) {
  const int modSlot = (channel / 3) * 6 + (channel % 3);
  // The modulators of channels 0-5 take the feedback a frame late.
  const uint8_t fbReg = channel < 6 ? chip->lagged[0x20 + channel] : chip->regs[0xC0 + channel];
  const int32_t fb = (fbReg >> 1) & 7;
  const Slot& m = chip->slot[modSlot];
  const Slot& c = chip->slot[modSlot + 3];
  a.waveM = kWaves.wave[m.waveform];
  a.waveC = kWaves.wave[c.waveform];
  a.envM = chip->env[modSlot];
  a.phase = PhasePair{m.phase | (static_cast<uint64_t>(c.phase) << 32), m.step | (static_cast<uint64_t>(c.step) << 32)};
  a.older = chip->mod[channel].older;
  a.last = chip->mod[channel].last;
  a.fbShift = 9 - fb;
  a.fbMask = fb ? -1 : 0;
  a.additive = Additive(chip, channel);
}

// A lane event other than a restart: the channel's new steps, feedback, connection and waveforms.
inline void Apply(const LaneEvent& ev, Lane& a) {
  a.waveM = kWaves.wave[ev.waveM];
  a.waveC = kWaves.wave[ev.waveC];
  a.phase.step = ev.step;
  a.fbShift = ev.fbShift;
  a.fbMask = ev.fbMask;
  a.additive = ev.additive;
}

// Channels first .. first + K - 1 over the run, from their lanes as they were at its start.
template <int K, bool Late, bool Split = false>
[[gnu::noinline]] void Channels(Ym3812* chip, int first, int32_t n, int32_t* mix, int32_t* late, Lane* lanes,
                                const LaneEvents& events) {
  bool restart = false;
  unsigned additive = 0;
  for (int k = 0; k < K; ++k) {
    const int modSlot = ((first + k) / 3) * 6 + ((first + k) % 3);
    restart |= chip->slot[modSlot].restart | chip->slot[modSlot + 3].restart;
    additive |= static_cast<unsigned>(lanes[k].additive) << k;
  }
  int32_t from = 0;
  uint32_t lastAcc = 0;  // the first lane's carrier accumulator at the run's last frame
  auto pass = [&](int32_t to) {
    if (to <= from) return;
    LanePasses<K, Late, Split>(additive, lanes, mix, late, from, to);
    from = to;
    if (to == n) lastAcc = lanes[0].phase.Carrier() - static_cast<uint32_t>(lanes[0].phase.step >> 32);
  };
  if (restart && n > 0) {
    pass(1);
    for (int k = 0; k < K; ++k) {
      const int modSlot = ((first + k) / 3) * 6 + ((first + k) % 3);
      lanes[k].phase.Restart(chip->slot[modSlot].restart, chip->slot[modSlot + 3].restart);
    }
  }
  for (int32_t e = 0; e < events.count;) {
    const int32_t at = events.e[e].at;
    pass(at);
    unsigned restarts[K] = {};
    bool any = false;
    for (; e < events.count && events.e[e].at == at; ++e) {
      const LaneEvent& ev = events.e[e];
      const int k = ev.channel - first;
      if (k < 0 || k >= K) continue;
      if (ev.restart) {
        restarts[k] |= ev.restart;
        any = true;
        continue;
      }
      Apply(ev, lanes[k]);
      additive = (additive & ~(1u << k)) | (static_cast<unsigned>(ev.additive) << k);
    }
    if (!any) continue;
    pass(at + 1);
    for (int k = 0; k < K; ++k)
      if (restarts[k]) lanes[k].phase.Restart(restarts[k] & 1, restarts[k] & 2);
  }
  pass(n);
  for (int k = 0; k < K; ++k) {
    const int modSlot = ((first + k) / 3) * 6 + ((first + k) % 3);
    chip->mod[first + k] = Modulator{lanes[k].older, lanes[k].last};
    chip->slot[modSlot].phase = lanes[k].phase.Modulator() & 0x7FFFF;
    chip->slot[modSlot + 3].phase = lanes[k].phase.Carrier() & 0x7FFFF;
  }
  if (Late && first == 6 && n > 0) {  // slot 15's share of the last frame, for a rhythm switch
    const Lane& a = lanes[0];
    const uint32_t modulation = a.additive ? 0 : static_cast<uint32_t>(a.last);
    chip->carry15 = Carrier(a.waveC, a.envM[3 * kBlock + n - 1], (lastAcc >> 9) + modulation);
  }
}

// The nine melodic channels over the run for the state alone: frames before the last two only move
// the lanes on (the feedback histories of the channels in chain frame by frame), the last two are
// rendered into mix and late as Channels does.
void StateChannels(Ym3812* chip, int32_t n, int32_t* mix, int32_t* late, Lane* lanes, const LaneEvents& events,
                   unsigned chain) {
  const int32_t heard = n > 2 ? n - 2 : 0;
  int32_t from = 0;
  uint32_t lastAcc = 0;  // channel 6's carrier accumulator at the run's last frame
  auto pass = [&](int32_t to) {
    if (to <= from) return;
    if (from < heard) {
      const int32_t end = to < heard ? to : heard;
      ChainPasses(chain, lanes, from, end);
      from = end;
      if (to == end) return;
    }
    for (int g = 0; g < 9; g += 3) {
      const unsigned additive = lanes[g].additive | (lanes[g + 1].additive << 1) | (lanes[g + 2].additive << 2);
      if (g < 6)
        LanePasses<kLanes, false, false>(additive, lanes + g, mix, mix, from, to);
      else
        LanePasses<kLanes, true, false>(additive, lanes + g, mix, late, from, to);
    }
    from = to;
    if (to == n) lastAcc = lanes[6].phase.Carrier() - static_cast<uint32_t>(lanes[6].phase.step >> 32);
  };
  auto restartAll = [&](const unsigned* restarts) {
    for (int c = 0; c < 9; ++c)
      if (restarts[c]) lanes[c].phase.Restart(restarts[c] & 1, restarts[c] & 2);
  };
  unsigned restarts[9] = {};
  bool any = false;
  for (int c = 0; c < 9; ++c) {
    const int mod = (c / 3) * 6 + c % 3;
    restarts[c] = chip->slot[mod].restart | (chip->slot[mod + 3].restart << 1);
    any |= restarts[c] != 0;
  }
  if (any && n > 0) {
    pass(1);
    restartAll(restarts);
  }
  for (int32_t e = 0; e < events.count;) {
    const int32_t at = events.e[e].at;
    pass(at);
    for (unsigned& r : restarts) r = 0;
    any = false;
    for (; e < events.count && events.e[e].at == at; ++e) {
      const LaneEvent& ev = events.e[e];
      if (ev.restart) {
        restarts[ev.channel] |= ev.restart;
        any = true;
        continue;
      }
      Apply(ev, lanes[ev.channel]);
    }
    if (!any) continue;
    pass(at + 1);
    restartAll(restarts);
  }
  pass(n);
  for (int c = 0; c < 9; ++c) {
    const int mod = (c / 3) * 6 + c % 3;
    chip->mod[c] = Modulator{lanes[c].older, lanes[c].last};
    chip->slot[mod].phase = lanes[c].phase.Modulator() & 0x7FFFF;
    chip->slot[mod + 3].phase = lanes[c].phase.Carrier() & 0x7FFFF;
  }
  if (n > 0) {  // slot 15's share of the last frame, for a rhythm switch
    const Lane& a = lanes[6];
    const uint32_t modulation = a.additive ? 0 : static_cast<uint32_t>(a.last);
    chip->carry15 = Carrier(a.waveC, a.envM[3 * kBlock + n - 1], (lastAcc >> 9) + modulation);
  }
}

// Rhythm mode's channels 6-8: bass drum on slots 12 and 15, hi-hat 13, tom-tom 14, snare 16, cymbal
// 17; every instrument is heard twice (slots 15-17 in the next output word). The feedback history
// of channels 7 and 8 holds still meanwhile.
void Rhythm(Ym3812* chip, int32_t n, int32_t* mix7, int32_t* mix8, int32_t* late6, int32_t* late7, int32_t* late8) {
  const uint16_t* wave[6];
  const uint16_t* env[6];
  Phase phase[6];
  for (int k = 0; k < 6; ++k) {
    wave[k] = kWaves.wave[chip->slot[12 + k].waveform];
    env[k] = chip->env[12 + k];
    phase[k] = StartPhase(chip->slot[12 + k]);
  }
  const uint8_t c6 = chip->regs[0xC6];
  const int32_t fb = (c6 >> 1) & 7;
  const int32_t fbShift = fb ? 9 - fb : 0, fbMask = fb ? 1023 : 0;
  const int32_t fmMask = (c6 & 1) ? 0 : -1;
  Modulator bd = chip->mod[6];
  uint32_t tc = chip->tcBits;
  int32_t last15 = chip->carry15;
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t e12 = env[0][i], e13 = env[1][i], e14 = env[2][i];
    const uint32_t e15 = env[3][i], e16 = env[4][i], e17 = env[5][i];
    uint32_t p[6];
    for (int k = 0; k < 6; ++k) p[k] = phase[k].Next();
    const int32_t o12 = Operator(wave[0], e12, p[0] + static_cast<uint32_t>(((bd.older + bd.last) >> fbShift) & fbMask));
    bd.older = bd.last;
    bd.last = o12;
    const int32_t o15 = Carrier(wave[3], e15, p[3] + static_cast<uint32_t>(o12 & fmMask));

    const uint32_t p13 = p[1] & 1023, p17 = p[5] & 1023;
    const uint32_t hh27 = ((p13 >> 2) ^ (p13 >> 7)) & 1, hh3 = (p13 >> 3) & 1, hh8 = (p13 >> 8) & 1;
    const uint32_t n13 = chip->noiseBits[i] & 1, n16 = chip->noiseBits[i] >> 1;
    const uint32_t xh = hh27 | (hh3 ^ (tc >> 1)) | ((tc ^ (tc >> 1)) & 1);  // slot 17's bits of the last frame
    const int32_t o13 = Operator(wave[1], e13, (xh << 9) | ((xh ^ n13) ? 0xD0 : 0x34));
    const int32_t o14 = Operator(wave[2], e14, p[2]);
    const int32_t o16 = Carrier(wave[4], e16, (hh8 << 9) | ((hh8 ^ n16) << 8));
    tc = ((p17 >> 3) & 1) | (((p17 >> 5) & 1) << 1);
    const uint32_t xt = hh27 | (hh3 ^ (tc >> 1)) | ((tc ^ (tc >> 1)) & 1);
    const int32_t o17 = Carrier(wave[5], e17, (xt << 9) | 0x100);

    mix7[i] += 2 * (o13 & MuteMask(e13));
    mix8[i] += 2 * (o14 & MuteMask(e14));
    last15 = o15;
    late6[i] += o15;
    late7[i] += o16;
    late8[i] += o17;
    if (i == 0)
      for (int k = 0; k < 6; ++k) Restart(chip->slot[12 + k], phase[k]);
  }
  chip->mod[6] = bd;
  for (int k = 0; k < 6; ++k) EndPhase(chip->slot[12 + k], phase[k]);
  chip->tcBits = static_cast<uint8_t>(tc);
  chip->carry15 = last15;
}

}  // namespace

// The output word: the sum clipped to 16 bits, then the low bits the DAC's floating point drops (bit
// length of v, or of -v-1, minus 9), so a positive overflow reads 32704.
void OutputStage(const int32_t* __restrict mix, int16_t* __restrict out, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    int32_t v = mix[i];
    v = v < -32768 ? -32768 : v;
    v = v > 32767 ? 32767 : v;
    // Bits 9-14 of v, or of -v-1, smeared down: as many ones as their bit length.
    int32_t low = (v ^ (v >> 31)) >> 9;
    low |= low >> 1;
    low |= low >> 2;
    low |= low >> 4;
    out[i] = static_cast<int16_t>(v & ~low);
  }
}

namespace {

// A timer's counter is loaded with its preset one frame after its overflow or (timer 1) its start:
// at the end of a run that load waits for the next frame's writes (BeginFrame).
void TimerLoad(Ym3812* chip, int t, bool lastFrame) {
  if (lastFrame) {
    chip->timer[t].load = 1;
    return;
  }
  chip->timer[t].counter = chip->regs[0x02 + t];
}

// Frame ends from .. from + n - 1. Timer 1 ticks at the end of every frame n = 3 mod 4, timer 2 of
// every n = 15 mod 16. Timer 1's start bit is latched at a frame's end, after that frame's tick: the
// tick counts by the bit as it was, and a start loads the preset. Timer 2 follows its bit at once.
void AdvanceTimers(Ym3812* chip, uint64_t from, int32_t n) {
  if (n <= 0) return;
  const uint64_t last = from + static_cast<uint64_t>(n) - 1;
  for (int t = 0; t < 2; ++t) {
    Timer& timer = chip->timer[t];
    const uint32_t period = t == 0 ? 4 : 16;
    const bool bit = (chip->regs[0x04] >> t) & 1;
    uint64_t m = from + ((period - 1 - (from & (period - 1))) & (period - 1));  // first tick
    if (t == 0 && timer.running != bit) {
      if (m == from && timer.running && ++timer.counter == 0) {
        if (!(chip->regs[0x04] & 0x40)) chip->status |= 0x40;
        TimerLoad(chip, 0, from == last);
      }
      timer.running = bit;
      if (bit) TimerLoad(chip, 0, from == last);
      if (m == from) m += period;
    }
    if (!timer.running) continue;
    const uint8_t flag = t == 0 ? 0x40 : 0x20;
    for (; m <= last; m += period) {
      if (++timer.counter != 0) continue;
      if (!(chip->regs[0x04] & flag)) chip->status |= flag;
      TimerLoad(chip, t, m == last);
    }
  }
}

// Frames until the end of the frame after which timer 1 loads (at least 1), in CSM mode (each load
// keys every slot on for the next frame); else a large number.
int32_t FramesToCsm(const Ym3812* chip) {
  const Timer& timer = chip->timer[0];
  if (!(chip->regs[0x08] & 0x80)) return 1 << 30;
  const bool bit = chip->regs[0x04] & 1;
  if (bit && !timer.running) return 1;
  if (!timer.running) return 1 << 30;
  const uint64_t n = chip->samples;
  const uint32_t first = static_cast<uint32_t>((3 - (n & 3)) & 3);
  const uint32_t ticks = 256u - timer.counter;
  if (!bit) return first == 0 && ticks == 1 ? 1 : 1 << 30;
  return static_cast<int32_t>(first + (ticks - 1) * 4 + 1);
}

inline int16_t Clip16(int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

// The channels one by one, for the taps: each channel's share of every output word of the run into
// chip->share, and their sums into chip->mix and chip->late as the mixed passes make them.
void ChannelShares(Ym3812* chip, int32_t n, bool rhythm, Lane* lanes, const LaneEvents& events) {
  for (int c = 0; c < 9; ++c)
    for (int32_t i = 0; i < n; ++i) chip->shareMix[c][i] = 0;
  for (int c = 0; c < 3; ++c)
    for (int32_t i = 0; i < n; ++i) chip->shareLate[c][i] = 0;
  Channels<kLanes, false, true>(chip, 0, n, chip->shareMix[0], chip->shareMix[0], lanes, events);
  Channels<kLanes, false, true>(chip, 3, n, chip->shareMix[3], chip->shareMix[3], lanes + 3, events);
  if (rhythm)
    Rhythm(chip, n, chip->shareMix[7], chip->shareMix[8], chip->shareLate[0], chip->shareLate[1], chip->shareLate[2]);
  else
    Channels<kLanes, true, true>(chip, 6, n, chip->shareMix[6], chip->shareLate[0], lanes + 6, events);
  const int32_t factor = rhythm ? 2 : 1;
  for (int32_t i = 0; i < n; ++i) {
    int32_t mix = 0, late = 0;
    for (int c = 0; c < 9; ++c) mix += chip->shareMix[c][i];
    for (int c = 0; c < 3; ++c) late += chip->shareLate[c][i];
    chip->mix[i] = mix;
    chip->late[i] = late;
  }
  for (int c = 0; c < 6; ++c)
    for (int32_t i = 0; i < n; ++i) chip->share[c][i] = Clip16(chip->shareMix[c][i]);
  for (int c = 6; c < 9; ++c) {
    const int32_t* late = chip->shareLate[c - 6];
    int32_t carry = chip->tapCarry[c - 6];
    for (int32_t i = 0; i < n; ++i) {
      const int32_t f = (c == 6 && i == 0) ? chip->factor15 : factor;
      chip->share[c][i] = Clip16(chip->shareMix[c][i] + f * carry);
      carry = late[i];
    }
    chip->tapCarry[c - 6] = carry;
  }
}

// What a slot's muted frames read: a carrier 0 (kMutedCarrier); a modulator that is heard (additive,
// or the hi-hat and tom-tom in rhythm mode) its value with the muted flag, one that is not without.
uint16_t MutedEnv(const Ym3812* chip, int slot, bool rhythm) {
  if (slot % 6 >= 3) return kMutedCarrier;
  if (rhythm && slot >= 12) return slot == 12 ? Env(511, 0) : Env(511, 1);
  return Additive(chip, (slot / 6) * 3 + slot % 3) ? Env(511, 1) : Env(511, 0);
}

// Writes 0x40-0x9F reach one slot's envelope only: a run goes on across them, and its slot's pass
// stores them at their frame.
bool EnvelopeOnly(uint8_t reg) { return reg >= 0x40 && reg < 0xA0; }

// Channel writes and the operator writes of 0x20-0x35 and 0xE0-0xF5 a run goes on across (at most
// kRunChannelWrites of them): those to a channel the lane passes play, not to rhythm mode's 6-8.
inline constexpr int32_t kRunChannelWrites = 64;
static_assert(kLaneEvents >= 12 * kRunChannelWrites + 12, "each write and late view makes at most 3 and 9 events");
bool InRunChannelWrite(uint8_t reg, bool rhythm) {
  if ((reg >= 0x20 && reg < 0x40) || reg >= 0xE0) {
    const int slot = SlotOfRegister(reg);
    return slot >= 0 && (!rhythm || slot < 12);
  }
  if (reg < 0xA0 || reg >= 0xD0 || reg == 0xBD) return false;
  const int channel = ChannelOfRegister(reg);
  return channel >= 0 && (!rhythm || channel < 6);
}

// Stable insertion sort of the run's lane events by frame.
void SortEvents(LaneEvents& events) {
  for (int32_t i = 1; i < events.count; ++i) {
    const LaneEvent e = events.e[i];
    int32_t j = i;
    for (; j > 0 && events.e[j - 1].at > e.at; --j) events.e[j] = events.e[j - 1];
    events.e[j] = e;
  }
}

// The channels whose modulator may feed back during the run (bit c for channel c): a feedback set in
// the registers the lanes read, or written by one of its first inRun queued writes.
unsigned FeedbackChannels(const Ym3812* chip, int32_t inRun) {
  unsigned chain = 0;
  for (int c = 0; c < 9; ++c)
    if ((chip->regs[0xC0 + c] | (c < 6 ? chip->lagged[0x20 + c] : 0)) & 0x0E) chain |= 1u << c;
  for (int32_t k = 0; k < inRun; ++k) {
    const PendingWrite& w = chip->queue[(chip->queueHead + k) % kQueueSize];
    const int c = w.reg >= 0xC0 && w.reg < 0xD0 && (w.value & 0x0E) ? ChannelOfRegister(w.reg) : -1;
    if (c >= 0) chain |= 1u << c;
  }
  return chain;
}

// Whether an operator or channel write inside a run would leave the registers as they are (a replay
// writes most of them again every tick): storing it then changes nothing. slot: SlotOfRegister(reg).
bool StoresNothing(const Ym3812* chip, uint8_t reg, uint8_t value, int slot) {
  if (slot >= 0 && reg >= 0xE0) return !(chip->regs[0x01] & 0x20) || chip->slot[slot].waveform == (value & 3);
  if (slot >= 0) return chip->regs[reg] == value;
  const int index = (reg & 0xF0) + ChannelOfRegister(reg);
  const bool late = (reg & 15) >= 9 && (reg & 15) <= 11;  // stored into the late view as well
  return chip->regs[index] == value && (!late || chip->lagged[index - 0xA0] == value);
}

// Frames [0, n) of the run; the first `inRun` queued writes are envelope writes due inside it. With
// State (melodic mode, no taps or voices) only the chip's state moves on: out is not written, and the
// operators run only where the state needs them (the feedback histories, and the last two frames).
template <bool State>
void RenderRun(Ym3812* chip, int16_t* out, int32_t n, int32_t inRun) {
  const uint64_t n0 = chip->samples;
  const int32_t carry15 = chip->carry15;
  const uint8_t bd = chip->regs[0xBD];
  const bool rhythm = bd & 0x20;
  bool tremolo = false;
  for (const Slot& s : chip->slot) tremolo |= s.am != 0;
  for (int32_t k = 0; k < inRun; ++k) {  // or a write inside the run turns it on
    const PendingWrite& w = chip->queue[(chip->queueHead + k) % kQueueSize];
    tremolo |= w.reg >= 0x20 && w.reg < 0x40 && (w.value & 0x80);
  }
  Clocks clocks = GlobalClocks(chip, n0, n, tremolo);
  if (rhythm) {
    // Switched on: the cymbal latch, open one slot late, holds slot 0's phase bits of this frame.
    if (chip->factor15 == 1) {
      const uint32_t p0 = chip->slot[0].phase >> 9;
      chip->tcBits = static_cast<uint8_t>(((p0 >> 3) & 1) | (((p0 >> 5) & 1) << 1));
    }
    chip->noise = NoiseRun(NoiseAt(chip, n0), n, chip->noiseBits);
    chip->noiseFrame = n0 + static_cast<uint64_t>(n);
  }
  const uint32_t v = static_cast<uint32_t>(n0 >> 10) & 7, dvb = (bd >> 6) & 1;
  // Every slot's envelope up to each write to it, the write stored, then on to the run's end (a write
  // reaches its own slot only, so the slots may take turns in the queue's order).
  uint16_t mutedEnv[18];
  int32_t from[18] = {};
  for (int slot = 0; slot < 18; ++slot) {
    chip->slot[slot].step = VibratoIncrement(chip->slot[slot], v, dvb);
    mutedEnv[slot] = MutedEnv(chip, slot, rhythm);
  }
  // Channel writes and the late view of channels 0-5 split only their channels' slots and lanes: the
  // lanes start as they are now, and each change is kept as an event at its frame.
  Lane lanes[9];
  const int lanesUsed = rhythm ? 6 : 9;
  for (int c = 0; c < lanesUsed; ++c) SetUpLane(chip, c, lanes[c]);
  LaneEvents& events = chip->events;
  events.count = 0;
  // With State a slot's frames before the last two are not heard, unless it is a feedback modulator.
  const unsigned chain = State ? FeedbackChannels(chip, inRun) : 0;
  const int32_t heard = State && n > 2 ? n - 2 : 0;
  auto envelope = [&](int slot, int32_t start, int32_t at) {
    Slot& s = chip->slot[slot];
    uint16_t* env = chip->env[slot];
    const bool feedback = slot % 6 < 3 && ((chain >> ((slot / 6) * 3 + slot % 3)) & 1);
    if (!State || feedback) return SlotRun<true>(s, clocks, chip->tremolo, start, at, mutedEnv[slot], env);
    const int32_t split = at < heard ? at : heard;
    const bool before = SlotRun<false>(s, clocks, chip->tremolo, start, split, mutedEnv[slot], env);
    return SlotRun<true>(s, clocks, chip->tremolo, start > split ? start : split, at, mutedEnv[slot], env) || before;
  };
  auto runTo = [&](int slot, int32_t at) {
    const int32_t start = from[slot];
    if (envelope(slot, start, at) && start > 0)
      events.e[events.count++] = LaneEvent{start, static_cast<uint8_t>((slot / 6) * 3 + slot % 3),
                                           static_cast<uint8_t>(slot % 6 >= 3 ? 2 : 1), false, 0, 0, 0, 0, 0};
    from[slot] = at;
  };
  auto changed = [&](int c, int32_t at) {  // after a store: the channel's steps, muted frames and lane
    const int mod = (c / 3) * 6 + c % 3;
    for (const int slot : {mod, mod + 3}) {
      chip->slot[slot].step = VibratoIncrement(chip->slot[slot], v, dvb);
      mutedEnv[slot] = MutedEnv(chip, slot, rhythm);
    }
    Lane a;
    SetUpLane(chip, c, a);
    events.e[events.count++] = LaneEvent{at, static_cast<uint8_t>(c), 0, a.additive, a.fbShift, a.fbMask, a.phase.step,
                                         chip->slot[mod].waveform, chip->slot[mod + 3].waveform};
  };
  auto catchUp = [&](int32_t at) {  // the late view of channels 0-5 (BeginFrame's, inside the run)
    for (int slot = 0; slot < 3; ++slot) runTo(slot, at);
    uint8_t old[0x30];
    for (int i = 0; i < 0x30; ++i) old[i] = chip->lagged[i];
    CatchUpLateView(chip);
    for (int c = 0; c < 6; ++c) {
      const bool moved = old[c] != chip->lagged[c] || old[0x10 + c] != chip->lagged[0x10 + c];
      if (c < 3 && moved) {  // the modulator's frequency and key
        UpdateSlot(chip, c);
        UpdateKey(chip, c);
      }
      if ((c < 3 && moved) || old[0x20 + c] != chip->lagged[0x20 + c]) changed(c, at);
    }
  };
  int32_t lagAt = chip->lagDue ? 1 : n + 1;
  chip->lagDue = 0;
  for (int32_t k = 0; k < inRun; ++k) {
    const PendingWrite& w = chip->queue[(chip->queueHead + k) % kQueueSize];
    const int32_t at = static_cast<int32_t>(w.at - n0);
    if (lagAt <= at) {
      catchUp(lagAt);
      lagAt = n + 1;
    }
    const int slot = SlotOfRegister(w.reg);
    if (StoresNothing(chip, w.reg, w.value, slot)) continue;
    if (slot >= 0) {
      runTo(slot, at);
      StoreRegister(chip, w.reg, w.value);
      if (!EnvelopeOnly(w.reg)) changed((slot / 6) * 3 + slot % 3, at);
      continue;
    }
    const int c = ChannelOfRegister(w.reg);
    const int mod = (c / 3) * 6 + c % 3;
    runTo(mod, at);
    runTo(mod + 3, at);
    StoreRegister(chip, w.reg, w.value);
    changed(c, at);
    if (chip->lagDue) {
      chip->lagDue = 0;
      lagAt = at + 1;
    }
  }
  if (lagAt < n) catchUp(lagAt);
  chip->lagDue = lagAt == n;
  for (int slot = 0; slot < 18; ++slot) runTo(slot, n);
  SortEvents(events);
  chip->queueHead = (chip->queueHead + inRun) % kQueueSize;
  chip->queueCount -= inRun;
  if constexpr (State) {
    int32_t* mix = chip->mix;
    int32_t* late = chip->late;
    for (int32_t i = heard; i < n; ++i) mix[i] = late[i] = 0;
    StateChannels(chip, n, mix, late, lanes, events, chain);
    if (n > 0) chip->carry = late[n - 1];
    chip->factor15 = 1;
    return;
  } else if (chip->taps || chip->voices) {
    ChannelShares(chip, n, rhythm, lanes, events);
  } else {
    int32_t* mix = chip->mix;
    int32_t* late = chip->late;
    for (int32_t i = 0; i < n; ++i) mix[i] = 0;
    for (int32_t i = 0; i < n; ++i) late[i] = 0;
    Channels<kLanes, false>(chip, 0, n, mix, mix, lanes, events);
    Channels<kLanes, false>(chip, 3, n, mix, mix, lanes + 3, events);
    if (rhythm)
      Rhythm(chip, n, mix, mix, late, late, late);
    else
      Channels<kLanes, true>(chip, 6, n, mix, late, lanes + 6, events);
  }
  // Slots 15-17 reach the output word one frame late, routed (doubled in rhythm mode) as it is made.
  const int32_t factor = rhythm ? 2 : 1;
  if (n > 0) {
    chip->mix[0] += (chip->factor15 - factor) * carry15 + factor * chip->carry;
    for (int32_t i = 1; i < n; ++i) chip->mix[i] += factor * chip->late[i - 1];
    chip->carry = chip->late[n - 1];
  }
  chip->factor15 = factor;
  if (chip->voices)
    MixVoices(chip, out, n, rhythm);
  else
    OutputStage(chip->mix, out, n);
}

// The run's shares: straight into the taps at the native rate (from index done of the render call),
// else into the ring the resampled output picks from.
void StoreShares(Ym3812* chip, int32_t done, int32_t n) {
  for (int c = 0; c < 9; ++c) {
    if (!chip->taps[c]) continue;
    if (!chip->resampled) {
      for (int32_t i = 0; i < n; ++i) chip->taps[c][done + i] = chip->share[c][i];
      continue;
    }
    for (int32_t i = 0; i < n; ++i)
      chip->tapRing[c][(chip->samples + static_cast<uint64_t>(i)) & (kTapRing - 1)] = chip->share[c][i];
  }
}

template <bool State>
void Generate(Ym3812* chip, int16_t* out, int32_t count) {
  int32_t done = 0;
  while (count > 0) {
    BeginFrame(chip);
    int32_t n = count < kBlock ? count : kBlock;
    const int32_t toVibratoStep = 1024 - static_cast<int32_t>(chip->samples & 1023);
    if (n > toVibratoStep) n = toVibratoStep;
    const int32_t toCsm = FramesToCsm(chip);
    if (n > toCsm) n = toCsm;
    bool csm = false;
    for (const Slot& s : chip->slot) csm |= (s.key & KeyCsm) != 0;
    if (csm) n = 1;  // the CSM key lasts one frame
    const bool rhythm = chip->regs[0xBD] & 0x20;
    int32_t inRun = 0, channelWrites = 0;
    for (; inRun < chip->queueCount; ++inRun) {
      const PendingWrite& w = chip->queue[(chip->queueHead + inRun) % kQueueSize];
      const uint64_t due = w.at - chip->samples;
      if (due >= static_cast<uint64_t>(n)) break;
      if (EnvelopeOnly(w.reg) && SlotOfRegister(w.reg) >= 0) continue;
      if (InRunChannelWrite(w.reg, rhythm) && channelWrites < kRunChannelWrites) {
        ++channelWrites;
        continue;
      }
      n = static_cast<int32_t>(due);
      break;
    }
    if (State && !rhythm && !chip->taps && !chip->voices)
      RenderRun<true>(chip, out, n, inRun);
    else
      RenderRun<false>(chip, out, n, inRun);
    if (chip->taps) StoreShares(chip, done, n);
    if (chip->voices) StoreVoices(chip, done, n);
    if (csm) {
      for (Slot& s : chip->slot) s.key &= ~KeyCsm;
    }
    AdvanceTimers(chip, chip->samples, n);
    chip->samples += static_cast<uint64_t>(n);
    out += n;
    done += n;
    count -= n;
  }
}

}  // namespace

void GenerateNative(Ym3812* chip, int16_t* out, int32_t count) { Generate<false>(chip, out, count); }
void GenerateState(Ym3812* chip, int16_t* out, int32_t count) { Generate<true>(chip, out, count); }

}  // namespace pellidor::opl
