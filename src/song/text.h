// Song texts for display: the header's code page 437 bytes as Unicode. Control characters become
// U+FFFD; in comments each line break (CR LF, CR or LF) becomes one LF.
#pragma once
#include <cstdint>

namespace pellidor {

enum SongTextKind : int { SongTextLine = 0, SongTextComments = 1 };

// The most UTF-8 bytes one byte of song text becomes.
inline constexpr int32_t kUtf8BytesPerTextByte = 3;

// The code point a byte of song text shows (U+FFFD for a control character).
uint32_t SongTextCodePoint(uint8_t byte);
// The zero-terminated text as UTF-8 in out, cut before the first character that does not fit in
// capacity - 1 bytes, and terminated (capacity > 0). The bytes written.
int32_t SongTextToUtf8(const char* text, int kind, char* out, int32_t capacity);
// The same as UTF-16 units.
int32_t SongTextToUtf16(const char* text, int kind, uint16_t* out, int32_t capacity);

}  // namespace pellidor
