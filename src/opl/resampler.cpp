// Windowed-sinc polyphase resampler in fixed point. The filter is designed with integer arithmetic
// (a fixed-point sine and Bessel function), so its coefficients are the same on every build.
#include "opl/resampler.h"

#include "base/hooks.h"

namespace pellidor::opl {
namespace {

constexpr int kPhaseBits = 8;
constexpr int32_t kPhases = 1 << kPhaseBits;  // tabled phases per input sample
constexpr int kMuBits = 16;                   // position between two tabled phases
// Filter length in samples of the lower rate, before rounding up to whole blocks of 16 input samples
// (44100 Hz gets 144 taps, 96000 Hz 128). With beta 10 the stopband is at least 96.5 dB down, about
// 100 dB where the rounding lengthens the filter.
constexpr int32_t kLowerRateTaps = 127;
constexpr int64_t kBetaSquaredQuarter = int64_t{25} << 20;  // (beta / 2)^2 of the Kaiser window, Q20
constexpr int kQ = 30;                                      // fraction bits of the design
constexpr int64_t kOne = int64_t{1} << kQ;
constexpr int64_t kPi = 3373259426;  // pi in Q30
// Table coefficients are Q21, split as high * 2^7 + low with low in -64..63; high parts and slopes
// (phase p + 1 minus phase p) stay below 2^14 and their sums of magnitudes over a phase below 0.75 x
// 2^16, and N < 1024, so every sum of products with 16-bit samples fits 32 bits.
constexpr int kCoeffQ = 21;
constexpr int kLowBits = 7;

int64_t MulQ(int64_t a, int64_t b) { return (a * b) >> kQ; }  // |a|, |b| < 2^32

// sin(pi * x) for x in Q32 half-turns (any value), result in Q30.
int64_t SinHalfTurns(int64_t x) {
  constexpr int64_t kTwo = int64_t{1} << 33;
  x %= kTwo;
  if (x < 0) x += kTwo;
  int64_t sign = 1;
  if (x >= (int64_t{1} << 32)) {
    x -= int64_t{1} << 32;
    sign = -1;
  }
  if (x > (int64_t{1} << 31)) x = (int64_t{1} << 32) - x;  // sin(pi - a) = sin(a)
  const int64_t angle = (x >> 2) * kPi >> 30;              // Q30 radians, at most pi/2
  const int64_t angle2 = MulQ(angle, angle);
  int64_t term = angle, sum = angle;
  for (int k = 1; k < 9; ++k) {  // the next term is below 2^-36
    term = -MulQ(term, angle2) / ((2 * k) * (2 * k + 1));
    sum += term;
  }
  return sign * sum;
}

// (a * b) / c for non-negative a, b, c with a * b < 2^63 and c < 2^47, rounded down, in Q32 of the
// quotient: floor(a * b * 2^32 / c).
int64_t MulDivQ32(int64_t a, int64_t b, int64_t c) {
  const int64_t product = a * b;
  int64_t q = product / c, r = product % c;
  int64_t result = q << 32;
  r <<= 16;
  result += (r / c) << 16;
  r = (r % c) << 16;
  result += r / c;
  return result;
}

// I0(2 sqrt(z)) = sum of z^k / (k!)^2 for z in Q20 up to 25, result in Q24.
int64_t BesselI0(int64_t z) {
  int64_t term = int64_t{1} << 24, sum = term;
  for (int64_t k = 1; term > 0; ++k) {
    term = (term * z >> 20) / (k * k);
    sum += term;
  }
  return sum;
}

// Filter value at t = m / P input samples, m >= 0: 2fc sinc(2 fc t) w(2t / N), with 2fc = cutoff2
// (Q32 of the input rate) and the Kaiser window w(u) = I0(beta sqrt(1 - u^2)) / I0(beta), whose
// denominator is i0Beta. Result in Q30.
int64_t Kernel(int64_t m, int64_t cutoff2, int32_t taps, int64_t i0Beta) {
  // x = 2 fc t in Q32 half-turns of sin(pi x).
  const int64_t x = MulDivQ32(cutoff2 >> 8, m, int64_t{kPhases} << 24);
  int64_t sinc = kOne;
  if (x != 0) {
    const int64_t s = SinHalfTurns(x);
    const int64_t pix = (x >> 2) * (kPi >> 8) >> 22;  // pi x in Q30
    sinc = s * kOne / pix;
  }
  const int64_t span = int64_t{taps} * kPhases;
  const int64_t u2 = MulDivQ32(2 * m, 2 * m, span * span);  // u^2 in Q32
  const int64_t z = ((int64_t{1} << 32) - u2) * kBetaSquaredQuarter >> 32;
  const int64_t w = MulDivQ32(BesselI0(z), 1, i0Beta) >> 2;
  const int64_t gain = cutoff2 >> 2;  // Q30
  return MulQ(MulQ(gain, sinc), w);
}

// Phase p's coefficients in Q21, normalised to unit gain at DC: tap j holds h(N/2 - 1 - j + p/P),
// taken from proto[|m|] = h(m / P).
void DesignRow(const int32_t* proto, int32_t taps, int32_t p, int32_t* row) {
  int32_t sum = 0, peak = 0;
  for (int32_t j = 0; j < taps; ++j) {
    const int32_t m = (taps / 2 - 1 - j) * kPhases + p;
    row[j] = (proto[m < 0 ? -m : m] + (1 << (kQ - kCoeffQ - 1))) >> (kQ - kCoeffQ);
    sum += row[j];
    if (row[j] > row[peak]) peak = j;
  }
  row[peak] += (1 << kCoeffQ) - sum;
}

}  // namespace

int ResamplerInit(Resampler* r, int64_t inRateNum, int64_t inRateDen, int32_t outRate) {
  *r = Resampler{};
  // Ratio of the lower rate to the input rate, in Q32.
  const int64_t outScaled = int64_t{outRate} * inRateDen;
  const int64_t ratio = outScaled >= inRateNum ? (int64_t{1} << 32) : MulDivQ32(outScaled, 1, inRateNum);
  const int32_t taps = (static_cast<int32_t>((int64_t{kLowerRateTaps} << 32) / ratio) + 15) & ~15;
  const int32_t half = taps / 2;
  r->taps = taps;
  r->den = static_cast<uint32_t>(outScaled);
  r->stepWhole = static_cast<uint32_t>(inRateNum / outScaled);
  r->stepFrac = static_cast<uint32_t>(inRateNum % outScaled);
  r->phaseScale = (uint64_t{1} << 56) / r->den;
  r->coeffs = static_cast<int16_t*>(MemAllocate(kPhases * 3 * taps * 2));
  r->buffer = static_cast<int16_t*>(MemAllocate((taps + kResamplerChunk) * 2));
  // Scratch: h(m / P) for m = 0..N/2 P, then two rows of Q21 coefficients.
  auto* proto = static_cast<int32_t*>(MemAllocate((half * kPhases + 1 + 2 * taps) * 4));
  if (!r->coeffs || !r->buffer || !proto) {
    if (proto) MemFree(proto);
    ResamplerFree(r);
    return -1;
  }
  const int64_t cutoff2 = ratio * 95 / 100;  // 2 fc = 0.95 x ratio, in Q32
  const int64_t i0Beta = BesselI0(kBetaSquaredQuarter);
  for (int32_t m = 0; m <= half * kPhases; ++m) proto[m] = static_cast<int32_t>(Kernel(m, cutoff2, taps, i0Beta));
  // Phase p's block: N high parts, N low parts, then N slopes (phase p + 1 minus phase p).
  int32_t* row = proto + half * kPhases + 1;
  int32_t* next = row + taps;
  DesignRow(proto, taps, 0, row);
  for (int32_t p = 0; p < kPhases; ++p) {
    DesignRow(proto, taps, p + 1, next);
    int16_t* c = r->coeffs + p * 3 * taps;
    for (int32_t j = 0; j < taps; ++j) {
      const int32_t high = (row[j] + (1 << (kLowBits - 1))) >> kLowBits;
      c[j] = static_cast<int16_t>(high);
      c[taps + j] = static_cast<int16_t>(row[j] - high * (1 << kLowBits));
      c[2 * taps + j] = static_cast<int16_t>(next[j] - row[j]);
    }
    int32_t* t = row;
    row = next;
    next = t;
  }
  MemFree(proto);
  ResamplerReset(r);
  return 0;
}

void ResamplerFree(Resampler* r) {
  if (r->coeffs) MemFree(r->coeffs);
  if (r->buffer) MemFree(r->buffer);
  r->coeffs = nullptr;
  r->buffer = nullptr;
}

void ResamplerReset(Resampler* r) {
  for (int32_t i = 0; i < r->taps; ++i) r->buffer[i] = 0;
  r->filled = r->taps;
  r->frac = 0;
  r->pending = 1;
}

namespace {

// Moves the position on by one output: returns the input samples to take in before the next one.
int32_t Advance(const Resampler* r, uint32_t* frac) {
  *frac += r->stepFrac;
  if (*frac < r->den) return static_cast<int32_t>(r->stepWhole);
  *frac -= r->den;
  return static_cast<int32_t>(r->stepWhole) + 1;
}

// The carries of k advances from frac.
int64_t Carries(const Resampler* r, uint32_t frac, int64_t k) {
  return (frac + k * static_cast<int64_t>(r->stepFrac)) / r->den;
}

// The input samples taken in before output j (from 1) can be made: the pending ones, then j - 1 steps.
int64_t InputBefore(const Resampler* r, int64_t j) {
  return r->pending + (j - 1) * static_cast<int64_t>(r->stepWhole) + Carries(r, r->frac, j - 1);
}

}  // namespace

int32_t ResamplerPlan(const Resampler* r, int32_t maxOut, int32_t* inputNeeded) {
  return ResamplerPlanFrom(r, kResamplerChunk, maxOut, inputNeeded);
}

int32_t ResamplerPlanFrom(const Resampler* r, int32_t inputAvailable, int32_t maxOut, int32_t* inputNeeded) {
  const int32_t limit = inputAvailable < kResamplerChunk ? inputAvailable : kResamplerChunk;
  *inputNeeded = 0;
  if (maxOut <= 0 || r->pending > limit) return 0;
  // The most outputs whose input fits: from the mean step (in 1/den input samples), then exactly.
  const int64_t step = static_cast<int64_t>(r->stepWhole) * r->den + r->stepFrac;
  int64_t outputs = 1 + (limit - r->pending) * static_cast<int64_t>(r->den) / step;
  if (outputs > maxOut) outputs = maxOut;
  while (outputs < maxOut && InputBefore(r, outputs + 1) <= limit) ++outputs;
  while (outputs > 1 && InputBefore(r, outputs) > limit) --outputs;
  *inputNeeded = static_cast<int32_t>(InputBefore(r, outputs));
  return static_cast<int32_t>(outputs);
}

int16_t* ResamplerInputSlot(Resampler* r) { return r->buffer + r->filled; }

namespace {

// The window's dot products with a phase's three rows. Exact integer sums, so any vector width gives
// the same result. taps is a multiple of 16; saying so spares the vectorised loop a remainder.
inline void DotProducts(const int16_t* w, const int16_t* c, int32_t taps, int32_t* sums) {
  const int16_t* high = c;
  const int16_t* low = c + taps;
  const int16_t* slope = c + 2 * taps;
  int32_t h = 0, l = 0, s = 0;
  for (int32_t j = 0; j < (taps & ~15); ++j) {
    h += w[j] * high[j];
    l += w[j] * low[j];
    s += w[j] * slope[j];
  }
  sums[0] = h;
  sums[1] = l;
  sums[2] = s;
}

// Makes outCount outputs: rounded samples into out, or when out is null, unrounded ones in 1/256
// units into fine. On x86-64 Linux a wider-vector clone is picked at run time (not under
// ThreadSanitizer, whose runtime starts after the clone's resolver runs).
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx2", "default")))
#endif
void Run(Resampler* r, int32_t inputCount, int32_t outCount, int16_t* out, int32_t* fine) {
  const int32_t taps = r->taps;
  uint32_t frac = r->frac;
  int32_t end = r->filled;  // the window of the last output ended here
  int32_t pending = r->pending;
  if (!out && !fine && outCount > 0) {  // skipped: the position moves on at once, no output is made
    const int64_t before = Carries(r, frac, outCount - 1), all = Carries(r, frac, outCount);
    end = static_cast<int32_t>(end + InputBefore(r, outCount));
    pending = static_cast<int32_t>(r->stepWhole + (all - before));
    frac = static_cast<uint32_t>((frac + outCount * static_cast<int64_t>(r->stepFrac)) % r->den);
    outCount = 0;
  }
  for (int32_t k = 0; k < outCount; ++k) {
    end += pending;
    const uint32_t position = static_cast<uint32_t>(frac * r->phaseScale >> 32);
    const int32_t p = static_cast<int32_t>(position >> kMuBits);
    const int64_t mu = position & ((1u << kMuBits) - 1);
    int32_t sums[3];
    DotProducts(r->buffer + end - taps, r->coeffs + p * 3 * taps, taps, sums);
    const int64_t y = int64_t{sums[0]} * (1 << kLowBits) + sums[1] + (sums[2] * mu >> kMuBits);  // Q21
    if (out) {
      const int64_t v = (y + (int64_t{1} << (kCoeffQ - 1))) >> kCoeffQ;
      out[k] = static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
    } else {
      fine[k] = static_cast<int32_t>(y >> (kCoeffQ - 8));
    }
    pending = Advance(r, &frac);
  }
  r->frac = frac;
  r->pending = pending;
  // Keep the window of the last output (and any samples after it) as history.
  const int32_t start = end - taps;
  const int32_t tail = r->filled + inputCount - start;
  for (int32_t i = 0; i < tail; ++i) r->buffer[i] = r->buffer[start + i];
  r->filled = tail;
}

}  // namespace

void ResamplerRun(Resampler* r, int32_t inputCount, int16_t* out, int32_t outCount) {
  Run(r, inputCount, outCount, out, nullptr);
}

void ResamplerRunFine(Resampler* r, int32_t inputCount, int32_t* out, int32_t outCount) {
  Run(r, inputCount, outCount, nullptr, out);
}

void ResamplerSkip(Resampler* r, int32_t inputCount, int32_t outCount) {
  Run(r, inputCount, outCount, nullptr, nullptr);
}

}  // namespace pellidor::opl
