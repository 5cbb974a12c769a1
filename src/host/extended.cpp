/*
 * Carries out the extended exports: it turns the caller's ANSI or UTF-16 file name into UTF-8,
 * calls the file information or the reader code, and hands results back in the caller's own form.
 * Each export runs its body inside a shield with a neutral result, 0 or null, where it returns
 * one. Information calls stand alone, while a reader goes from open through reads and seeks to
 * close, its handle being the ExtendedRead pointer itself.
 */
#include "host/extended.h"

#include <cstring>

#include "base/hooks.h"
#include "engine/player.h"
#include "host/extended_read.h"
#include "host/file_info.h"
#include "host/module.h"
#include "host/names.h"
#include "host/platform.h"
#include "host/shielded.h"

namespace pellidor {
namespace {

// Song texts are short; comments run at most to the end of the file (256 KiB, three bytes a byte).
constexpr int32_t kMaxValueBytes = 1 << 20;

// The Player's live settings, so a changed configuration applies to the next call. A reader
// already open keeps the rate and loop count it was opened with.
const Settings& ModuleSettings() { return ModulePlayer()->settings; }

// Each out pointer may be null, and none is written when the open fails.
void* Open(const char* name, int* size, int* bitsPerSample, int* channels, int* sampleRate) {
  ReadFormat format{};
  ExtendedRead* reader = OpenExtendedRead(ModuleSettings(), name, &format);
  if (!reader) return nullptr;
  if (size) *size = format.sizeBytes;
  if (bitsPerSample) *bitsPerSample = format.bitsPerSample;
  if (channels) *channels = format.channels;
  if (sampleRate) *sampleRate = format.sampleRate;
  return reader;
}

// The field's value as UTF-16 (through MemAllocate; free with MemFree), with at least the first
// length - 1 characters of it; null when there is none.
uint16_t* FieldAsWide(const char* name, const char* field, int length) {
  // A character a caller can be given takes at most three bytes of UTF-8 (CR LF: two for two).
  const int64_t wanted = 3 * static_cast<int64_t>(length) + 1;
  // A length of 256 gives 769 bytes. The sum is 64-bit because three times a huge length would
  // overflow an int. The same number of UTF-16 units is always enough, since UTF-8 text never has
  // fewer bytes than its UTF-16 form has units.
  const int32_t capacity = wanted > kMaxValueBytes ? kMaxValueBytes : static_cast<int32_t>(wanted);
  auto* utf8 = static_cast<char*>(MemAllocate(capacity));
  auto* wide = static_cast<uint16_t*>(MemAllocate(capacity * static_cast<int32_t>(sizeof(uint16_t))));
  // The order matters: both buffers must exist before the field is fetched, and the field must be
  // written before it is converted. The UTF-8 buffer is freed either way, the wide one only on
  // failure, as otherwise the caller owns it.
  const bool ok = utf8 && wide && ExtendedFileInfo(ModuleSettings(), name, field, utf8, capacity) &&
                  Utf8ToUtf16(utf8, wide, capacity) >= 0;
  if (utf8) MemFree(utf8);
  if (!ok && wide) MemFree(wide);
  return ok ? wide : nullptr;
}

}  // namespace

int ExtendedFileInfoAnsi(const char* file, const char* field, char* out, int outLength) {
  return Shielded(
      [&] {
        if (!file || !file[0] || !out || outLength < 1) return 0;
        const OwnedName name(Utf8NameFromAnsi(file));
        uint16_t* wide = name.get() ? FieldAsWide(name.get(), field, outLength) : nullptr;
        if (!wide) return 0;
        // The system code page, with '?' for what it cannot show.
        int32_t length = 0;
        while (wide[length]) ++length;
        // One byte is held back for the terminator. A result of zero or less leaves an empty
        // string, which still counts as written.
        const int32_t n = Platform().wideTextToAnsi(wide, length, out, outLength - 1);
        out[n > 0 ? n : 0] = '\0';
        MemFree(wide);
        return 1;
      },
      0);
}

int ExtendedFileInfoWide(const uint16_t* file, const char* field, uint16_t* out, int outLength) {
  return Shielded(
      [&] {
        if (!file || !file[0] || !out || outLength < 1) return 0;
        const OwnedName name(Utf8NameFromWide(file));
        uint16_t* wide = name.get() ? FieldAsWide(name.get(), field, outLength) : nullptr;
        if (!wide) return 0;
        int32_t n = 0;
        while (wide[n] && n < outLength - 1) ++n;
        // With room for 4 units and a text of "ab" plus a surrogate pair, the loop stops at n = 3,
        // after the first half; n drops to 2 and the pair is left out whole. A lone high surrogate
        // that ends the text is kept, because wide[n] is then zero.
        if (n > 0 && wide[n] && wide[n - 1] >= 0xD800 && wide[n - 1] < 0xDC00) --n;  // no half of a pair
        std::memcpy(out, wide, static_cast<size_t>(n) * sizeof(uint16_t));
        out[n] = 0;
        MemFree(wide);
        return 1;
      },
      0);
}

void* ExtendedReadOpenAnsi(const char* file, int* size, int* bitsPerSample, int* channels, int* sampleRate) {
  return Shielded(
      [&]() -> void* {
        // The UTF-8 name lives only until this call returns; the reader keeps no pointer to it.
        const OwnedName name(Utf8NameFromAnsi(file));
        return name.get() ? Open(name.get(), size, bitsPerSample, channels, sampleRate) : nullptr;
      },
      static_cast<void*>(nullptr));
}

void* ExtendedReadOpenWide(const uint16_t* file, int* size, int* bitsPerSample, int* channels, int* sampleRate) {
  return Shielded(
      [&]() -> void* {
        const OwnedName name(Utf8NameFromWide(file));
        return name.get() ? Open(name.get(), size, bitsPerSample, channels, sampleRate) : nullptr;
      },
      static_cast<void*>(nullptr));
}

// A null handle or destination gives 0 bytes, the same as the end of the song.
size_t ExtendedReadData(void* handle, char* destination, size_t length, int* killswitch) {
  return Shielded(
      [&] { return ReadExtended(static_cast<ExtendedRead*>(handle), destination, length, killswitch); },
      static_cast<size_t>(0));
}

int ExtendedReadSetTime(void* handle, int ms) {
  return Shielded(
      [&] {
        // The result is 1 for any non-null handle, even if the song could not be reopened for the
        // seek; the following reads then return 0.
        if (!handle) return 0;
        SeekExtendedRead(static_cast<ExtendedRead*>(handle), ms);
        return 1;
      },
      0);
}

// Null is accepted. The handle is freed memory afterwards, so no read or seek may still be running
// on it.
void ExtendedReadClose(void* handle) {
  ShieldedVoid([&] { CloseExtendedRead(static_cast<ExtendedRead*>(handle)); });
}

}  // namespace pellidor
