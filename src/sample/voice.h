// The sampled voice: one mixer channel playing unsigned 8-bit samples located by 8-byte descriptors
// (start, length, unused word, time constant), stepped in 16.16 fixed point without interpolation.
#pragma once
#include <cstdint>

namespace pellidor {

inline constexpr int32_t kSampleDescriptorSize = 8;
// Bytes at the end of every sample that are never played.
inline constexpr int32_t kSampleTail = 40;
inline constexpr int32_t kMaxSampleVoices = 2;

struct SampleVoice {
  int32_t triggered;           // 1: the next mix restarts the voice from its descriptor
  const uint8_t* descriptor;   // null: silent (also once the sample has finished)
  const uint8_t* samples;      // first byte of the sample file
  int32_t samplesSize;
  uint32_t position;           // byte index from the sample's start; wide, so it never wraps back
  uint32_t step;               // whole bytes per output sample
  uint16_t stepFraction;       // 1/65536 bytes per output sample
  uint16_t fraction;
  int32_t outputRate;
  uint32_t first;              // offset of the sample's first byte in the file
  uint32_t limit;              // positions below this are played: length - 40, cut at the file's end
};

// Clears the voice (silent) for the given output rate.
void SampleVoiceReset(SampleVoice* voice, int32_t outputRate);
// Restarts the voice at its next mix; a null descriptor or null samples silence it.
void SampleVoiceStart(SampleVoice* voice, const uint8_t* descriptor, const uint8_t* samples, int32_t samplesSize);
// Adds the voice into count samples of buffer, saturating.
void SampleVoiceMixInto(SampleVoice* voice, int16_t* buffer, int32_t count);

// The process-wide pool of up to two voices, for the process-wide chip sink.
// 0, or -1 when a pool exists already or memory is short. count is clamped to 0-2.
int SampleVoiceInit(int32_t count, int32_t outputRate);
// Nothing happens for a voice that does not exist.
void SampleVoiceTrigger(int32_t n, const uint8_t* descriptor, const uint8_t* samples, int32_t samplesSize);
void SampleVoiceMix(int32_t n, int16_t* buffer, int32_t count);
void SampleVoiceRelease();

}  // namespace pellidor
