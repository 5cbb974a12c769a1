// Windowed-sinc polyphase resampler in fixed point. The filter is designed with integer arithmetic
// (a fixed-point sine), so its coefficients are the same on every build.
#include "opl/resampler.h"

#include "song/hooks.h"

namespace pellidor::opl {
namespace {

constexpr int32_t kPhases = 512;
constexpr int32_t kLowerRateTaps = 168;  // filter length in samples of the lower rate
constexpr int kQ = 30;                   // fixed-point fraction bits of the design and coefficients
constexpr int64_t kOne = int64_t{1} << kQ;
constexpr int64_t kPi = 3373259426;      // pi in Q30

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

int64_t CosHalfTurns(int64_t x) { return SinHalfTurns(x + (int64_t{1} << 31)); }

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

// Filter value at t = m / P input samples: 2fc sinc(2 fc t) w(t), with 2fc = cutoff2 (Q32 of the
// input rate) and a Blackman-Nuttall window over |t| <= taps / 2. Result in Q30.
int64_t Kernel(int64_t m, int64_t cutoff2, int32_t taps) {
  const int64_t absM = m < 0 ? -m : m;
  // x = 2 fc t in Q32 half-turns of sin(pi x).
  const int64_t x = MulDivQ32(cutoff2 >> 8, absM, int64_t{kPhases} << 24);
  int64_t sinc = kOne;
  if (x != 0) {
    const int64_t s = SinHalfTurns(x);
    const int64_t pix = (x >> 2) * (kPi >> 8) >> 22;  // pi x in Q30
    sinc = s * kOne / pix;
  }
  // Window phase 2 t / taps in Q32 half-turns; cos 2u and cos 3u from cos u.
  const int64_t u = MulDivQ32(2, absM, int64_t{taps} * kPhases);
  const int64_t c1 = CosHalfTurns(u);
  const int64_t c2 = 2 * MulQ(c1, c1) - kOne;
  const int64_t c3 = MulQ(4 * MulQ(c1, c1) - 3 * kOne, c1);
  constexpr int64_t a0 = 390393092, a1 = 525250341, a2 = 146672596, a3 = 11425794;  // Q30
  const int64_t w = a0 + MulQ(a1, c1) + MulQ(a2, c2) + MulQ(a3, c3);
  const int64_t gain = cutoff2 >> 2;  // Q30
  return MulQ(MulQ(gain, sinc), w);
}

}  // namespace

int ResamplerInit(Resampler* r, int64_t inRateNum, int64_t inRateDen, int32_t outRate) {
  *r = Resampler{};
  // Ratio of the lower rate to the input rate, in Q32.
  const int64_t outScaled = int64_t{outRate} * inRateDen;
  const int64_t ratio = outScaled >= inRateNum ? (int64_t{1} << 32) : MulDivQ32(outScaled, 1, inRateNum);
  int32_t taps = static_cast<int32_t>((int64_t{kLowerRateTaps} << 32) / ratio);
  taps = (taps + 1) & ~1;
  r->taps = taps;
  r->phases = kPhases;
  r->step = static_cast<uint32_t>(inRateNum);
  r->den = static_cast<uint32_t>(outScaled);
  const int64_t coeffCount = int64_t{kPhases + 1} * taps;
  r->coeffs = static_cast<int32_t*>(MemAllocate(static_cast<int32_t>(coeffCount * 4)));
  r->buffer = static_cast<int16_t*>(MemAllocate(static_cast<int32_t>((taps + kResamplerChunk) * 2)));
  if (!r->coeffs || !r->buffer) {
    ResamplerFree(r);
    return -1;
  }
  const int64_t cutoff2 = ratio * 95 / 100;  // 2 fc = 0.95 x ratio, in Q32
  // Set p, tap j holds h(m / P) with m = (N/2 - 1 - j) P + p; h is even, so negative m reuse m >= 0.
  const int32_t half = taps / 2;
  for (int32_t p = 0; p <= kPhases; ++p)
    for (int32_t j = 0; j < taps; ++j) {
      const int64_t m = int64_t{half - 1 - j} * kPhases + p;
      if (m >= 0) r->coeffs[int64_t{p} * taps + j] = static_cast<int32_t>(Kernel(m, cutoff2, taps));
    }
  for (int32_t p = 0; p <= kPhases; ++p)
    for (int32_t j = 0; j < taps; ++j) {
      const int64_t m = int64_t{half - 1 - j} * kPhases + p;
      if (m >= 0) continue;
      const int64_t mirror = -m;
      int32_t q = static_cast<int32_t>(mirror % kPhases);
      if (q == 0) q = kPhases;  // sets 0..P-1 hold m up to (N/2 - 1) P + P - 1, set P the rest
      const int32_t k = half - 1 - static_cast<int32_t>((mirror - q) / kPhases);
      r->coeffs[int64_t{p} * taps + j] = r->coeffs[int64_t{q} * taps + k];
    }
  for (int32_t p = 0; p <= kPhases; ++p) {
    int32_t* c = r->coeffs + int64_t{p} * taps;
    int64_t sum = 0;
    int32_t peak = 0;
    for (int32_t j = 0; j < taps; ++j) {
      sum += c[j];
      if (c[j] > c[peak]) peak = j;
    }
    c[peak] += static_cast<int32_t>(kOne - sum);  // unit gain at DC for every phase
  }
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

int32_t ResamplerPlan(const Resampler* r, int32_t maxOut, int32_t* inputNeeded) {
  int32_t need = 0, outputs = 0, pending = r->pending;
  uint32_t frac = r->frac;
  while (outputs < maxOut && need + pending <= kResamplerChunk) {
    need += pending;
    ++outputs;
    const uint32_t next = frac + r->step;
    pending = static_cast<int32_t>(next / r->den);
    frac = next % r->den;
  }
  *inputNeeded = need;
  return outputs;
}

int16_t* ResamplerInputSlot(Resampler* r) { return r->buffer + r->filled; }

namespace {

// y0 = sum of w[j] c0[j], y1 = sum of w[j] c1[j]: exact integer sums, so any vector width gives the
// same result; on x86-64 Linux a wider-vector clone is picked at run time.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void DotProducts(const int16_t* w, const int32_t* c0, const int32_t* c1, int32_t taps, int64_t* y0, int64_t* y1) {
  int64_t a = 0, b = 0;
  for (int32_t j = 0; j < taps; ++j) {
    a += int64_t{w[j]} * c0[j];
    b += int64_t{w[j]} * c1[j];
  }
  *y0 = a;
  *y1 = b;
}

// Makes outCount outputs; store(k, y) receives output k as a Q30 value.
template <typename Store>
void Run(Resampler* r, int32_t inputCount, int32_t outCount, Store store) {
  const int32_t taps = r->taps;
  int32_t end = r->filled;  // the window of the last output ended here
  r->filled += inputCount;
  for (int32_t k = 0; k < outCount; ++k) {
    end += r->pending;
    const int16_t* w = r->buffer + end - taps;
    const uint64_t position = static_cast<uint64_t>(r->frac) * kPhases;
    const int32_t p = static_cast<int32_t>(position / r->den);
    const int64_t mu = static_cast<int64_t>(((position % r->den) << 16) / r->den);
    const int32_t* c0 = r->coeffs + int64_t{p} * taps;
    const int32_t* c1 = c0 + taps;
    int64_t y0 = 0, y1 = 0;
    DotProducts(w, c0, c1, taps, &y0, &y1);
    const int64_t d = y1 - y0;
    store(k, y0 + (d >> 16) * mu + (((d & 0xFFFF) * mu) >> 16));
    const uint32_t next = r->frac + r->step;
    r->pending = static_cast<int32_t>(next / r->den);
    r->frac = next % r->den;
  }
  // Keep the window of the last output (and any samples after it) as history.
  const int32_t start = end - taps;
  const int32_t tail = r->filled - start;
  for (int32_t i = 0; i < tail; ++i) r->buffer[i] = r->buffer[start + i];
  r->filled = tail;
}

}  // namespace

void ResamplerRun(Resampler* r, int32_t inputCount, int16_t* out, int32_t outCount) {
  Run(r, inputCount, outCount, [out](int32_t k, int64_t y) {
    const int64_t v = (y + (int64_t{1} << (kQ - 1))) >> kQ;
    out[k] = static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
  });
}

void ResamplerRunFine(Resampler* r, int32_t inputCount, int32_t* out, int32_t outCount) {
  Run(r, inputCount, outCount, [out](int32_t k, int64_t y) { out[k] = static_cast<int32_t>(y >> (kQ - 8)); });
}

}  // namespace pellidor::opl
