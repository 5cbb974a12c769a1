// Channel taps of a playback: each FM channel's and the sampled voice's output beside the mix, and
// which channels are keyed on. Nothing of this runs while no taps are attached.
#pragma once
#include <cstdint>

namespace pellidor {

struct Playback;

inline constexpr int kTapChannels = 10;  // FM channels 0-8, the sampled voice 9

struct PlaybackTaps {
  int16_t* channel[kTapChannels];  // room for a block each; a null channel is skipped
  uint32_t keysSeen;               // bit c: channel c keyed on at some tick of the block last rendered
  uint8_t address;                 // the chip's latched register address, as written
  uint8_t keyRegs[9];              // registers B0-B8 as written
  uint8_t rhythm;                  // register BD as written
  int16_t* chipTaps[9];            // the current tick's place in channel 0-8
};

// Attaches taps (cleared here) to an open playback; register writes from now on are watched for key-ons.
void AttachTaps(Playback* playback, PlaybackTaps* taps);
// One tick's samples at offset in the block, with its taps: what RenderBlock does per tick otherwise.
void RenderTickTapped(Playback* playback, int16_t* chunk, int32_t offset, int32_t count);
// Channels keyed on now (bit c), from the register writes watched.
uint32_t TapKeysOn(const PlaybackTaps* taps);

}  // namespace pellidor
