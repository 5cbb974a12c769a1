/*
 * Decides whether bytes are a sample file and attaches such images to songs. AcceptSampleImage
 * takes over the image it is given and either stores it in the song or releases it. The companion
 * path loads a second file under a name derived from the song's; the built-in path only maps a
 * base name to a number.
 */
#include "sample/sample_file.h"

#include <cctype>
#include <cstring>

#include "song/song.h"

namespace pellidor {
namespace {

constexpr char kVoiceFileText[] = "Creative Voice File";

// Only the text is lowered, so the prefix must be given in lower case.
bool StartsWithIgnoringCase(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix)
    if (!*text || std::tolower(static_cast<unsigned char>(*text)) != *prefix) return false;
  return true;
}

}  // namespace

bool IsSampleImage(const uint8_t* data, int32_t size) {
  // The size test runs first: the text at 64 takes 19 bytes, which ends exactly at the 83-byte
  // minimum.
  return data && size >= kSampleFileMinimumSize && std::memcmp(data, kSignature, 6) == 0 &&
         std::memcmp(data + 64, kVoiceFileText, 19) == 0;
}

void AcceptSampleImage(ModuleImage* image, Song* song) {
  if (!image) return;
  if (!IsSampleImage(image->data, image->size)) return ReleaseImage(image);
  ReleaseImage(song->sampleImage);
  song->sampleImage = image;
}

void LoadCompanionSample(const char* name, Song* song) {
  if (!song->isD01 || !name) return;
  const size_t n = std::strlen(name);
  if (n < 3) return;  // no third character from the end
  auto* companion = static_cast<char*>(MemAllocate(static_cast<int32_t>(n + 1)));
  if (!companion) return;
  std::memcpy(companion, name, n + 1);
  // For "tune.d01", n is 8 and index 5 changes, giving "tune.s01".
  companion[n - 3] = 's';
  AcceptSampleImage(LoadImageFromFile(companion), song);
  MemFree(companion);
}

int PickBuiltInSample(const char* name) {
  if (!name) return kNoBuiltInSample;
  const char* base = std::strrchr(name, '\\');
  if (!base) base = std::strrchr(name, '/');
  if (!base) return kNoBuiltInSample;
  ++base;
  if (StartsWithIgnoringCase(base, "crooner")) return 107;
  if (StartsWithIgnoringCase(base, "gorgeous")) return 108;
  if (StartsWithIgnoringCase(base, "thealibi")) return 109;
  return kNoBuiltInSample;
}

}  // namespace pellidor
