#include "opl/ym3812_voices.h"

#include "base/hooks.h"

namespace pellidor::opl {
namespace {

constexpr int kBd = 10, kSd = 11, kTt = 12, kCy = 13, kHh = 14;

bool Active(const VoiceOutput* v) { return v->audible != kYm3812AllVoices || v->stems; }

VoiceOutput* State(Ym3812* chip) {
  if (chip->voiceState) return chip->voiceState;
  auto* v = static_cast<VoiceOutput*>(MemAllocate(static_cast<int32_t>(sizeof(VoiceOutput))));
  if (!v) return nullptr;
  MemFill(v, 0, static_cast<int32_t>(sizeof(VoiceOutput)));
  v->audible = kYm3812AllVoices;
  chip->voiceState = v;
  return v;
}

// The last frame's late part, from what the mixed passes keep.
void TakeLateFromChip(Ym3812* chip, VoiceOutput* v) {
  const bool rhythm = chip->factor15 == 2;
  v->late[0] = chip->carry15;
  v->late[1] = chip->carry - chip->carry15;
  v->late[2] = 0;
  v->lateVoice[0] = rhythm ? kBd : 6;
  v->lateVoice[1] = rhythm ? kSd : 7;
  v->lateVoice[2] = rhythm ? kCy : 8;
  v->lateFactor = chip->factor15;
}

// Turns the voice path on or off. Shares are made only while it is on, so on turning on, the last
// frame's late part is taken from what the mixed passes keep: slot 15's exactly, slots 16 and 17
// together as channel 7's (the snare's), for that one word.
void Engage(Ym3812* chip, VoiceOutput* v) {
  const bool on = Active(v);
  if (on && !chip->voices) TakeLateFromChip(chip, v);
  chip->voices = on ? v : nullptr;
}

// Stem resamplers share the chip's filter table and take up its position; their history starts silent.
bool SetUpResamplers(Ym3812* chip, VoiceOutput* v) {
  const Resampler& main = chip->resampler;
  for (Resampler& r : v->resampler) {
    int16_t* buffer = r.buffer;
    if (!buffer) buffer = static_cast<int16_t*>(MemAllocate((main.taps + kResamplerChunk) * 2));
    if (!buffer) return false;
    r = main;
    r.buffer = buffer;
    MemFill(buffer, 0, (main.taps + kResamplerChunk) * 2);
  }
  v->stemResamplers = true;
  return true;
}

}  // namespace

void MixVoices(Ym3812* chip, int16_t* out, int32_t n, bool rhythm) {
  VoiceOutput* v = chip->voices;
  if (n <= 0) return;
  // On-time parts: melodic channels, and in rhythm mode the hi-hat (slot 13) and tom-tom (slot 14).
  static constexpr int kRhythmOnTime[9] = {0, 1, 2, 3, 4, 5, kBd, kHh, kTt};
  static constexpr int kRhythmLate[3] = {kBd, kSd, kCy};
  for (auto& row : v->share)
    for (int32_t i = 0; i < n; ++i) row[i] = 0;
  for (int c = 0; c < 9; ++c) {
    int32_t* row = v->share[rhythm ? kRhythmOnTime[c] : c];
    for (int32_t i = 0; i < n; ++i) row[i] += chip->shareMix[c][i];
  }
  // Slots 15-17 reach the word a frame late; at a rhythm switch slot 15 keeps the last frame's routing.
  const int32_t factor = rhythm ? 2 : 1;
  for (int k = 0; k < 3; ++k) {
    const int voice = rhythm ? kRhythmLate[k] : 6 + k;
    const int32_t* late = chip->shareLate[k];
    v->share[v->lateVoice[k]][0] += (k == 0 ? v->lateFactor : factor) * v->late[k];
    int32_t* row = v->share[voice];
    for (int32_t i = 1; i < n; ++i) row[i] += factor * late[i - 1];
    v->late[k] = late[n - 1];
    v->lateVoice[k] = static_cast<uint8_t>(voice);
  }
  v->lateFactor = factor;
  for (int32_t i = 0; i < n; ++i) v->word[i] = 0;
  for (int voice = 0; voice < kYm3812Voices; ++voice) {
    if (!(v->audible >> voice & 1)) continue;
    const int32_t* row = v->share[voice];
    for (int32_t i = 0; i < n; ++i) v->word[i] += row[i];
  }
  OutputStage(v->word, out, n);
  if (v->stems)
    for (int voice = 0; voice < kYm3812Voices; ++voice)
      if (v->stems[voice]) OutputStage(v->share[voice], v->stem[voice], n);
}

void StoreVoices(Ym3812* chip, int32_t done, int32_t n) {
  const VoiceOutput* v = chip->voices;
  if (!v->stems) return;
  for (int voice = 0; voice < kYm3812Voices; ++voice) {
    if (!v->stems[voice]) continue;
    int16_t* to = chip->resampled ? ResamplerInputSlot(&chip->voices->resampler[voice]) + done : v->stems[voice] + done;
    for (int32_t i = 0; i < n; ++i) to[i] = v->stem[voice][i];
  }
}

void RunVoiceResamplers(Ym3812* chip, int32_t input, int32_t written, int32_t outputs) {
  VoiceOutput* v = chip->voices;
  if (!v->stems) return;
  for (int voice = 0; voice < kYm3812Voices; ++voice)
    if (v->stems[voice]) ResamplerRun(&v->resampler[voice], input, v->stems[voice] + written, outputs);
}

void ResetVoices(Ym3812* chip) {
  VoiceOutput* v = chip->voiceState;
  if (!v) return;
  for (int k = 0; k < 3; ++k) {
    v->late[k] = 0;
    v->lateVoice[k] = static_cast<uint8_t>(6 + k);
  }
  v->lateFactor = 1;
  if (v->stemResamplers)
    for (Resampler& r : v->resampler) ResamplerReset(&r);
}

void ResyncVoices(Ym3812* chip) {
  VoiceOutput* v = chip->voiceState;
  if (!v) return;
  TakeLateFromChip(chip, v);
  if (v->stemResamplers) SetUpResamplers(chip, v);  // buffers exist: cannot fail
}

void FreeVoices(Ym3812* chip) {
  VoiceOutput* v = chip->voiceState;
  if (!v) return;
  for (Resampler& r : v->resampler)
    if (r.buffer) MemFree(r.buffer);
  MemFree(v);
  chip->voiceState = nullptr;
  chip->voices = nullptr;
}

}  // namespace pellidor::opl

namespace pellidor {

using namespace opl;

int Ym3812SetVoiceMask(Ym3812* chip, uint32_t audible) {
  audible &= kYm3812AllVoices;
  if (audible == kYm3812AllVoices && !chip->voiceState) return 0;
  VoiceOutput* v = State(chip);
  if (!v) return -1;
  v->audible = audible;
  Engage(chip, v);
  return 0;
}

int Ym3812SetVoiceStems(Ym3812* chip, int16_t* const* stems) {
  if (!stems && !chip->voiceState) return 0;
  VoiceOutput* v = State(chip);
  if (!v) return -1;
  if (stems && chip->resampled && !SetUpResamplers(chip, v)) return -1;
  v->stems = stems;
  Engage(chip, v);
  return 0;
}

}  // namespace pellidor
