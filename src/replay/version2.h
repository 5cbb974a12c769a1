// The version-2 family: versions 0, 1 and 2 and the FM channels of D01 run on these operations
// (down-counter timing, attenuation levels, level pulse). Version 3 reads its patterns and starts
// its events with them as well.
#pragma once
#include "replay/framework.h"

namespace pellidor {

// Header offsets of the table positions (and of the subsong count) in the raw file.
struct TableWords {
  uint32_t subsongCount, subsongs, patterns, instruments, pulses;
};
inline constexpr TableWords kNewLayoutWords{9, 107, 109, 111, 115};
inline constexpr TableWords kOldLayoutWords{2, 3, 5, 7, 11};

// The old layout's words for a file without the signature, else the new header's. A new-layout
// file of version 0 or 1 thus plays by its own header: the old words would lie in its signature.
const TableWords& LayoutWords(const PlayerState* s);

// Zero-fills the state and silences channels 0 to channels - 1, then the three global registers.
void InitFamily(const OplPort* port, PlayerState* s, const uint8_t* songData, uint32_t songSize, int channels);

// Starts the channels of the subsong's entry: channels track words, then one volume byte each.
int StartSubsongFamily(const OplPort* port, PlayerState* s, int32_t subsong, int channels);

// Handles one pattern word other than the end word; true when it was an event.
using PatternWordReader = bool (*)(PlayerState* s, ChannelState& ch, uint16_t w);
// Reads pattern p from patternPos on with the given word reader.
PatternResult ReadPattern(PlayerState* s, int c, uint16_t p, int32_t* budget, PatternWordReader word);
// The pattern words of versions 1 to 3 and D01.
bool Version2Word(PlayerState* s, ChannelState& ch, uint16_t w);
PatternResult ReadPatternWordsVersion2(const OplPort* port, PlayerState* s, int c, uint16_t p, int32_t* budget);
// A pitched note word: note-table index (transposition applied) and the tie bit.
void PitchedNote(PlayerState* s, ChannelState& ch, int index, bool tie);

inline constexpr OrderRules kOrderRulesVersion2 = {false, nullptr, nullptr, ReadPatternWordsVersion2};

// Loads instrument record number record into channel c and the chip.
using InstrumentLoader = void (*)(const OplPort* port, PlayerState* s, int c, uint16_t record);
// Starts the event read ahead; takeNoteLevel is false where the note-level command acts at once.
void StartEventFamily(const OplPort* port, PlayerState* s, int c, bool takeNoteLevel, InstrumentLoader load);
void SetInstrumentVersion2(const OplPort* port, PlayerState* s, int c, uint16_t record);
void StartEventVersion2(const OplPort* port, PlayerState* s, int c);

// Frequency += slide, then one vibrato step with a signed depth.
inline void SlideAndVibrato(ChannelState& ch) {
  ch.frequency = static_cast<uint16_t>(ch.frequency + ch.slide);
  const int step = static_cast<int8_t>(ch.vibratoDepth);
  if (ch.vibratoPhase < 0) {
    ch.frequency = static_cast<uint16_t>(ch.frequency - step);
    if (++ch.vibratoPhase == 0) ch.vibratoPhase = static_cast<int8_t>(ch.vibratoSpeed);
  } else {
    ch.frequency = static_cast<uint16_t>(ch.frequency + step);
    if (--ch.vibratoPhase <= 0) ch.vibratoPhase = static_cast<int8_t>(-ch.vibratoSpeed);
  }
}

// The attenuation: channel level plus note level, at most 63.
inline uint8_t SumOutputLevel(const ChannelState& ch) {
  const int l = ch.channelLevel + ch.noteLevel;
  return static_cast<uint8_t>(l > 63 ? 63 : l);
}

// A level byte with the larger (quieter) of its own level and outputLevel, key-scale bits kept.
inline int AttenuatedLevel(int levelByte, int outputLevel) {
  const int own = levelByte & 0x3F;
  return (levelByte & 0xC0) | (own > outputLevel ? own : outputLevel);
}

// Registers 0xA0 and 0xB0 of channel c: the frequency word and the key.
inline void WriteFrequency(const OplPort* port, const ChannelState& ch, int c) {
  WriteRegister(port, 0xA0 + c, ch.frequency & 0xFF);
  WriteRegister(port, 0xB0 + c, (ch.frequency >> 8) + ch.keyOn);
}

// One level-pulse step, on the ticks the pulse delay runs out.
void StepPulse(PlayerState* s, int c);
void WriteChannelVersion2(const OplPort* port, const ChannelState& ch, int c);
void UpdateChannelVersion2(const OplPort* port, PlayerState* s, int c, int r);

// What a down-counter variant plugs into the shared tick.
struct FamilyTick {
  int channels;
  bool speedZeroEnds;  // a channel at speed 0 sets its end bit on every tick
  OrderRules order;
  void (*startEvent)(const OplPort* port, PlayerState* s, int c);
  void (*update)(const OplPort* port, PlayerState* s, int c, int r);
};
// The down-counter tick over the variant's channels, then the end-of-song rule.
int TickFamily(const OplPort* port, PlayerState* s, const FamilyTick& rules);

}  // namespace pellidor
