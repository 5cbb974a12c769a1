// Version 4: spfx chains, hard restart and fine tune on the speed accumulator.
#include "replay/variants.h"
#include "replay/version34.h"

namespace pellidor {
namespace {

// WriteChannel still runs on the tick of the stop and adds fineTune to the frequency, so the
// tuning is cleared along with the sum.
void StopOnOutside(PlayerState* s, int c) {
  StopChannelOutside(s, c);
  s->channels[c].vibratoSum = 0;
  s->channels[c].fineTune = 0;
}

// The address wraps at 16 bits: with the table at 0xF000, index 0x300 gives 0x10800, which becomes
// 0x0800.
uint32_t SpfxRecord(const PlayerState* s, uint16_t index) {
  return (HeaderWord(s, kEffectTableAt) + 8u * index) & 0xFFFF;
}

// Loads record spfxIndex; false when its bytes 0-5 leave the image (the next-record word is read
// only when the record hands over).
bool LoadSpfxRecord(PlayerState* s, ChannelState& ch, uint32_t* position) {
  uint32_t at = SpfxRecord(s, ch.spfxIndex);
  if (!Inside(s, at, 6)) return false;
  const uint8_t* r = s->songData + at;
  ch.spfxHalftone = static_cast<int8_t>(r[2]);
  ch.spfxModLevel = r[3];
  ch.spfxLevelStep = r[4];
  // The delay is at least 1 after a load, which StepSpfx relies on to end its loop. Byte 5 = 2
  // holds the record for three ticks; 255 stays 255 instead of wrapping to 0.
  ch.spfxDelay = r[5] == 255 ? 255 : static_cast<uint8_t>(r[5] + 1);
  uint16_t word = static_cast<uint16_t>(r[0] | r[1] << 8);
  // Bit 15 marks a fixed pitch and the rest is an instrument number: 0x8002 means fixed pitch and
  // byte offset 32.
  ch.spfxFixedPitch = word >> 15;
  *position = ((word & 0x7FFFu) * 16u) & 0xFFFF;
  return true;
}

// Takes a byte offset into the instrument table, not a record number. Inside a chain a
// spfxModLevel of 0xFF lets the modulator level run on across records, except at the start of an
// event. Any other value replaces the level but keeps the key-scale bits: byte 7 = 0x8A with level
// 0x10 gives 0x90.
void SetInstrument(const OplPort* port, PlayerState* s, int c, uint32_t position, bool atEventStart) {
  ChannelState& ch = s->channels[c];
  uint32_t at = (HeaderWord(s, kInstrumentTableAt) + position) & 0xFFFF;
  if (const uint32_t inside = BytesInside(s, at, 14); inside < 14) {
    // Cut by the end of the image: the record is read in its order (byte 7 when the level takes it,
    // byte 2, the operator bytes, bytes 10-13) and the channel stops at the first byte outside,
    // after the writes made before it.
    const bool takesByte7 = ch.spfxIndex == kNoSpfx || ch.spfxModLevel != 0xFF || atEventStart;
    if (inside > 2 && (!takesByte7 || inside > 7)) WriteInstrumentOperators(port, c, s->songData + at, inside);
    return StopOnOutside(s, c);
  }
  const uint8_t* r = s->songData + at;
  if (ch.spfxIndex == kNoSpfx)
    ch.operator1Level = r[7];
  else if (ch.spfxModLevel != 0xFF)
    ch.operator1Level = static_cast<uint8_t>((r[7] & 0xC0) | ch.spfxModLevel);
  else if (atEventStart)
    ch.operator1Level = r[7];
  ch.operator2Level = r[2];
  WriteInstrumentOperators(port, c, r);
  ch.connection = r[10];
  ch.fineTune = static_cast<int8_t>(r[11]);
  // These two values act on the note that follows this instrument: the lead sets how early it is
  // read, the release how the old sound fades before it.
  ch.restartLead = r[12];
  ch.restartRelease = r[13];
}

PatternResult ReadPatternWords(const OplPort* port, PlayerState* s, int c, uint16_t p, int32_t* budget) {
  ChannelState& ch = s->channels[c];
  const uint32_t table = HeaderWord(s, kPatternTableAt);
  for (;;) {
    uint16_t w;
    if ((*budget)-- <= 0 || !PatternWord(s, table, p, ch.patternPos, &w)) return PatternOutside;
    ++ch.patternPos;
    if (w == kEndOfPattern) {
      ++ch.orderPos;
      ch.patternPos = 0;
      return PatternEnded;
    }
    switch (w >> 12) {
      case 0x6:
        ch.eventWord = w;
        ch.keyOn = 0;
        return PatternEvent;
      case 0x7: ch.pendingVibrato = w & 0xFFF; continue;
      case 0x9: ch.pendingNoteLevel = w & 0x3F; continue;
      // spfxStart remembers the head of the chain, while spfxIndex moves along it; StartEvent
      // copies the head back for each new note.
      case 0xB: ch.spfxStart = ch.spfxIndex = w & 0xFFF; continue;
      case 0xC:
        ch.instrument = w & 0xFFF;
        ch.spfxStart = ch.spfxIndex = kNoSpfx;
        continue;
      case 0xD: ch.pendingSlide = s->readSlide = static_cast<int16_t>(w & 0xFFF); continue;
      case 0xE: ch.pendingSlide = s->readSlide = static_cast<int16_t>(-(w & 0xFFF)); continue;
      default: break;
    }
    ch.eventWord = (w >> 8) & 0x1F;
    const int n = w & 0x7F;
    if (n == 0) {
      ch.keyOn = 0;
      ch.noteMode = 1;
      return PatternEvent;
    }
    if (n == 0x7E) {
      ch.noteMode = 1;
      return PatternEvent;
    }
    if (w & 0x2000) {
      ch.noteMode = 2;
    } else {
      ch.noteMode = 0;
      ch.keyOn = 0;
    }
    ch.pendingKeyOn = 0x20;
    // Note codes count in half index steps, so an odd transpose is not lost until the shift: note
    // 20 with transpose 3 gives code 43 and index 21.
    const int code = n * 2 + ((w & 0x80) ? 0 : ch.transpose);
    ch.pendingNoteCode = static_cast<uint8_t>(code);
    ch.pendingFrequency = NoteFrequency(code >> 1);
    ch.pendingSlide = s->readSlide;
    ch.pendingSlideSum = 0;
    ch.vibratoDepth = 0;
    ch.vibratoSum = 0;
    // Hard restart: with the key already off, the carrier gets its release rate now, some ticks
    // before the new note. A tie has no new attack and skips this.
    if (ch.noteMode == 0 && ch.restartLead != 0) WriteRegister(port, 0x80 + kOperator2Slot[c], ch.restartRelease);
    return PatternEvent;
  }
}

void BeforeStep(PlayerState* s, int c) {
  ChannelState& ch = s->channels[c];
  // With a lead of several ticks the read-ahead condition holds on more than one of them; this
  // flag stops a second read until StartEvent clears it.
  ch.eventPending = 1;
  // Events in note mode 1 do not set pendingSlideSum themselves, so StartEvent would otherwise
  // load an outdated sum.
  ch.pendingSlideSum = ch.slideSum;
}

void OnStop(PlayerState* s, int c) {
  s->channels[c].vibratoSum = 0;
  s->channels[c].fineTune = 0;
}

constexpr OrderRules kRules = {true, BeforeStep, OnStop, ReadPatternWords};

void StartEvent(const OplPort* port, PlayerState* s, int c) {
  ChannelState& ch = s->channels[c];
  ch.rowsLeft = static_cast<int16_t>(ch.eventWord & 0xFFF);
  ch.eventPending = 0;
  if (ch.eventWord >= 0x6000) return SetInstrument(port, s, c, 0, true);
  if (ch.pendingVibrato != kNoVibrato) {
    ch.vibratoSpeed = static_cast<uint8_t>(ch.pendingVibrato >> 8);
    ch.vibratoPhase = static_cast<int8_t>(ch.vibratoSpeed >> 1);
    ch.vibratoDepth = static_cast<uint8_t>(ch.pendingVibrato);
    ch.pendingVibrato = kNoVibrato;
    ch.vibratoSum = 0;
  }
  ch.slide = ch.pendingSlide;
  ch.noteLevel = ch.pendingNoteLevel;
  ch.slideSum = ch.pendingSlideSum;
  if (ch.noteMode == 1) return;
  ch.frequency = ch.pendingFrequency;
  ch.noteCode = ch.pendingNoteCode;
  if (ch.noteMode == 2) return;
  ch.keyOn = ch.pendingKeyOn;
  ch.spfxIndex = ch.spfxStart;
  // Without a chain the instrument command decides; with one, LoadSpfxRecord overwrites the
  // position with the record's own instrument.
  uint32_t position = (ch.instrument * 16u) & 0xFFFF;
  if (ch.spfxIndex != kNoSpfx && !LoadSpfxRecord(s, ch, &position)) return StopOnOutside(s, c);
  SetInstrument(port, s, c, position, true);
}

void StepSpfx(const OplPort* port, PlayerState* s, int c) {
  ChannelState& ch = s->channels[c];
  // At most two passes: a freshly loaded record has a delay of at least 1 and returns, so even a
  // record that names itself as next cannot loop forever.
  while (ch.spfxIndex != kNoSpfx && ch.active) {
    const int pitch = ch.spfxHalftone * 2 + (ch.spfxFixedPitch ? 0 : ch.noteCode);
    ch.operator1Level = static_cast<uint8_t>((ch.operator1Level & 0xC0) | ((ch.operator1Level + ch.spfxLevelStep) & 0x3F));
    // The mask keeps a negative pitch inside 0-127: -2 becomes index 127.
    ch.frequency = NoteFrequency((static_cast<uint16_t>(pitch) >> 1) & 0x7F);
    if (ch.spfxDelay != 0) {
      --ch.spfxDelay;
      return;
    }
    uint16_t next;
    if (!ReadWord(s, SpfxRecord(s, ch.spfxIndex) + 6, &next)) return StopOnOutside(s, c);
    ch.spfxIndex = next;
    if (next == kNoSpfx) return;
    uint32_t position;
    if (!LoadSpfxRecord(s, ch, &position)) return StopOnOutside(s, c);
    SetInstrument(port, s, c, position, false);
  }
}

void WriteChannel(const OplPort* port, const ChannelState& ch, int c) {
  WriteLevelsVersion34(port, ch, c);
  // Fine tune is added to the written value alone. Stored in frequency, it would add up from tick
  // to tick.
  const int f = ch.frequency + ch.fineTune;
  WriteRegister(port, 0xA0 + c, f & 0xFF);
  WriteRegister(port, 0xB0 + c, ((f >> 8) & 0xFF) + ch.keyOn);
}

void UpdateChannel(const OplPort* port, PlayerState* s, int c, int r) {
  ChannelState& ch = s->channels[c];
  if (r != 1) {
    StepSpfx(port, s, c);
    if (!ch.active) return WriteChannel(port, ch, c);  // the chain left the image
    const bool chain = ch.spfxIndex != kNoSpfx;
    if (chain) {
      // StepSpfx has just reset the frequency to the bare note, so the slide must be summed
      // separately: a slide of 3 adds 3, then 6, then 9. The vibrato needs its own sum for the
      // same reason.
      ch.slideSum = static_cast<int16_t>(ch.slideSum + ch.slide);
      ch.frequency = static_cast<uint16_t>(ch.frequency + ch.slideSum);
    } else {
      ch.frequency = static_cast<uint16_t>(ch.frequency + ch.slide);
    }
    // The depth is used without the signed cast that SlideAndVibrato applies.
    int step = ch.vibratoDepth;
    if (ch.vibratoPhase < 0) {
      step = -step;
      if (++ch.vibratoPhase == 0) ch.vibratoPhase = static_cast<int8_t>(ch.vibratoSpeed);
    } else if (--ch.vibratoPhase <= 0) {
      ch.vibratoPhase = static_cast<int8_t>(-ch.vibratoSpeed);
    }
    if (chain) {
      ch.vibratoSum = static_cast<int16_t>(ch.vibratoSum + step);
      ch.frequency = static_cast<uint16_t>(ch.frequency + ch.vibratoSum);
    } else {
      ch.frequency = static_cast<uint16_t>(ch.frequency + step);
    }
    ch.outputLevel = ProductOutputLevel(ch);
  }
  WriteChannel(port, ch, c);
}

}  // namespace

void InitVersion4(const OplPort* port, PlayerState* s, const uint8_t* songData, uint32_t songSize, const uint8_t*,
                  uint32_t) {
  *s = PlayerState{};
  s->songData = songData;
  s->songSize = songSize;
  for (int c = 0; c < 9; ++c) {
    SilenceChannel(port, c);
    // 0 is a valid record number, so the zero-filled state alone would mean a chain at record 0.
    s->channels[c].spfxIndex = s->channels[c].spfxStart = kNoSpfx;
  }
  WriteRegister(port, 0x01, 0x20);
  WriteRegister(port, 0x08, 0x00);
  WriteRegister(port, 0xBD, 0xC0);
}

int TickVersion4(const OplPort* port, PlayerState* s) {
  for (int c = 0; c < 9; ++c) {
    ChannelState& ch = s->channels[c];
    if (!ch.active) {
      s->endMask = static_cast<uint16_t>(s->endMask | 1u << c);
      continue;
    }
    // A row ends when the sum reaches 128, and the remainder carries over: speed 16 gives 8 ticks
    // a row, while speed 48 gives rows of 3, 3 and 2 ticks.
    ch.tickCounter = static_cast<uint8_t>(ch.tickCounter + ch.speed);
    int r = 0;
    if (static_cast<int8_t>(ch.tickCounter) <= 0) {
      --ch.rowsLeft;
      ch.tickCounter &= 0x7F;
      if (ch.rowsLeft < 0) StartEvent(port, s, c);
    } else if (ch.eventPending != 1) {
      const int k = ch.restartLead ? ch.restartLead : 1;
      // Looks k ticks ahead: at speed 16 and counter 96 the boundary is two ticks away, so a lead
      // of 2 reads now and a lead of 1 waits a tick.
      if (static_cast<int8_t>(static_cast<uint8_t>(ch.speed * k + ch.tickCounter)) <= 0 && ch.rowsLeft == 0)
        r = ReadAhead(port, s, c, kRules);
    }
    if (!ch.active) r = 1;  // stopped on this tick: only the channel's registers are written
    UpdateChannel(port, s, c, r);
  }
  return EndOfSong(s, 0x1FF);
}

}  // namespace pellidor
