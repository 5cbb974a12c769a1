#include "replay/version34.h"

namespace pellidor {

int StartSubsongVersion34(const OplPort* port, PlayerState* s, int32_t subsong) {
  uint32_t entry;
  if (!SubsongEntry(s, subsong, HeaderByte(s, kSubsongCountAt), HeaderWord(s, kSubsongTableAt), 0, &entry)) return 0;
  for (int c = 0; c < 9; ++c) {
    ChannelState& ch = s->channels[c];
    uint16_t t;
    uint8_t v;
    // An entry cut by the end of the image starts the channels before the cut.
    if (!ReadWord(s, entry + 2u * c, &t) || !ReadByte(s, entry + 18 + c, &v)) break;
    if (t == 0 || ch.active == 2) continue;
    uint8_t speed;
    if (!ReadByte(s, t, &speed)) {
      // A track outside the image: the channel stops as at its end and falls silent.
      StopChannelOutside(s, c);
      ch.vibratoSum = 0;
      ch.fineTune = 0;
      SilenceChannel(port, c);
      continue;
    }
    ch.songData = 0;
    ch.orderList = t + 2u;
    ch.speed = speed;
    ch.channelLevel = v & 0x3F;
    ch.active = (v & 0x40) ? ch.active + 1 : 1;
    ch.patternPos = 0;
    ch.orderPos = 0;
    if (!(v & 0x80)) {
      ch.tickCounter = 0;
      ch.rowsLeft = 0;
      ch.slide = 0;
      ch.noteLevel = 0;
      ch.pendingNoteLevel = 0;
      SilenceChannel(port, c);
    }
  }
  return 0;
}

void WriteLevelsVersion34(const OplPort* port, const ChannelState& ch, int c) {
  WriteRegister(port, 0x40 + kOperator2Slot[c], ScaledLevel(ch.operator2Level, ch.outputLevel));
  WriteRegister(port, 0x40 + kOperator1Slot[c],
                (ch.connection & 1) ? ScaledLevel(ch.operator1Level, ch.outputLevel) : ch.operator1Level);
  WriteRegister(port, 0xC0 + c, ch.connection);
}

}  // namespace pellidor
