// Version 2, and the operations of its family (see version2.h).
#include "replay/version2.h"

#include "replay/variants.h"

namespace pellidor {

// Everything that reads header tables goes through here, so oldLayout must be set before the first
// call.
const TableWords& LayoutWords(const PlayerState* s) { return s->oldLayout ? kOldLayoutWords : kNewLayoutWords; }

void InitFamily(const OplPort* port, PlayerState* s, const uint8_t* songData, uint32_t songSize, int channels) {
  *s = PlayerState{};
  // The bytes are not copied, so the song image must outlive the playing state.
  s->songData = songData;
  s->songSize = songSize;
  // The signature starts with 0x4A; an old-layout file starts with its version, 0 or 1.
  s->oldLayout = songSize > 0 && songData[0] <= 1;
  for (int c = 0; c < channels; ++c) SilenceChannel(port, c);
  WriteRegister(port, 0x01, 0x20);
  WriteRegister(port, 0x08, 0x00);
  WriteRegister(port, 0xBD, 0xC0);
}

int StartSubsongFamily(const OplPort* port, PlayerState* s, int32_t subsong, int channels) {
  const TableWords& words = LayoutWords(s);
  // The volume bytes follow the track words: with 9 channels the words fill bytes 0-17 and the
  // volumes bytes 18-26.
  const uint32_t volumes = 2u * channels;
  uint32_t entry;
  if (!SubsongEntry(s, subsong, HeaderByte(s, words.subsongCount), HeaderWord(s, words.subsongs), 0, &entry)) return 0;
  for (int c = 0; c < channels; ++c) {
    ChannelState& ch = s->channels[c];
    uint16_t t;
    uint8_t v, speed;
    // An entry cut by the end of the image starts the channels before the cut.
    if (!ReadWord(s, entry + 2u * c, &t)) break;
    // A zero track word leaves the channel untouched, so whatever it was playing goes on.
    if (t == 0) continue;
    if (!ReadByte(s, entry + volumes + c, &v)) break;
    if (!ReadByte(s, t, &speed)) {
      // A track outside the image: the channel stops as at its end and falls silent.
      StopChannelOutside(s, c);
      SilenceChannel(port, c);
      continue;
    }
    ch.orderList = t + 2u;
    ch.speed = speed;
    ch.channelLevel = v & 0x3F;
    ch.active = 1;
    ch.patternPos = 0;
    ch.orderPos = 0;
    // With bit 7 set the counters and the sounding note carry on. Otherwise they restart: at speed
    // 2 the first tick reloads the counter to 2, the second reaches 1 with rowsLeft 0 and reads
    // ahead, and the third starts the event.
    if (!(v & 0x80)) {
      ch.tickCounter = 0;
      ch.rowsLeft = 0;
      ch.slide = 0;
      ch.noteLevel = 0;
      SilenceChannel(port, c);
    }
  }
  return 0;
}

PatternResult ReadPattern(PlayerState* s, int c, uint16_t p, int32_t* budget, PatternWordReader word) {
  ChannelState& ch = s->channels[c];
  uint16_t start;
  if (!ReadWord(s, HeaderWord(s, LayoutWords(s).patterns) + 2u * p, &start)) return PatternOutside;
  for (;;) {
    uint16_t w;
    // Each word costs one unit of budget, commands included, so a long run of commands cannot hold
    // up the tick. A spent budget gives the same result as a position outside the image.
    if ((*budget)-- <= 0 || !ReadWord(s, start + 2u * ch.patternPos, &w)) return PatternOutside;
    ++ch.patternPos;
    if (w == kEndOfPattern) {
      ++ch.orderPos;
      ch.patternPos = 0;
      return PatternEnded;
    }
    if (word(s, ch, w)) return PatternEvent;
  }
}

void PitchedNote(PlayerState* s, ChannelState& ch, int index, bool tie) {
  if (tie) {
    ch.noteMode = 2;
  } else {
    ch.noteMode = 0;
    // The key goes off at read-ahead, while pitch and slide wait for StartEventFamily. The update
    // in between writes the cleared key bit, which the chip must see before a new key-on can start
    // an attack.
    ch.keyOn = 0;
  }
  ch.pendingKeyOn = 0x20;
  ch.pendingFrequency = NoteFrequency(index);
  ch.vibratoDepth = 0;
  // readSlide belongs to the player, not to the channel, so the value may come from a slide
  // command read on another channel.
  ch.pendingSlide = s->readSlide;
}

bool Version2Word(PlayerState* s, ChannelState& ch, uint16_t w) {
  switch (w >> 12) {
    case 0x6:
      // The whole word is kept because StartEventFamily tells a rest by a value of 0x6000 or more;
      // a note's duration is at most 0x1F.
      ch.eventWord = w;
      ch.keyOn = 0;
      return true;
    case 0x7: ch.pendingVibrato = w & 0xFFF; return false;
    case 0x9: ch.pendingNoteLevel = w & 0x3F; return false;
    case 0xC: ch.instrument = w & 0xFFF; return false;
    // pendingSlide is set here too because note values 0 and 0x7E do not pass through PitchedNote.
    // 0xD003 slides by +3, 0xE003 by -3.
    case 0xD: ch.pendingSlide = s->readSlide = static_cast<int16_t>(w & 0xFFF); return false;
    case 0xE: ch.pendingSlide = s->readSlide = static_cast<int16_t>(-(w & 0xFFF)); return false;
    default: break;
  }
  // For example, 0x2510 holds duration 5 and note 16, tied by bit 0x2000. Bit 0x80 is clear, so a
  // transpose of 4 makes the index 18.
  ch.eventWord = (w >> 8) & 0x1F;
  const int n = w & 0x7F;
  if (n == 0) {
    ch.keyOn = 0;
    ch.noteMode = 1;
  } else if (n == 0x7E) {
    ch.noteMode = 1;
  } else {
    PitchedNote(s, ch, n + ((w & 0x80) ? 0 : ch.transpose / 2), w & 0x2000);
  }
  return true;
}

PatternResult ReadPatternWordsVersion2(const OplPort*, PlayerState* s, int c, uint16_t p, int32_t* budget) {
  return ReadPattern(s, c, p, budget, Version2Word);
}

void StartEventFamily(const OplPort* port, PlayerState* s, int c, bool takeNoteLevel, InstrumentLoader load) {
  ChannelState& ch = s->channels[c];
  // Events start when rowsLeft drops below 0, so a duration of 5 lasts six rows.
  ch.rowsLeft = static_cast<int16_t>(ch.eventWord & 0xFFF);
  if (ch.eventWord >= 0x6000) return load(port, s, c, 0);  // a rest: record 0, key stays off
  if (ch.pendingVibrato != kNoVibrato) {
    ch.vibratoSpeed = static_cast<uint8_t>(ch.pendingVibrato >> 8);
    // Half a swing comes first, so that the pitch moves evenly around the note: speed 6 with depth
    // 4 goes up 3 steps to +12, down 6 to -12, then up 6 again.
    ch.vibratoPhase = static_cast<int8_t>(ch.vibratoSpeed >> 1);
    ch.vibratoDepth = static_cast<uint8_t>(ch.pendingVibrato);
    ch.pendingVibrato = kNoVibrato;
  }
  if (takeNoteLevel) ch.noteLevel = ch.pendingNoteLevel;
  ch.slide = ch.pendingSlide;
  // Mode 1 keeps pitch, key and instrument and takes the effects alone; mode 2 also takes the new
  // pitch; mode 0 goes on to key and instrument.
  if (ch.noteMode == 1) return;
  ch.frequency = ch.pendingFrequency;
  if (ch.noteMode == 2) return;
  ch.keyOn = ch.pendingKeyOn;
  load(port, s, c, ch.instrument);
}

void SetInstrumentVersion2(const OplPort* port, PlayerState* s, int c, uint16_t record) {
  ChannelState& ch = s->channels[c];
  // A plain sum: numbers up to 0xFFF can reach past the image, which stops the channel.
  const uint32_t at = HeaderWord(s, LayoutWords(s).instruments) + 16u * record;
  uint8_t pulse;
  // Byte 11 decides whether byte 12 is needed. Checking before the first write means that a cut
  // record changes no instrument register.
  if (!ReadByte(s, at + 11, &pulse) || !Inside(s, at, pulse ? 13 : 12)) return StopChannelOutside(s, c);
  const uint8_t* r = s->songData + at;
  ch.operator2Level = r[2];
  ch.operator1Level = r[7];
  ch.pulseOn = pulse;
  if (pulse) {
    ch.pulseSpeed = r[12];
    ch.pulseRecord = at + 8;  // its byte 3, the instrument's byte 11, names the first record
    // With both counters at 0 the next StepPulse fetches the first pulse record at once.
    ch.pulseLeft = 0;
    ch.pulseDelay = 0;
  }
  WriteInstrumentOperators(port, c, r);
  ch.connection = r[10];
}

void StartEventVersion2(const OplPort* port, PlayerState* s, int c) {
  StartEventFamily(port, s, c, true, SetInstrumentVersion2);
}

void StepPulse(PlayerState* s, int c) {
  ChannelState& ch = s->channels[c];
  // 8-bit signed like the field: a pulse speed of 128 or more wraps.
  ch.pulseDelay = static_cast<int8_t>(ch.pulseDelay - 1);
  if (ch.pulseDelay >= 0) return;
  // A speed of 3 gives one step on every fourth call.
  ch.pulseDelay = static_cast<int8_t>(ch.pulseSpeed);
  if (ch.pulseLeft == 0) {
    // Records are numbered from 1; record 0 lies 65532 bytes past the table, a record outside
    // the image stops the channel.
    uint8_t next;
    if (!ReadByte(s, ch.pulseRecord + 3, &next)) return StopChannelOutside(s, c);
    const uint32_t at = s->pulseTable + ((4u * (next - 1u)) & 0xFFFF);
    if (!Inside(s, at, 3)) return StopChannelOutside(s, c);
    ch.pulseRecord = at;
    ch.pulseLeft = static_cast<uint8_t>(s->songData[at + 2] + 1);
    if (s->songData[at] != 0xFF) ch.operator1Level = s->songData[at];
  }
  --ch.pulseLeft;
  // The sum wraps within 0-63, so an added byte of 0xFF lowers the level by 1: 10 becomes 9, and 0
  // becomes 63.
  ch.operator1Level = static_cast<uint8_t>((ch.operator1Level + s->songData[ch.pulseRecord + 1]) & 0x3F);
}

void WriteChannelVersion2(const OplPort* port, const ChannelState& ch, int c) {
  WriteRegister(port, 0x40 + kOperator2Slot[c], AttenuatedLevel(ch.operator2Level, ch.outputLevel));
  // Operator 1 is heard directly when connection bit 0 is set and must then follow the volume.
  // Otherwise it shapes the timbre, which a volume change must not alter.
  WriteRegister(port, 0x40 + kOperator1Slot[c],
                (ch.connection & 1) ? AttenuatedLevel(ch.operator1Level, ch.outputLevel) : ch.operator1Level);
  WriteRegister(port, 0xC0 + c, ch.connection);
  WriteFrequency(port, ch, c);
}

void UpdateChannelVersion2(const OplPort* port, PlayerState* s, int c, int r) {
  ChannelState& ch = s->channels[c];
  if (r != 1) {
    SlideAndVibrato(ch);
    ch.outputLevel = SumOutputLevel(ch);
    if (ch.pulseOn) StepPulse(s, c);
  }
  WriteChannelVersion2(port, ch, c);
}

int TickFamily(const OplPort* port, PlayerState* s, const FamilyTick& rules) {
  for (int c = 0; c < rules.channels; ++c) {
    ChannelState& ch = s->channels[c];
    if (!ch.active) {
      s->endMask = static_cast<uint16_t>(s->endMask | 1u << c);
      continue;
    }
    // The counter runs speed, ..., 1, 0: a row boundary at 0, the read-ahead at 1 on the last row.
    --ch.tickCounter;
    // A row therefore lasts speed + 1 ticks.
    if (static_cast<int8_t>(ch.tickCounter) < 0) ch.tickCounter = ch.speed;
    if (rules.speedZeroEnds && ch.speed == 0) s->endMask = static_cast<uint16_t>(s->endMask | 1u << c);
    int r = 0;
    if (ch.tickCounter == 0) {
      // The update below runs after this, so a new note's key and pitch reach the chip on the same
      // tick, with the first slide step already added.
      if (--ch.rowsLeft < 0) rules.startEvent(port, s, c);
    } else if (ch.tickCounter == 1 && ch.rowsLeft == 0) {
      r = ReadAhead(port, s, c, rules.order);
    }
    if (!ch.active) r = 1;  // stopped on this tick: only the channel's registers are written
    rules.update(port, s, c, r);
  }
  return EndOfSong(s, static_cast<uint16_t>((1u << rules.channels) - 1));
}

namespace {

constexpr FamilyTick kVersion2 = {9, false, kOrderRulesVersion2, StartEventVersion2, UpdateChannelVersion2};

}  // namespace

void InitVersion2(const OplPort* port, PlayerState* s, const uint8_t* songData, uint32_t songSize, const uint8_t*,
                  uint32_t) {
  InitFamily(port, s, songData, songSize, 9);
  // This must follow InitFamily, which clears the state and sets the song pointer and layout that
  // the lookup needs.
  s->pulseTable = HeaderWord(s, LayoutWords(s).pulses);
}

int StartSubsongVersion2(const OplPort* port, PlayerState* s, int32_t subsong) {
  return StartSubsongFamily(port, s, subsong, 9);
}

int TickVersion2(const OplPort* port, PlayerState* s) { return TickFamily(port, s, kVersion2); }

}  // namespace pellidor
