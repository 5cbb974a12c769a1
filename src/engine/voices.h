// Voice mask and stems of a playback: the chip's voices and the sampled voice (bit 9), muted after
// the chip and the voice have made their samples, so the playback's state never depends on them.
#pragma once
#include <cstdint>

#include "engine/render_loop.h"

namespace pellidor {

inline constexpr int kPlaybackVoices = 15;  // bits as the chip's voices, bit 9 the sampled voice
inline constexpr uint32_t kSampleVoiceBit = 1u << 9;

struct PlaybackStems {
  int16_t* voice[kPlaybackVoices];  // room for a block each; a null voice is skipped
  int16_t* at[kPlaybackVoices];     // the current tick's place in the chip's voices
};

// The voices left out of the playback's output (bits), from its next sample on; false when memory
// is short.
bool SetPlaybackMutes(Playback* playback, uint32_t muted);
// Attaches stems (null detaches) to an open playback; false when memory is short.
bool AttachStems(Playback* playback, PlaybackStems* stems);
// Points the chip's stems at offset in the stem blocks, for the tick rendered there.
void PlaceStems(Playback* playback, int32_t offset);
// The sampled voice alone into tap (may be null) and its stem, added to the chunk unless muted.
void MixSampleVoiceApart(Playback* playback, int16_t* chunk, int32_t offset, int32_t count, int16_t* tap);

inline void MixSampleVoice(Playback* pb, int16_t* chunk, int32_t offset, int32_t count) {
  if (!(pb->mutedVoices & kSampleVoiceBit) && !pb->stems)
    SampleVoiceMixInto(&pb->voice, chunk, count);
  else
    MixSampleVoiceApart(pb, chunk, offset, count, nullptr);
}

}  // namespace pellidor
