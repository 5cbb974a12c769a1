// The bodies of the extended exports: file information and decoding for any song the player names,
// with file names as the player passes them (ANSI or UTF-16).
#pragma once
#include <cstddef>
#include <cstdint>

namespace pellidor {

int ExtendedFileInfoAnsi(const char* file, const char* field, char* out, int outLength);
int ExtendedFileInfoWide(const uint16_t* file, const char* field, uint16_t* out, int outLength);
// A reader handle, or null.
void* ExtendedReadOpenAnsi(const char* file, int* size, int* bitsPerSample, int* channels, int* sampleRate);
void* ExtendedReadOpenWide(const uint16_t* file, int* size, int* bitsPerSample, int* channels, int* sampleRate);
size_t ExtendedReadData(void* handle, char* destination, size_t length, int* killswitch);
int ExtendedReadSetTime(void* handle, int ms);  // 1
void ExtendedReadClose(void* handle);

}  // namespace pellidor
