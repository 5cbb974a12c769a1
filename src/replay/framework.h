// What every replay variant shares: bounded reads of the song image, the note table,
// the order-list walk and the end-of-song rule.
#pragma once
#include <cstdint>

#include "opl/port.h"
#include "replay/state.h"

namespace pellidor {

inline constexpr uint16_t kEndOfTrack = 0xFFFE;
inline constexpr uint16_t kJump = 0xFFFF;
inline constexpr uint16_t kEndOfPattern = 0xFFFF;
inline constexpr uint16_t kNoSpfx = 0xFFFF;
inline constexpr uint16_t kNoVibrato = 0x1000;

inline bool ReadByte(const PlayerState* s, uint32_t offset, uint8_t* out) {
  if (offset >= s->songSize) return false;
  *out = s->songData[offset];
  return true;
}
inline bool ReadWord(const PlayerState* s, uint32_t offset, uint16_t* out) {
  if (offset >= s->songSize || s->songSize - offset < 2) return false;
  *out = static_cast<uint16_t>(s->songData[offset] | s->songData[offset + 1] << 8);
  return true;
}
// True when count bytes at offset lie inside the image.
inline bool Inside(const PlayerState* s, uint32_t offset, uint32_t count) {
  return offset <= s->songSize && s->songSize - offset >= count;
}
// How many of the count bytes at offset lie inside the image.
inline uint32_t BytesInside(const PlayerState* s, uint32_t offset, uint32_t count) {
  if (offset >= s->songSize) return 0;
  return s->songSize - offset < count ? s->songSize - offset : count;
}
// A header word of the raw file (0 when outside the image).
inline uint16_t HeaderWord(const PlayerState* s, uint32_t offset) {
  uint16_t w = 0;
  ReadWord(s, offset, &w);
  return w;
}

inline uint8_t HeaderByte(const PlayerState* s, uint32_t offset) {
  uint8_t b = 0;
  ReadByte(s, offset, &b);
  return b;
}

// Frequency word of note-table entry index. Indices outside 0-95 take the nearest entry.
uint16_t NoteFrequency(int index);

// The subsong's table entry: false when the subsong is at or past the count, or when the entry's
// bytes the variant reads (entryBytes) do not lie inside the image. No channel starts then.
bool SubsongEntry(const PlayerState* s, int32_t subsong, int subsongCount, uint32_t tableOffset, uint32_t entryBytes,
                  uint32_t* entry);

// The eight envelope, flag and waveform registers of instrument record r, in this order: bytes
// 0, 1, 3, 4 to operator 2's 0x60, 0x80, 0x20, 0xE0, then bytes 5, 6, 8, 9 to operator 1's.
// A record cut by the end of the image has only its first `inside` bytes: the writes stop at the
// first byte past them.
void WriteInstrumentOperators(const OplPort* port, int c, const uint8_t* r, uint32_t inside = 16);

// Stops a channel as at the end-of-track word.
void StopChannel(PlayerState* s, int c);
// The same for a channel whose data lies outside the image (marked in cutMask).
void StopChannelOutside(PlayerState* s, int c);

// Result of reading one pattern during a read-ahead pass.
enum PatternResult : int { PatternEvent = 0, PatternEnded = 1, PatternOutside = 2 };

struct OrderRules {
  bool speedWords;                                   // 0x9000-0x9FFF sets the speed (versions 3 and 4)
  void (*beforeStep)(PlayerState* s, int c);        // extra work at every step of the pass, or null
  void (*onStop)(PlayerState* s, int c);            // extra work at the end of the track, or null
  // Reads pattern p from patternPos on, taking one unit of budget per word; PatternOutside when the
  // pattern leaves the image or the budget runs out.
  PatternResult (*readPattern)(const OplPort* port, PlayerState* s, int c, uint16_t p, int32_t* budget);
};

// Words (order-list and pattern words together) one read-ahead pass may read before the order list
// counts as looping without an event.
inline constexpr int32_t kPassBudget = 1 << 20;

// The read-ahead pass. Returns 1 when the channel's track ended (or left the image, or looped
// without an event: the channel then stops as at the end of its track), else 0.
int ReadAhead(const OplPort* port, PlayerState* s, int c, const OrderRules& rules);

// The pattern word at word index patternPos of pattern p, whose offset is in the table at tableOffset.
bool PatternWord(const PlayerState* s, uint32_t tableOffset, uint16_t p, uint16_t patternPos, uint16_t* w);

// Clears endMask and returns 1 when every channel bit is set.
int EndOfSong(PlayerState* s, uint16_t fullMask);

}  // namespace pellidor
