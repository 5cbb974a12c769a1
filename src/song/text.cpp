/*
 * Turns song text bytes into UTF-8 or UTF-16. Both converters take code points from Next until it
 * returns 0 or the output is full; Next merges line breaks in comments and leaves other bytes to
 * SongTextCodePoint.
 */
#include "song/text.h"

namespace pellidor {
namespace {

constexpr uint32_t kReplacement = 0xFFFD;

// Bytes 0x80 to 0xFF.
constexpr uint16_t kUpperHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The next code point of the text, 0 at its end.
uint32_t Next(const uint8_t*& p, int kind) {
  const uint8_t b = *p;
  // The terminator is not stepped over, so p stays inside the text.
  if (!b) return 0;
  ++p;
  if (kind == SongTextComments && (b == '\r' || b == '\n')) {
    // Looking one byte ahead is within bounds: after a CR there is at least the terminator.
    if (b == '\r' && *p == '\n') ++p;
    return '\n';
  }
  return SongTextCodePoint(b);
}

}  // namespace

uint32_t SongTextCodePoint(uint8_t byte) {
  // A zero byte gives U+FFFD here as well, so 0 from Next can only mean the end.
  if (byte < 0x20 || byte == 0x7F) return kReplacement;
  return byte < 0x80 ? byte : kUpperHalf[byte - 0x80];
}

int32_t SongTextToUtf8(const char* text, int kind, char* out, int32_t capacity) {
  if (!out || capacity <= 0) return 0;
  int32_t n = 0;
  const auto* p = reinterpret_cast<const uint8_t*>(text ? text : "");
  for (uint32_t c; (c = Next(p, kind)) != 0;) {
    const int32_t size = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;  // no code point of the table lies past U+FFFF
    // A character is written whole or not at all. With capacity 4, two 2-byte characters yield
    // one: the second would need 4 bytes and only 3 are free for text.
    if (n + size > capacity - 1) break;
    if (size == 1) {
      out[n++] = static_cast<char>(c);
    } else if (size == 2) {
      // U+00FC becomes 0xC3 0xBC.
      out[n++] = static_cast<char>(0xC0 | c >> 6);
      out[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // U+2591 becomes 0xE2 0x96 0x91: the top 4 bits, then 6, then 6.
      out[n++] = static_cast<char>(0xE0 | c >> 12);
      out[n++] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out[n++] = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  out[n] = '\0';
  return n;
}

int32_t SongTextToUtf16(const char* text, int kind, uint16_t* out, int32_t capacity) {
  if (!out || capacity <= 0) return 0;
  int32_t n = 0;
  const auto* p = reinterpret_cast<const uint8_t*>(text ? text : "");
  // Each code point fits one unit, so no surrogate pairs are needed. Room is checked before Next
  // takes a byte.
  for (uint32_t c; n < capacity - 1 && (c = Next(p, kind)) != 0;) out[n++] = static_cast<uint16_t>(c);
  out[n] = 0;
  return n;
}

}  // namespace pellidor
