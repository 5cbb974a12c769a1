/*
 * Finds the sample file that belongs to a D01 song and gives it to the song. LoadSongFile loads
 * the song first; LoadCompanionSample then asks SampleFileCandidate for names by rising index
 * until one opens, and AcceptSampleImage keeps or releases what was read. PickBuiltInSample works
 * from the name alone and touches no song.
 */
#include "sample/sample_file.h"

#include <cctype>
#include <cstring>

#include "song/song.h"

namespace pellidor {
namespace {

constexpr char kVoiceFileText[] = "Creative Voice File";

// Only the text is folded to lower case, so the prefix must be given in lower case. A text shorter
// than the prefix fails at its terminator.
bool StartsWithIgnoringCase(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix)
    if (!*text || std::tolower(static_cast<unsigned char>(*text)) != *prefix) return false;
  return true;
}

}  // namespace

bool IsSampleImage(const uint8_t* data, int32_t size) {
  // The size is checked before the bytes: the second comparison reads up to offset 64 + 19 = 83,
  // the minimum size.
  return data && size >= kSampleFileMinimumSize && std::memcmp(data, kSignature, 6) == 0 &&
         std::memcmp(data + 64, kVoiceFileText, 19) == 0;
}

void AcceptSampleImage(ModuleImage* image, Song* song) {
  // A null image leaves the song's present sample image in place. Any other image is owned from
  // here on: it is released or becomes the song's.
  if (!image) return;
  if (!IsSampleImage(image->data, image->size)) return ReleaseImage(image);
  ReleaseImage(song->sampleImage);
  song->sampleImage = image;
}

size_t SampleFileCandidate(const char* songName, int index, char* buffer, size_t capacity) {
  if (buffer && capacity > 0) buffer[0] = '\0';
  const size_t n = songName ? std::strlen(songName) : 0;
  if (n < 3 || index < 0) return 0;
  size_t folder = n;
  while (folder > 0 && songName[folder - 1] != '/' && songName[folder - 1] != '\\') --folder;
  // Character i of candidate k, without building the candidates.
  auto at = [&](int k, size_t i) {
    // The 's' is put in before the case change, so it is folded too. TUNE.D01 gives TUNE.s01,
    // TUNE.S01, TUNE.S01 again and tune.s01; index 2 is therefore tune.s01 and index 3 returns 0.
    const unsigned char c = i == n - 3 ? 's' : static_cast<unsigned char>(songName[i]);
    const bool upper = (k == 1 && i >= n - 3) || (k == 2 && i >= folder);
    const bool lower = k == 3 && i >= folder;
    // ASCII letters only: the bytes of a UTF-8 name's other characters stay as they are.
    if (upper && c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    if (lower && c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    return static_cast<char>(c);
  };
  auto same = [&](int j, int k) {
    for (size_t i = 0; i < n; ++i)
      if (at(j, i) != at(k, i)) return false;
    return true;
  };
  for (int k = 0, seen = 0; k < 4; ++k) {
    bool repeated = false;
    for (int j = 0; j < k && !repeated; ++j) repeated = same(j, k);
    // The short circuit keeps repeated names out of seen, so index counts distinct names only.
    if (repeated || seen++ < index) continue;
    if (buffer && capacity > 0) {
      const size_t kept = n < capacity ? n : capacity - 1;
      for (size_t i = 0; i < kept; ++i) buffer[i] = at(k, i);
      buffer[kept] = '\0';
    }
    return n;
  }
  return 0;
}

void LoadCompanionSample(const char* name, Song* song) {
  if (!song->isD01 || !name) return;
  const size_t n = std::strlen(name);
  // The allocation takes an int32_t, so n + 1 must not exceed 0x7FFFFFFF.
  if (n < 3 || n >= 0x7FFFFFFF) return;
  auto* candidate = static_cast<char*>(MemAllocate(static_cast<int32_t>(n + 1)));
  if (!candidate) return;
  for (int k = 0; SampleFileCandidate(name, k, candidate, n + 1) > 0; ++k) {
    FileSource source;
    OpenFileSource(&source, candidate);
    if (!source.isOpen) continue;
    AcceptSampleImage(ReadSourceHead(&source, kMaxSampleFileBytes), song);
    CloseFileSource(&source);
    // The first file that opens ends the search, even when AcceptSampleImage turns it down.
    break;
  }
  MemFree(candidate);
}

int LoadSongFile(const char* name, Song* song) {
  const int result = LoadSongImage(name, song);
  if (result == LoadOk && song->isD01) LoadCompanionSample(name, song);
  return result;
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
