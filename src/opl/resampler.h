// Band-limited fixed-point resampler: a linear-phase Kaiser-windowed sinc (beta 10, 127 taps at the
// lower of the two rates, rounded up to whole blocks of 16 input samples) tabled at 256 phases per
// input sample. An output is the dot product of its input window with the tabled phase just before
// its position, plus the dot product with that phase's slope towards the next one, scaled by the
// distance. Cutoff 0.475 x the lower rate, so the passband reaches 0.45 x and the stopband starts at
// 0.5 x that rate. The table comes from integer arithmetic and the sums are exact, so every build and
// every vector width gives the same samples.
#pragma once
#include <cstdint>

namespace pellidor::opl {

// New input samples the resampler takes in one go (the chip renders this many at most per step).
inline constexpr int32_t kResamplerChunk = 512;

struct Resampler {
  int32_t taps;          // N, a multiple of 16: the filter length in input samples
  int16_t* coeffs;       // 256 phases x 3 rows of N (high part, low part, slope), layout in the .cpp
  int16_t* buffer;       // N samples of history, then up to kResamplerChunk new samples
  int32_t filled;        // samples in buffer
  uint32_t den;          // input samples per output = stepWhole + stepFrac / den
  uint32_t stepWhole;
  uint32_t stepFrac;
  uint64_t phaseScale;   // frac * phaseScale >> 32: the output's position in 1/2^24 input samples
  uint32_t frac;         // position of the next output between two input samples, in 1/den
  int32_t pending;       // input samples still to take in before the next output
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
// The same from at most inputAvailable new input samples (and at most kResamplerChunk).
int32_t ResamplerPlanFrom(const Resampler* r, int32_t inputAvailable, int32_t maxOut, int32_t* inputNeeded);
// The buffer position where the planned input samples go (inputNeeded of them).
int16_t* ResamplerInputSlot(Resampler* r);
// Takes in inputCount samples written at the input slot and makes outCount outputs (as planned).
void ResamplerRun(Resampler* r, int32_t inputCount, int16_t* out, int32_t outCount);
// The same, the outputs unrounded in 1/256 units (for measuring the filter below 16-bit resolution).
void ResamplerRunFine(Resampler* r, int32_t inputCount, int32_t* out, int32_t outCount);
// The same without making the outputs: the state after it is the state ResamplerRun leaves.
void ResamplerSkip(Resampler* r, int32_t inputCount, int32_t outCount);

}  // namespace pellidor::opl
