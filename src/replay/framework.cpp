/*
 * Walks a channel's order list until a pattern yields an event, and holds the note table, subsong
 * lookup and stop handling that the replay variants share. ReadAhead acts on control words itself
 * and hands pattern numbers to the variant's readPattern callback. A walk that ends without an
 * event goes through StopChannel, which sets the channel's bit in endMask. A jump sets that bit
 * too, so EndOfSong reports a song once its tracks have ended or looped.
 */
#include "replay/framework.h"

namespace pellidor {
namespace {

constexpr uint16_t kFNumbers[12] = {343, 363, 385, 408, 432, 458, 485, 514, 544, 577, 611, 647};

constexpr auto MakeNoteTable() {
  struct Table {
    uint16_t entries[96];
  } t{};
  // The block sits above the 10-bit F-number: entry 14 is 385 + 1 * 1024 = 1409.
  for (int i = 0; i < 96; ++i) t.entries[i] = static_cast<uint16_t>(kFNumbers[i % 12] + (i / 12) * 1024);
  return t;
}
constexpr auto kNotes = MakeNoteTable();

}  // namespace

uint16_t NoteFrequency(int index) {
  if (index < 0) index = 0;
  if (index > 95) index = 95;
  return kNotes.entries[index];
}

bool SubsongEntry(const PlayerState* s, int32_t subsong, int subsongCount, uint32_t tableOffset, uint32_t entryBytes,
                  uint32_t* entry) {
  if (subsong < 0 || subsong >= subsongCount) return false;
  uint32_t at = tableOffset + 32u * static_cast<uint32_t>(subsong);
  if (!Inside(s, at, entryBytes)) return false;
  *entry = at;
  return true;
}

void WriteInstrumentOperators(const OplPort* port, int c, const uint8_t* r, uint32_t inside) {
  const int s1 = kOperator1Slot[c], s2 = kOperator2Slot[c];
  const struct {
    int reg;
    uint32_t byte;
  } writes[8] = {{0x60 + s2, 0}, {0x80 + s2, 1}, {0x20 + s2, 3}, {0xE0 + s2, 4},
                 {0x60 + s1, 5}, {0x80 + s1, 6}, {0x20 + s1, 8}, {0xE0 + s1, 9}};
  for (const auto& w : writes) {
    // Byte offsets rise through the list, so the first one past the cut ends it: with 5 bytes
    // inside, only operator 2 is written.
    if (w.byte >= inside) return;
    WriteRegister(port, w.reg, r[w.byte]);
  }
}

void StopChannel(PlayerState* s, int c) {
  ChannelState& ch = s->channels[c];
  ch.active = 0;
  ch.frequency = 0;
  ch.keyOn = 0;
  ch.tickCounter = 0;
  ch.vibratoDepth = 0;
  s->endMask = static_cast<uint16_t>(s->endMask | 1u << c);
}

void StopChannelOutside(PlayerState* s, int c) {
  s->cutMask = static_cast<uint16_t>(s->cutMask | 1u << c);
  StopChannel(s, c);
}

bool PatternWord(const PlayerState* s, uint32_t tableOffset, uint16_t p, uint16_t patternPos, uint16_t* w) {
  uint16_t start;
  if (!ReadWord(s, tableOffset + 2u * p, &start)) return false;
  return ReadWord(s, start + 2u * patternPos, w);
}

int ReadAhead(const OplPort* port, PlayerState* s, int c, const OrderRules& rules) {
  ChannelState& ch = s->channels[c];
  for (int32_t budget = kPassBudget; budget-- > 0;) {
    uint16_t w;
    s->readSlide = 0;
    if (rules.beforeStep) rules.beforeStep(s, c);
    if (!ReadWord(s, ch.orderList + 2u * ch.orderPos, &w)) {
      s->cutMask = static_cast<uint16_t>(s->cutMask | 1u << c);
      break;
    }
    if (w == kEndOfTrack) break;
    if (w == kJump) {
      uint16_t target;
      if (!ReadWord(s, ch.orderList + 2u * (ch.orderPos + 1u), &target)) {
        s->cutMask = static_cast<uint16_t>(s->cutMask | 1u << c);
        break;
      }
      ch.orderPos = target;
      // The bit is set though the channel plays on, so a looping track counts as finished.
      s->endMask = static_cast<uint16_t>(s->endMask | 1u << c);
      continue;
    }
    if (w >= 0x8000 && w <= 0x8FFF) {
      int half = w & 0xFF;
      // 0x8003 gives +6 and 0x8103 gives -6.
      ch.transpose = static_cast<int16_t>((w & 0x0F00) ? -half * 2 : half * 2);
      ++ch.orderPos;
      continue;
    }
    if (rules.speedWords && w >= 0x9000 && w <= 0x9FFF) {
      ch.speed = static_cast<uint8_t>(w & 0xFF);
      ++ch.orderPos;
      continue;
    }
    // What remains is a pattern number, 0x9000-0x9FFF included when speedWords is off. Its words
    // draw on the same budget as the order words.
    PatternResult r = rules.readPattern(port, s, c, w, &budget);
    if (r == PatternEvent) return 0;
    if (r == PatternOutside) {
      if (budget >= 0) s->cutMask = static_cast<uint16_t>(s->cutMask | 1u << c);  // not the budget
      break;
    }
    // PatternEnded: the reader has moved orderPos on and reset patternPos.
  }
  // End of track, a read outside the image, or an order list looping without an event.
  StopChannel(s, c);
  // Runs after StopChannel, so the hook sees the cleared fields.
  if (rules.onStop) rules.onStop(s, c);
  return 1;
}

int EndOfSong(PlayerState* s, uint16_t fullMask) {
  // Needs an exact match: a bit set outside fullMask would keep the song from ending.
  if (s->endMask == fullMask) {
    s->endMask = 0;
    return 1;
  }
  return 0;
}

}  // namespace pellidor
