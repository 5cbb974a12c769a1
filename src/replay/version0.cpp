// Version 0: version 1 with durations set by a command, no level pulse, the modulator level
// written at instrument load only, and feedback and connection in two instrument bytes.
#include "replay/variants.h"
#include "replay/version2.h"

namespace pellidor {
namespace {

bool Version0Word(PlayerState* s, ChannelState& ch, uint16_t w) {
  switch (w >> 12) {
    case 0x8: ch.eventWord = w & 0xFFF; return false;
    case 0x9: ch.noteLevel = w & 0x3F; return false;
    case 0x6:
    case 0x7:
    case 0xC:
    case 0xD:
    case 0xE: return Version2Word(s, ch, w);  // rest and commands as in version 2
    default: break;
  }
  // A note keeps the last duration. After a rest that is the rest's: the note then sounds for as
  // many rows as the rest lasted instead of being started as a rest.
  ch.eventWord &= 0xFFF;
  const int n = w & 0xFF;
  if (n == 0) {
    ch.keyOn = 0;
    ch.noteMode = 1;
  } else if (n == 0x80) {
    ch.noteMode = 1;
  } else {
    PitchedNote(s, ch, n + ((w & 0xFF00) == 0x0200 ? 0 : ch.transpose / 2), (w & 0x0F00) == 0x0100);
  }
  return true;
}

PatternResult ReadPatternWords(const OplPort*, PlayerState* s, int c, uint16_t p, int32_t* budget) {
  return ReadPattern(s, c, p, budget, Version0Word);
}

void SetInstrument(const OplPort* port, PlayerState* s, int c, uint16_t record) {
  ChannelState& ch = s->channels[c];
  const uint32_t at = HeaderWord(s, LayoutWords(s).instruments) + 16u * record;
  // A record cut by the end of the image writes its registers up to the first byte past the end,
  // then the channel stops.
  const uint32_t inside = BytesInside(s, at, 12);
  if (inside <= 2) return StopChannelOutside(s, c);
  const uint8_t* r = s->songData + at;
  ch.operator2Level = r[2];
  const int s1 = kOperator1Slot[c], s2 = kOperator2Slot[c];
  const struct {
    int reg;
    uint32_t byte;
  } writes[9] = {{0x60 + s2, 0}, {0x80 + s2, 1}, {0x20 + s2, 3}, {0xE0 + s2, 4}, {0x60 + s1, 5},
                 {0x80 + s1, 6}, {0x40 + s1, 7}, {0x20 + s1, 8}, {0xE0 + s1, 9}};
  for (const auto& w : writes) {
    if (w.byte >= inside) return StopChannelOutside(s, c);
    WriteRegister(port, w.reg, r[w.byte]);
  }
  if (inside < 12) return StopChannelOutside(s, c);
  ch.connection = static_cast<uint8_t>(2 * r[10] + r[11]);
}

void StartEvent(const OplPort* port, PlayerState* s, int c) { StartEventFamily(port, s, c, false, SetInstrument); }

void UpdateChannel(const OplPort* port, PlayerState* s, int c, int r) {
  ChannelState& ch = s->channels[c];
  if (r != 1) {
    SlideAndVibrato(ch);
    ch.outputLevel = SumOutputLevel(ch);
  }
  WriteRegister(port, 0x40 + kOperator2Slot[c], AttenuatedLevel(ch.operator2Level, ch.outputLevel));
  WriteRegister(port, 0xC0 + c, ch.connection);
  WriteFrequency(port, ch, c);
}

constexpr FamilyTick kVersion0 = {9, true, {false, nullptr, nullptr, ReadPatternWords}, StartEvent, UpdateChannel};

}  // namespace

void InitVersion0(const OplPort* port, PlayerState* s, const uint8_t* songData, uint32_t songSize, const uint8_t*,
                  uint32_t) {
  InitFamily(port, s, songData, songSize, 9);
}

int TickVersion0(const OplPort* port, PlayerState* s) { return TickFamily(port, s, kVersion0); }

}  // namespace pellidor
