// D01 sample files: the names a companion file is found by, reading it, and the built-in samples.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/hooks.h"

namespace pellidor {

struct Song;

inline constexpr int32_t kSampleFileMinimumSize = 83;
inline constexpr int kNoBuiltInSample = 0;
// A descriptor reaches at most 0xFFFF (start) + 0xFFFF - 41 (last byte played of the longest sample)
// bytes into the file, so nothing past its first 131030 bytes is ever used.
inline constexpr int32_t kMaxSampleFileBytes = 128 * 1024;

// True when the bytes have the sample-file form (signature, "Creative Voice File" at 64).
bool IsSampleImage(const uint8_t* data, int32_t size);
// Keeps the image as the song's sample image when it has the sample-file form, else releases it.
void AcceptSampleImage(ModuleImage* image, Song* song);

// The index-th name to look for a song's sample file by: the name with its third character from the
// end made 's', then with its last three characters in upper case, then with the whole name after the
// folder in upper case, then in lower case; a name equal to an earlier one is skipped. Returns its
// length (0 past the last, or for a name shorter than three characters) and writes it, cut to
// capacity - 1 bytes and terminated, when capacity > 0.
size_t SampleFileCandidate(const char* songName, int index, char* buffer, size_t capacity);
// For a D01 song: the first candidate that opens as a regular file (through the file hooks), of which
// at most kMaxSampleFileBytes are read, becomes the sample image when it has the sample-file form.
void LoadCompanionSample(const char* name, Song* song);
// LoadSongImage, then LoadCompanionSample for a D01 song; the result is LoadSongImage's.
int LoadSongFile(const char* name, Song* song);
// 107, 108 or 109 by the base name, or kNoBuiltInSample.
int PickBuiltInSample(const char* name);

}  // namespace pellidor
