// Operations that versions 3 and 4 share.
#pragma once
#include "replay/framework.h"

namespace pellidor {

// Header words of the new layout.
inline constexpr uint32_t kSubsongCountAt = 9;
inline constexpr uint32_t kSubsongTableAt = 107;
inline constexpr uint32_t kPatternTableAt = 109;
inline constexpr uint32_t kInstrumentTableAt = 111;
inline constexpr uint32_t kEffectTableAt = 115;
inline constexpr uint32_t kSampleTableAt = 117;

int StartSubsongVersion34(const OplPort* port, PlayerState* s, int32_t subsong);

// The level product: (64 - level) x outputLevel / 64 audible, key-scale bits kept.
inline int ScaledLevel(int levelByte, int outputLevel) {
  int m = ((64 - (levelByte & 0x3F)) * outputLevel) >> 6;
  if (m == 0) m = 1;
  return (levelByte & 0xC0) | (64 - m);
}

// outputLevel from the note and channel levels, 1-64.
inline uint8_t ProductOutputLevel(const ChannelState& ch) {
  int l = ((64 - ch.noteLevel) * (64 - ch.channelLevel)) >> 6;
  return static_cast<uint8_t>(l ? l : 1);
}

// Registers 0x40 (both operators) and 0xC0 of channel c.
void WriteLevelsVersion34(const OplPort* port, const ChannelState& ch, int c);

}  // namespace pellidor
