// D01 sample files: the companion .s01 file and the built-in samples.
#pragma once
#include <cstdint>

#include "base/hooks.h"

namespace pellidor {

struct Song;

inline constexpr int32_t kSampleFileMinimumSize = 83;
inline constexpr int kNoBuiltInSample = 0;

// True when the bytes have the sample-file form (signature, "Creative Voice File" at 64).
bool IsSampleImage(const uint8_t* data, int32_t size);
// Keeps the image as the song's sample image when it has the sample-file form, else releases it.
void AcceptSampleImage(ModuleImage* image, Song* song);
// For a D01 song: loads NAME with its third character from the end replaced by 's'.
void LoadCompanionSample(const char* name, Song* song);
// 107, 108 or 109 by the base name, or kNoBuiltInSample.
int PickBuiltInSample(const char* name);

}  // namespace pellidor
