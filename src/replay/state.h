// Replay state records and the variant entry points.
#pragma once
#include <cstdint>

#include "opl/port.h"

namespace pellidor {

// Positions inside the song image are kept as offsets from its first byte, so that every read
// can be checked against the image's size; kNoPosition marks an unset one.
inline constexpr uint32_t kNoPosition = 0xFFFFFFFFu;

struct ChannelState {
  uint32_t orderList;    // offset of the order list (the word after the track's first word)
  uint32_t pulseRecord;  // offset of the current level-pulse record
  uint32_t songData;     // set by StartSubsong in versions 3 and 4 (always 0: the song's own image)
  int32_t active;
  int32_t eventPending;
  uint16_t instrument;
  uint16_t spfxIndex;
  uint16_t spfxStart;
  uint16_t eventWord;
  uint16_t patternPos;
  uint16_t orderPos;
  uint16_t frequency;
  int16_t slide;
  int16_t slideSum;
  int16_t vibratoSum;
  uint16_t pendingVibrato;
  int16_t pendingSlide;
  uint16_t pendingFrequency;
  int16_t pendingSlideSum;
  int16_t rowsLeft;
  int16_t transpose;
  uint8_t restartLead;
  uint8_t outputLevel;
  uint8_t keyOn;
  uint8_t noteMode;
  uint8_t noteCode;
  uint8_t pendingNoteCode;
  uint8_t spfxModLevel;
  uint8_t spfxDelay;
  uint8_t spfxFixedPitch;
  uint8_t pulseLeft;
  uint8_t pulseOn;
  uint8_t pulseSpeed;
  uint8_t restartRelease;
  uint8_t pendingKeyOn;
  uint8_t pendingNoteLevel;
  uint8_t channelLevel;
  uint8_t noteLevel;
  uint8_t operator2Level;
  uint8_t operator1Level;
  uint8_t connection;
  int8_t spfxHalftone;
  uint8_t spfxLevelStep;
  int8_t vibratoPhase;
  uint8_t vibratoSpeed;
  uint8_t vibratoDepth;
  int8_t pulseDelay;
  int8_t fineTune;
  uint8_t tickCounter;
  uint8_t speed;
};

struct PlayerState {
  ChannelState channels[10];
  const uint8_t* songData;
  uint32_t songSize;
  const uint8_t* sampleData;
  uint32_t sampleSize;
  uint32_t pulseTable;  // offset of the level-pulse table
  uint16_t endMask;
  int16_t readSlide;
  uint8_t oldLayout;  // the table words sit at the old header's offsets (set by Init)
  uint16_t cutMask;   // channels stopped because their data lies outside the image
};

using VariantInit = void (*)(const OplPort* port, PlayerState* state, const uint8_t* songData, uint32_t songSize,
                             const uint8_t* sampleData, uint32_t sampleSize);
using VariantStartSubsong = int (*)(const OplPort* port, PlayerState* state, int32_t subsong);
using VariantTick = int (*)(const OplPort* port, PlayerState* state);

struct ReplayVariant {
  VariantInit init;
  VariantStartSubsong startSubsong;
  VariantTick tick;
  const char* name;
  bool built;  // false: the variant's replay is not available yet
};

inline constexpr int kVariantCount = 6;
const ReplayVariant& Variant(int index);

}  // namespace pellidor
