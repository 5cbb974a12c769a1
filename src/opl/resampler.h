// Band-limited fixed-point resampler: a linear-phase windowed-sinc polyphase FIR (Blackman-Nuttall
// window) whose 512 phases are interpolated linearly. Cutoff 0.475 x the lower of the two rates, so
// the passband reaches 0.45 x and the stopband starts at 0.5 x that rate. Coefficients are computed
// with integer arithmetic only, so every build gives the same samples.
#pragma once
#include <cstdint>

namespace pellidor::opl {

// New input samples the resampler takes in one go (the chip renders this many at most per step).
inline constexpr int32_t kResamplerChunk = 512;

struct Resampler {
  int32_t taps;        // N, even: the filter length in input samples
  int32_t phases;      // P: coefficient sets per input sample (P + 1 are stored)
  int32_t* coeffs;     // (P + 1) x N, Q30, set p holds h(N/2 - 1 - j + p/P) for j = 0..N-1
  int16_t* buffer;     // N samples of history, then up to kResamplerChunk new samples
  int32_t filled;      // samples in buffer
  uint32_t step;       // input samples per output = step / den
  uint32_t den;
  uint32_t frac;       // position of the next output between two input samples, in 1/den
  int32_t pending;     // input samples still to take in before the next output
};

// Sets up conversion from inRateNum / inRateDen Hz to outRate Hz (memory through MemAllocate).
// Returns 0, or -1 when memory is short.
int ResamplerInit(Resampler* r, int64_t inRateNum, int64_t inRateDen, int32_t outRate);
void ResamplerFree(Resampler* r);
// Silence before the first sample, first output at input time 0 (delayed by N/2 input samples).
void ResamplerReset(Resampler* r);

// How many of the next outputs (at most maxOut) can be made from at most kResamplerChunk new input
// samples; *inputNeeded receives that input count.
int32_t ResamplerPlan(const Resampler* r, int32_t maxOut, int32_t* inputNeeded);
// The buffer position where the planned input samples go (inputNeeded of them).
int16_t* ResamplerInputSlot(Resampler* r);
// Takes in inputCount samples written at the input slot and makes outCount outputs (as planned).
void ResamplerRun(Resampler* r, int32_t inputCount, int16_t* out, int32_t outCount);
// The same, the outputs unrounded in 1/256 units (for measuring the filter below 16-bit resolution).
void ResamplerRunFine(Resampler* r, int32_t inputCount, int32_t* out, int32_t outCount);

}  // namespace pellidor::opl
