// The inside of one YM3812 instance (private to src/opl). The operator and channel rules follow the
// target of ../shared/opl-reference (ym3812.md section 16.2) plus the chip's waveform-select enable.
#pragma once
#include <cstdint>

#include "opl/resampler.h"
#include "opl/ym3812.h"

namespace pellidor::opl {

enum EnvState : uint8_t { EnvAttack = 0, EnvDecay = 1, EnvSustain = 2, EnvRelease = 3 };
enum KeySource : uint8_t { KeyNormal = 1, KeyRhythm = 2, KeyCsm = 4 };

inline constexpr int32_t kEnvQuiet = 0x380;  // an envelope attenuation at or above this is silent
inline constexpr int32_t kBlock = 256;       // samples rendered per pass over the channels
inline constexpr int32_t kTapRing = 2048;    // native channel values kept for the taps (a power of 2)

struct Operator {
  uint32_t phase;       // accumulator with 10 fractional bits; the 10-bit phase is bits 10-19
  uint32_t step;        // phase step without vibrato
  int32_t attenuation;  // envelope, 0 (loud) to 1023 (silent)
  uint32_t totalLevel;  // 8 x TL plus the key-scale term
  int32_t sustain;      // sustain point, 32 x SL (SL 15 = 31)
  uint8_t rate[4];      // effective 6-bit rate per envelope state
  uint8_t state;        // EnvState
  uint8_t keyLive;      // KeySource bits as written
  uint8_t keyState;     // key as last clocked
  uint8_t waveform;     // 0-3, as accepted by the chip
  uint8_t amOn;         // tremolo
  uint8_t vibOn;        // vibrato
  uint16_t fnum;        // channel F-number (for vibrato)
  uint8_t block;
  uint8_t multiple;     // half units
};

struct Channel {
  int32_t feedback[2];  // modulator values of the two previous samples (older first)
  int32_t feedbackIn;   // modulator value of the current sample
};

struct Timer {
  uint8_t counter;
  uint8_t running;
};

}  // namespace pellidor::opl

namespace pellidor {

struct Ym3812 {
  uint8_t regs[256];
  uint8_t address;
  uint8_t status;          // timer flags (bits 6 and 5)
  opl::Operator op[18];
  opl::Channel ch[9];
  opl::Timer timer[2];
  uint32_t samples;        // native samples rendered since reset
  uint32_t amCounter;      // tremolo position 0..13439
  uint32_t noise;          // noise shift register
  uint8_t active[9];       // channel activity as the reference last evaluated it
  uint8_t modified;        // a register write since that evaluation
  uint32_t prepareCount;   // samples since that evaluation, less one
  int32_t outputRate;
  int32_t resampled;       // 1 when the output goes through the resampler
  opl::Resampler resampler;
  int32_t mix[opl::kBlock];
  uint16_t am[opl::kBlock];
  uint8_t noiseBit[opl::kBlock];
  uint16_t envBuf[6][opl::kBlock];   // rhythm slots: per-sample attenuation of the block
  uint32_t opBuf[9][2 * opl::kBlock];  // two-operator channels: per-sample attenuation and phase of
                                       // the modulator, then of the carrier
  int16_t* const* taps;                // Ym3812SetChannelTaps; null: none
  uint64_t tapNative;                  // native samples generated while tapping
  uint64_t tapOutputs;                 // output samples rendered while tapping
  int16_t tapBlock[9][opl::kBlock];    // per-channel values of the block being generated
  int16_t tapRing[9][opl::kTapRing];   // the last native per-channel values, at tapNative & mask
};

namespace opl {
// Native samples, count of any size.
void GenerateNative(Ym3812* chip, int16_t* out, int32_t count);
// Applies key changes and derives cached operator values from the registers.
void UpdateOperator(Ym3812* chip, int slot);
}  // namespace opl

}  // namespace pellidor
