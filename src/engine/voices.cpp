/*
 * Mutes voices and splits them into stems for a playback. The chip handles its own voices through
 * the mask and the stem pointers given to it, while the sampled voice, bit 9, is mixed and muted
 * here. Both rely on mutedVoices and stems in the playback.
 */
#include "engine/voices.h"

#include "base/hooks.h"
#include "opl/ym3812.h"

namespace pellidor {

// The chip takes the voices to keep, hence the inversion. Its call comes first, so a failure
// leaves mutedVoices as it was.
bool SetPlaybackMutes(Playback* pb, uint32_t muted) {
  if (Ym3812SetVoiceMask(pb->chip, ~muted & kYm3812AllVoices) != 0) return false;
  pb->mutedVoices = muted;
  return true;
}

bool AttachStems(Playback* pb, PlaybackStems* stems) {
  if (stems) {
    // The chip gets no place for voice 9, whose stem MixSampleVoiceApart fills.
    for (int v = 0; v < kPlaybackVoices; ++v) stems->at[v] = v == 9 ? nullptr : stems->voice[v];
  }
  if (Ym3812SetVoiceStems(pb->chip, stems ? stems->at : nullptr) != 0) return false;
  pb->stems = stems;
  return true;
}

// Requires attached stems.
void PlaceStems(Playback* pb, int32_t offset) {
  PlaybackStems* s = pb->stems;
  for (int v = 0; v < kPlaybackVoices; ++v)
    if (v != 9) s->at[v] = s->voice[v] ? s->voice[v] + offset : nullptr;
}

void MixSampleVoiceApart(Playback* pb, int16_t* chunk, int32_t offset, int32_t count, int16_t* tap) {
  int16_t* stem = pb->stems && pb->stems->voice[9] ? pb->stems->voice[9] + offset : nullptr;
  int16_t* alone = tap ? tap : stem;
  const bool muted = (pb->mutedVoices & kSampleVoiceBit) != 0;
  const int32_t bytes = count * static_cast<int32_t>(sizeof(int16_t));
  if (!alone) {
    if (!muted) {
      SampleVoiceMixInto(&pb->voice, chunk, count);
      return;
    }
    // Muted and kept nowhere: the voice still plays on, into scratch.
    int16_t scratch[256];
    // Pieces of at most 256 keep the scratch bounded: 600 samples run as 256, 256 and 88.
    for (int32_t at = 0; at < count; at += 256) {
      const int32_t n = count - at < 256 ? count - at : 256;
      MemFill(scratch, 0, n * static_cast<int32_t>(sizeof(int16_t)));
      SampleVoiceMixInto(&pb->voice, scratch, n);
    }
    return;
  }
  // The voice alone (a sample byte never saturates), then added to the mix as the plain mix adds it.
  MemFill(alone, 0, bytes);
  SampleVoiceMixInto(&pb->voice, alone, count);
  if (stem && stem != alone) MemCopy(stem, alone, bytes);
  if (muted) return;
  for (int32_t i = 0; i < count; ++i) {
    // Summed in 32 bits, then clamped: 30000 + 5000 gives 32767 instead of wrapping.
    const int32_t sum = chunk[i] + alone[i];
    chunk[i] = static_cast<int16_t>(sum > 32767 ? 32767 : sum < -32768 ? -32768 : sum);
  }
}

}  // namespace pellidor
