/*
 * Converts zero-terminated file names between UTF-16 and UTF-8. The two converters write into a
 * caller's buffer, and the name functions size a MemAllocate block for the worst case and run a
 * converter over it. A failed conversion releases the block and gives null, so a caller gets a
 * complete name or nothing.
 */
#include "host/names.h"

#include "base/hooks.h"
#include "host/platform.h"

namespace pellidor {
namespace {

int32_t Length16(const uint16_t* text) {
  int32_t n = 0;
  while (text[n]) ++n;
  return n;
}

}  // namespace

int32_t Utf16ToUtf8(const uint16_t* text, char* out, int32_t capacity) {
  int32_t n = 0;
  // Counts past capacity without writing, so the single test after the loop catches every
  // overflow. On -1 the buffer may hold an unterminated part.
  auto put = [&](uint32_t byte) {
    if (n < capacity) out[n] = static_cast<char>(byte);
    ++n;
  };
  for (int32_t i = 0; text[i]; ++i) {
    uint32_t c = text[i];
    // Looking one unit ahead stays in bounds, since text[i + 1] is at worst the terminator. D83D
    // DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80.
    if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (c < 0x80) {
      put(c);
    } else if (c < 0x800) {
      put(0xC0 | c >> 6);
      put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      put(0xE0 | c >> 12);
      put(0x80 | (c >> 6 & 0x3F));
      put(0x80 | (c & 0x3F));
    } else {
      put(0xF0 | c >> 18);
      put(0x80 | (c >> 12 & 0x3F));
      put(0x80 | (c >> 6 & 0x3F));
      put(0x80 | (c & 0x3F));
    }
  }
  if (n >= capacity) return -1;
  out[n] = '\0';
  return n;
}

int32_t Utf8ToUtf16(const char* text, uint16_t* out, int32_t capacity) {
  const auto* s = reinterpret_cast<const uint8_t*>(text);
  int32_t n = 0;
  auto put = [&](uint32_t unit) {
    if (n < capacity) out[n] = static_cast<uint16_t>(unit);
    ++n;
  };
  while (*s) {
    const uint32_t lead = *s++;
    // Stray continuation bytes, C0, C1 and leads from F5 up yield -1.
    const int follow = lead < 0x80 ? 0 : lead >= 0xC2 && lead < 0xE0 ? 1 : lead >= 0xE0 && lead < 0xF0 ? 2
                                                                      : lead >= 0xF0 && lead < 0xF5 ? 3 : -1;
    if (follow < 0) return -1;
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for one, two or three following
    // bytes.
    uint32_t c = follow == 0 ? lead : lead & (0x3F >> follow);
    for (int k = 0; k < follow; ++k, ++s) {
      // The terminator fails this test too, so a cut-off sequence never reads past the end.
      if ((*s & 0xC0) != 0x80) return -1;
      c = c << 6 | (*s & 0x3F);
    }
    // Overlong forms and values past U+10FFFF are not UTF-8.
    if ((follow == 2 && c < 0x800) || (follow == 3 && (c < 0x10000 || c > 0x10FFFF))) return -1;
    if (c >= 0x10000) {
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
  }
  if (n >= capacity) return -1;
  out[n] = 0;
  return n;
}

char* Utf8NameFromWide(const uint16_t* name) {
  if (!name) return nullptr;
  // Every UTF-16 unit takes at most three bytes.
  const int64_t capacity = 3 * static_cast<int64_t>(Length16(name)) + 1;
  if (capacity > 0x7FFFFFFF) return nullptr;
  auto* out = static_cast<char*>(MemAllocate(static_cast<int32_t>(capacity)));
  if (out && Utf16ToUtf8(name, out, static_cast<int32_t>(capacity)) < 0) {
    MemFree(out);
    return nullptr;
  }
  return out;
}

uint16_t* WideNameFromUtf8(const char* name) {
  if (!name) return nullptr;
  int32_t bytes = 0;
  while (name[bytes]) ++bytes;
  // Never more units than bytes.
  if (bytes >= 0x3FFFFFFF) return nullptr;
  auto* out = static_cast<uint16_t*>(MemAllocate(2 * (bytes + 1)));
  if (out && Utf8ToUtf16(name, out, bytes + 1) < 0) {
    MemFree(out);
    return nullptr;
  }
  return out;
}

char* Utf8NameFromAnsi(const char* name) {
  const HostPlatform& p = Platform();
  return name && p.ansiNameToUtf8 ? p.ansiNameToUtf8(name) : nullptr;
}

OwnedName::~OwnedName() {
  if (name_) MemFree(name_);
}

}  // namespace pellidor
