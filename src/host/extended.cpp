/*
 * Carries the exported calls over to the file information and reader code. Each entry point runs
 * its work through Shielded, giving it the failure result (0 or null) as the second argument. File
 * names are converted to UTF-8 first and held by an OwnedName for the length of the call, then
 * passed on with the module player's settings. A reader leaves here as an untyped handle from one
 * of the two open calls; it goes back in for reading and seeking, and must end in
 * ExtendedReadClose.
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

// Song texts are short; comments run at most to the end of the file.
constexpr int32_t kMaxValueBytes = 1 << 20;

// A reference to the live settings, the same object the Configuration dialog edits, so a change
// there applies to the next call.
const Settings& ModuleSettings() { return ModulePlayer()->settings; }

// The output values are written only once the reader is open, and each pointer may be null. After
// a failure the caller's variables are untouched.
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

}  // namespace

int ExtendedFileInfoAnsi(const char* file, const char* field, char* out, int outLength) {
  return Shielded(
      [&] {
        // With outLength below 1 there is not even room for the terminator, so nothing is loaded
        // or written.
        if (!file || !file[0] || !out || outLength < 1) return 0;
        const OwnedName name(Utf8NameFromAnsi(file));
        return name.get() ? ExtendedFileInfo(ModuleSettings(), name.get(), field, out, outLength) : 0;
      },
      0);
}

int ExtendedFileInfoWide(const uint16_t* file, const char* field, uint16_t* out, int outLength) {
  return Shielded(
      [&] {
        if (!file || !file[0] || !out || outLength < 1) return 0;
        const OwnedName name(Utf8NameFromWide(file));
        if (!name.get()) return 0;
        // A double-byte code page takes up to two bytes for each character kept.
        const int64_t wanted = 2 * static_cast<int64_t>(outLength) + 1;
        // An outLength of 256 gives 513 bytes. The sum is made in 64 bits because doubling a huge
        // outLength would overflow an int; from 524288 characters on, the cap of 1048576 bytes
        // applies.
        const int32_t capacity = wanted > kMaxValueBytes ? kMaxValueBytes : static_cast<int32_t>(wanted);
        auto* bytes = static_cast<char*>(MemAllocate(capacity));
        if (!bytes) return 0;
        int result = ExtendedFileInfo(ModuleSettings(), name.get(), field, bytes, capacity);
        if (result) {
          const HostPlatform& p = Platform();
          // One character is held back for the terminator written next. A conversion that yields
          // nothing, or a negative count, leaves an empty string while the result stays 1.
          const int32_t n = p.ansiTextToWide(bytes, static_cast<int32_t>(std::strlen(bytes)), out, outLength - 1);
          out[n > 0 ? n : 0] = 0;
        }
        MemFree(bytes);
        return result;
      },
      0);
}

void* ExtendedReadOpenAnsi(const char* file, int* size, int* bitsPerSample, int* channels, int* sampleRate) {
  return Shielded(
      [&]() -> void* {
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

size_t ExtendedReadData(void* handle, char* destination, size_t length, int* killswitch) {
  return Shielded(
      [&] { return ReadExtended(static_cast<ExtendedRead*>(handle), destination, length, killswitch); },
      static_cast<size_t>(0));
}

int ExtendedReadSetTime(void* handle, int ms) {
  return Shielded(
      [&] {
        // The 1 says only that a handle was given. SeekExtendedRead reports nothing back; if it
        // cannot reopen the playback, later reads return 0 bytes.
        if (!handle) return 0;
        SeekExtendedRead(static_cast<ExtendedRead*>(handle), ms);
        return 1;
      },
      0);
}

void ExtendedReadClose(void* handle) {
  ShieldedVoid([&] { CloseExtendedRead(static_cast<ExtendedRead*>(handle)); });
}

}  // namespace pellidor
