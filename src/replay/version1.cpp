// Version 1: version 2 on the old header layout, with a note-level command that acts at once.
#include "replay/variants.h"
#include "replay/version2.h"

namespace pellidor {
namespace {

bool Version1Word(PlayerState* s, ChannelState& ch, uint16_t w) {
  if ((w >> 12) == 0x9) {
    ch.noteLevel = w & 0x3F;
    return false;
  }
  return Version2Word(s, ch, w);
}

PatternResult ReadPatternWords(const OplPort*, PlayerState* s, int c, uint16_t p, int32_t* budget) {
  return ReadPattern(s, c, p, budget, Version1Word);
}

void StartEvent(const OplPort* port, PlayerState* s, int c) {
  StartEventFamily(port, s, c, false, SetInstrumentVersion2);
}

constexpr FamilyTick kVersion1 = {9, false, {false, nullptr, nullptr, ReadPatternWords}, StartEvent,
                                  UpdateChannelVersion2};

}  // namespace

int TickVersion1(const OplPort* port, PlayerState* s) { return TickFamily(port, s, kVersion1); }

}  // namespace pellidor
