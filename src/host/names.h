// File names as the core takes them: UTF-8, converted from the player's wide (UTF-16) or ANSI names.
// A wide name may hold unpaired surrogates; they travel as three-byte sequences and come back unchanged.
#pragma once
#include <cstdint>

namespace pellidor {

// The UTF-8 form of a zero-terminated UTF-16 text into out (terminated); the bytes it takes without the
// terminator, or -1 when it does not fit in capacity bytes.
int32_t Utf16ToUtf8(const uint16_t* text, char* out, int32_t capacity);
// The UTF-16 form of a zero-terminated UTF-8 text into out (terminated); the units it takes without the
// terminator, or -1 when it does not fit or is not UTF-8.
int32_t Utf8ToUtf16(const char* text, uint16_t* out, int32_t capacity);

// Zero-terminated copies through MemAllocate (free with MemFree); null when the name cannot be had.
char* Utf8NameFromWide(const uint16_t* name);
uint16_t* WideNameFromUtf8(const char* name);
// Through the platform: the file APIs' code page, short names made long.
char* Utf8NameFromAnsi(const char* name);

// Owns one of the names above.
class OwnedName {
 public:
  explicit OwnedName(char* name) : name_(name) {}
  ~OwnedName();
  OwnedName(const OwnedName&) = delete;
  OwnedName& operator=(const OwnedName&) = delete;
  const char* get() const { return name_; }

 private:
  char* name_;
};

}  // namespace pellidor
