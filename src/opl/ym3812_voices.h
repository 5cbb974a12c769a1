// Voice mask and stems inside one YM3812 instance (private to src/opl): each run's channel shares
// regrouped by voice, the audible ones summed into the output word, the stems through the DAC step.
#pragma once
#include <cstdint>

#include "opl/ym3812_state.h"

namespace pellidor::opl {

struct VoiceOutput {
  uint32_t audible;
  int16_t* const* stems;
  int32_t late[3];        // slots 15-17 of the last frame, heard in the next word
  uint8_t lateVoice[3];   // whose they were
  int32_t lateFactor;     // slot 15's routing in the last frame
  bool stemResamplers;    // resampler[v] are set up
  int32_t word[kBlock];
  int32_t share[kYm3812Voices][kBlock];
  int16_t stem[kYm3812Voices][kBlock];
  Resampler resampler[kYm3812Voices];  // the chip's filter with a history of each stem's own
};

// The run's output words from the shares (ChannelShares made them), and the stems of the run.
void MixVoices(Ym3812* chip, int16_t* out, int32_t n, bool rhythm);
// The run's stems into the stems at index done (native rate) or the stem resamplers' input.
void StoreVoices(Ym3812* chip, int32_t done, int32_t n);
// The stem resamplers' outputs, as the chip's resampler ran.
void RunVoiceResamplers(Ym3812* chip, int32_t input, int32_t written, int32_t outputs);
void ResetVoices(Ym3812* chip);
// After the chip's state was replaced (a snapshot restored): the late part and the stem resamplers'
// positions taken up from the chip again, their history silent.
void ResyncVoices(Ym3812* chip);
void FreeVoices(Ym3812* chip);

}  // namespace pellidor::opl
