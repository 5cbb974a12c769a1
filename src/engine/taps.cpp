/*
 * Splits a playback's sound into per-channel buffers and notes which channels were keyed during a
 * block. The sink hook shadows the key registers on their way to the chip, and each rendered tick
 * merges that shadow into keysSeen. Attaching needs an open playback, as OpenPlayback creates the
 * chip and resets the sink.
 */
#include "engine/taps.h"

#include "base/hooks.h"
#include "engine/render_loop.h"
#include "engine/voices.h"
#include "opl/ym3812.h"

namespace pellidor {
namespace {

void TapSinkWrite(void* context, int port, uint8_t value) {
  auto* pb = static_cast<Playback*>(context);
  PlaybackTaps* taps = pb->taps;
  // An even port selects the register, an odd one writes its data: 0xB3 followed by 0x31 sets
  // keyRegs[3] to 0x31.
  if ((port & 1) == 0) {
    taps->address = value;
  } else if (taps->address >= 0xB0 && taps->address <= 0xB8) {
    taps->keyRegs[taps->address - 0xB0] = value;
  } else if (taps->address == 0xBD) {
    taps->rhythm = value;
  }
  Ym3812Write(pb->chip, port, value);
}

}  // namespace

uint32_t TapKeysOn(const PlaybackTaps* taps) {
  uint32_t keys = 0;
  for (int c = 0; c < 9; ++c)
    if (taps->keyRegs[c] & 0x20) keys |= 1u << c;
  // For example, 0x39 has the rhythm bit plus 0x10, 0x08 and 0x01, which adds channels 6 and 7.
  if (taps->rhythm & 0x20) {
    // Bass drum on channel 6, hi-hat and snare on 7, tom-tom and cymbal on 8.
    const uint8_t r = taps->rhythm;
    keys |= ((r & 0x10) ? 1u << 6 : 0) | ((r & 0x09) ? 1u << 7 : 0) | ((r & 0x06) ? 1u << 8 : 0);
  }
  return keys;
}

void AttachTaps(Playback* pb, PlaybackTaps* taps) {
  pb->taps = taps;
  if (!taps) {
    Ym3812SetChannelTaps(pb->chip, nullptr);
    return;
  }
  // The caller's buffer pointers live inside the struct, so they are set aside while the rest is
  // zeroed.
  int16_t* channel[kTapChannels];
  for (int c = 0; c < kTapChannels; ++c) channel[c] = taps->channel[c];
  MemFill(taps, 0, static_cast<int32_t>(sizeof(PlaybackTaps)));
  for (int c = 0; c < kTapChannels; ++c) taps->channel[c] = channel[c];
  pb->sink.write = TapSinkWrite;
  Ym3812SetChannelTaps(pb->chip, taps->chipTaps);
}

void RenderTickTapped(Playback* pb, int16_t* chunk, int32_t offset, int32_t count) {
  PlaybackTaps* taps = pb->taps;
  // Offset 0 is a block's first tick; later ticks add to the mask. With 441 samples per tick, a
  // block has offsets 0 and 441.
  if (offset == 0) taps->keysSeen = 0;
  for (int c = 0; c < 9; ++c) taps->chipTaps[c] = taps->channel[c] ? taps->channel[c] + offset : nullptr;
  if (pb->stems) PlaceStems(pb, offset);
  Ym3812Render(pb->chip, chunk, count);
  int16_t* voice = taps->channel[9] ? taps->channel[9] + offset : nullptr;
  if (voice) MemFill(voice, 0, count * static_cast<int32_t>(sizeof(int16_t)));
  if (pb->hasVoice) {
    if (pb->voice.descriptor || pb->voice.triggered) taps->keysSeen |= 1u << 9;
    if (voice)
      MixSampleVoiceApart(pb, chunk, offset, count, voice);
    else
      MixSampleVoice(pb, chunk, offset, count);
  }
  taps->keysSeen |= TapKeysOn(taps);
}

}  // namespace pellidor
