// The inside of one YM3812 instance (private to src/opl): the chip as the die computes it, one frame
// of 18 operator slots per output sample, and the queue of register writes on their way in.
#pragma once
#include <cstdint>

#include "opl/resampler.h"
#include "opl/ym3812.h"

namespace pellidor::opl {

struct VoiceOutput;

enum EnvState : uint8_t { EnvAttack = 0, EnvDecay = 1, EnvSustain = 2, EnvRelease = 3 };
enum KeySource : uint8_t { KeyChannel = 1, KeyRhythm = 2, KeyCsm = 4 };

inline constexpr int32_t kBlock = 512;         // samples rendered per pass over the slots at most
inline constexpr int32_t kQueueSize = 1024;    // register writes waiting for their store point
inline constexpr uint32_t kSilentLevel = 0x1F8;  // an envelope level from here up mutes the slot
inline constexpr int32_t kTapRing = 2048;      // recent channel shares kept for resampled taps

struct Slot {
  uint32_t phase;     // 19-bit accumulator; the phase is its top 10 bits
  uint32_t increment; // per sample, without vibrato
  uint32_t step;      // per sample in the current run, with vibrato
  uint16_t fnum;      // F-number and block as this slot reads them
  uint8_t block;
  uint8_t mult2;      // multiplier in half units
  uint16_t level;     // envelope, 0 (loud) to 511
  uint16_t totalLevel;  // 4 x TL plus the key-scale level
  uint8_t state;      // EnvState
  uint8_t key;        // KeySource bits
  uint8_t rate[4];    // rate index per EnvState (0: no change)
  uint8_t instant;    // attack rate reaches 15: key-on sets the level to 0
  uint8_t sustain;    // SL, 15 meaning 31: the decay ends where level >> 4 equals it
  uint8_t am, vib;
  uint8_t waveform;
  uint8_t restart;    // a key-on in the run's first frame restarts the phase after it
};

struct Modulator {
  int32_t older, last;  // the channel modulator's outputs of the two previous samples
};

struct Timer {
  uint8_t counter;
  uint8_t running;  // timer 1: its start bit as latched at the last frame end; timer 2: the bit
  uint8_t load;     // the preset is loaded before the next frame, after its writes
};

// A change to one channel's pass inside a run, from frame at on: new phase steps, feedback,
// connection and waveforms (restart 0), or key-ons restarting its phases after that frame (bit 0 the modulator's,
// bit 1 the carrier's).
struct LaneEvent {
  int32_t at;
  uint8_t channel, restart;
  bool additive;
  int32_t fbShift, fbMask;
  uint64_t step;
  uint8_t waveM, waveC;
};

inline constexpr int32_t kLaneEvents = 1024;

// The lane events of one run, in frame order.
struct LaneEvents {
  LaneEvent e[kLaneEvents];
  int32_t count;
};

struct PendingWrite {
  uint64_t at;  // sample before which the write is stored
  uint8_t reg, value;
};

}  // namespace pellidor::opl

namespace pellidor {

struct Ym3812 {
  uint8_t regs[256];
  uint8_t lagged[0x30];    // 0xA0-0xCF as the modulators of channels 0-5 read them (one frame late):
                           // A0-A2, B0-B2 and C0-C5 (CatchUpLateView); the rest stays 0
  uint8_t lagDue;          // lagged must catch up with regs before the next frame
  uint8_t address;
  uint8_t status;          // timer flags (bits 6 and 5)
  uint8_t tcBits;          // slot 17's phase bits 3 (bit 0) and 5 (bit 1), from its last rhythm frame
  opl::Slot slot[18];
  opl::Modulator mod[9];
  opl::Timer timer[2];
  uint64_t samples;        // frames rendered since reset
  uint32_t noise;          // 23-bit noise register at the start of frame noiseFrame
  uint64_t noiseFrame;
  int32_t carry;           // slots 15-17 of the last frame, unmuted, not yet routed
  int32_t carry15;         // slot 15's share of it
  int32_t factor15;
  // Register writes on their way in.
  opl::PendingWrite queue[opl::kQueueSize];
  int32_t queueHead, queueCount;
  int64_t lastAt;          // sample and store point (cycle) of the last write queued
  int64_t lastStore;
  // Channel taps: the array of 9 outputs, and what the shares need.
  int16_t* const* taps;
  uint64_t outputsMade;    // output samples rendered since reset (resampled path)
  int32_t tapCarry[3];     // channels 6-8: slot 15-17 shares of the last frame
  int32_t outputRate;
  int32_t resampled;       // 1 when the output goes through the resampler
  opl::Resampler resampler;
  // From here on: what one run computes and uses (and the taps' ring); snapshots (ym3812_snapshot.cpp)
  // keep the fields above, so state that lasts from one run to the next stays above this line.
  int32_t mix[opl::kBlock];
  int32_t late[opl::kBlock];      // slots 15-17 per frame: heard in the next output word
  uint16_t tremolo[opl::kBlock];  // tremolo term per frame, depth applied
  uint8_t clock[opl::kBlock];     // envelope clock code per frame
  uint8_t noiseBits[opl::kBlock]; // noise bit as slot 13 (bit 0) and slot 16 (bit 1) read it
  uint16_t env[18][opl::kBlock];  // per slot and frame: 8 x attenuation, bit 15 when muted
  int32_t shareMix[9][opl::kBlock];   // per channel: its part of the frame's output word
  int32_t shareLate[3][opl::kBlock];  // channels 6-8: their slot 15-17 part, heard a frame later
  int16_t share[9][opl::kBlock];      // per channel: its share of the output word, clipped
  int16_t tapRing[9][opl::kTapRing];  // the shares of the last kTapRing frames, by frame number
  opl::LaneEvents events;
  // Voice mask and stems (ym3812_voices.h): voices while they are in use, voiceState once allocated.
  opl::VoiceOutput* voices;
  opl::VoiceOutput* voiceState;
};

namespace opl {
// Native samples, count of any size.
void GenerateNative(Ym3812* chip, int16_t* out, int32_t count);
// The same frames, moving only the state on: out (room for count) is left unwritten unless a frame
// needs the full render (rhythm mode, taps or voices in use).
void GenerateState(Ym3812* chip, int16_t* out, int32_t count);
// Derives a slot's cached values from the registers as it reads them.
void UpdateSlot(Ym3812* chip, int slot);
// Stores one register write (the chip's decoding, aliases included).
void StoreRegister(Ym3812* chip, uint8_t reg, uint8_t value);
// The output word of each sum: clipped to 16 bits, then the DAC's dropped low bits.
void OutputStage(const int32_t* __restrict mix, int16_t* __restrict out, int32_t n);
}  // namespace opl

}  // namespace pellidor
