// Version 3: the speed accumulator of version 4 without spfx chains, hard restart or fine tune.
// Its pattern words and event start are those of version 2.
#include "replay/variants.h"
#include "replay/version2.h"
#include "replay/version34.h"

namespace pellidor {
namespace {

constexpr OrderRules kRules = {true, nullptr, nullptr, ReadPatternWordsVersion2};

void SetInstrument(const OplPort* port, PlayerState* s, int c, uint16_t record) {
  ChannelState& ch = s->channels[c];
  const uint32_t at = (HeaderWord(s, kInstrumentTableAt) + 16u * record) & 0xFFFF;
  if (const uint32_t inside = BytesInside(s, at, 11); inside < 11) {
    // Cut by the end of the image: bytes 2 and 7 are read first, then the operator bytes in order;
    // the channel stops at the first byte outside, after the writes made before it.
    if (inside > 7) WriteInstrumentOperators(port, c, s->songData + at, inside);
    return StopChannelOutside(s, c);
  }
  const uint8_t* r = s->songData + at;
  ch.operator2Level = r[2];
  ch.operator1Level = r[7];
  WriteInstrumentOperators(port, c, r);
  ch.connection = r[10];
}

void UpdateChannel(const OplPort* port, PlayerState* s, int c, int r) {
  ChannelState& ch = s->channels[c];
  if (r != 1) {
    SlideAndVibrato(ch);
    ch.outputLevel = ProductOutputLevel(ch);
  }
  WriteLevelsVersion34(port, ch, c);
  WriteFrequency(port, ch, c);
}

}  // namespace

void InitVersion3(const OplPort* port, PlayerState* s, const uint8_t* songData, uint32_t songSize, const uint8_t*,
                  uint32_t) {
  InitFamily(port, s, songData, songSize, 9);
  s->oldLayout = 0;
}

int TickVersion3(const OplPort* port, PlayerState* s) {
  for (int c = 0; c < 9; ++c) {
    ChannelState& ch = s->channels[c];
    if (!ch.active) {
      s->endMask = static_cast<uint16_t>(s->endMask | 1u << c);
      continue;
    }
    ch.tickCounter = static_cast<uint8_t>(ch.tickCounter + ch.speed);
    int r = 0;
    if (static_cast<int8_t>(ch.tickCounter) <= 0) {
      --ch.rowsLeft;
      ch.tickCounter &= 0x7F;
      if (ch.rowsLeft < 0) StartEventFamily(port, s, c, true, SetInstrument);
    } else if (static_cast<int8_t>(static_cast<uint8_t>(ch.speed + ch.tickCounter)) <= 0 && ch.rowsLeft == 0) {
      // The row boundary comes on the next tick.
      r = ReadAhead(port, s, c, kRules);
    }
    if (!ch.active) r = 1;  // stopped on this tick: only the channel's registers are written
    UpdateChannel(port, s, c, r);
  }
  return EndOfSong(s, 0x1FF);
}

}  // namespace pellidor
