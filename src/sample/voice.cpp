/*
 * Mixes unsigned 8-bit samples into 16-bit buffers, resampling by a fixed-point step. A start only
 * stores pointers and sets a flag; the next mix reads the descriptor and works out step and limit.
 * The descriptor and sample bytes must therefore stay valid while the voice plays. The pool
 * functions reach the same per-voice code through a bounds-checked lookup, and do nothing until
 * SampleVoiceInit has succeeded.
 */
#include "sample/voice.h"

#include "base/hooks.h"

namespace pellidor {
namespace {

uint32_t Word(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8); }

// Takes start, length and rate from the descriptor; a rate that cannot be formed silences the voice.
void Restart(SampleVoice* v) {
  const uint32_t start = Word(v->descriptor), length = Word(v->descriptor + 2), tc = Word(v->descriptor + 6);
  if (tc >= 256 || v->outputRate <= 0) {
    v->descriptor = nullptr;
    return;
  }
  // The check above keeps the divisor at 1 or more. A tc of 131 gives 1000000 / 125 = 8000 bytes
  // per second.
  const uint32_t rate = 1000000u / (256u - tc);
  const uint32_t out = static_cast<uint32_t>(v->outputRate);
  v->step = rate / out;
  // The shifted remainder can exceed 32 bits, hence the 64-bit product. At 8000 into 44100, step
  // is 0 and stepFraction is 11888.
  v->stepFraction = static_cast<uint16_t>((static_cast<uint64_t>(rate % out) << 16) / out);
  v->fraction = 0;
  v->position = 0;
  v->first = start;
  // Only bytes inside the sample file are played.
  const uint32_t size = v->samplesSize > 0 ? static_cast<uint32_t>(v->samplesSize) : 0;
  // A start past the end leaves 0 bytes, so the first mix ends the voice. With start 950, length
  // 100 and size 1000, audible is 60, inside is 50 and the limit is 50.
  const uint32_t inside = start < size ? size - start : 0;
  const uint32_t audible = length > kSampleTail ? length - kSampleTail : 0;
  v->limit = audible < inside ? audible : inside;
}

struct Pool {
  SampleVoice* voices[kMaxSampleVoices];
  int32_t count;
  bool exists;
};
Pool gPool;

SampleVoice* PoolVoice(int32_t n) { return n >= 0 && n < gPool.count ? gPool.voices[n] : nullptr; }

}  // namespace

void SampleVoiceReset(SampleVoice* voice, int32_t outputRate) {
  *voice = SampleVoice{};
  voice->outputRate = outputRate;
}

void SampleVoiceStart(SampleVoice* voice, const uint8_t* descriptor, const uint8_t* samples, int32_t samplesSize) {
  voice->triggered = 1;
  voice->descriptor = descriptor;
  voice->samples = samples;
  voice->samplesSize = samplesSize;
}

void SampleVoiceMixInto(SampleVoice* v, int16_t* buffer, int32_t count) {
  if (!buffer || !v->descriptor || !v->samples) return;
  if (v->triggered) {
    v->triggered = 0;
    Restart(v);
    if (!v->descriptor) return;
  }
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t s = v->fraction + v->stepFraction;
    v->fraction = static_cast<uint16_t>(s);
    // A carry out of the 16-bit fraction adds one whole byte. The position moves before the read,
    // so the first output uses byte number step.
    v->position += v->step + (s >> 16);
    if (v->position >= v->limit) {
      v->descriptor = nullptr;  // finished: silent until the next start
      return;
    }
    int sum = buffer[i] + (v->samples[v->first + v->position] - 128) * 256;
    buffer[i] = static_cast<int16_t>(sum > 32767 ? 32767 : sum < -32768 ? -32768 : sum);
  }
}

int SampleVoiceInit(int32_t count, int32_t outputRate) {
  if (gPool.exists) return -1;
  if (count < 0) count = 0;
  if (count > kMaxSampleVoices) count = kMaxSampleVoices;
  for (int32_t n = 0; n < count; ++n) {
    auto* v = static_cast<SampleVoice*>(MemAllocate(sizeof(SampleVoice)));
    if (!v) {
      // Voice n was not made, so the release must free only the n voices before it.
      gPool.count = n;
      SampleVoiceRelease();
      return -1;
    }
    SampleVoiceReset(v, outputRate);
    gPool.voices[n] = v;
  }
  gPool.count = count;
  gPool.exists = true;
  return 0;
}

void SampleVoiceTrigger(int32_t n, const uint8_t* descriptor, const uint8_t* samples, int32_t samplesSize) {
  if (SampleVoice* v = PoolVoice(n)) SampleVoiceStart(v, descriptor, samples, samplesSize);
}

void SampleVoiceMix(int32_t n, int16_t* buffer, int32_t count) {
  if (SampleVoice* v = PoolVoice(n)) SampleVoiceMixInto(v, buffer, count);
}

void SampleVoiceRelease() {
  for (int32_t n = 0; n < gPool.count; ++n) MemFree(gPool.voices[n]);
  gPool = Pool{};
}

}  // namespace pellidor
