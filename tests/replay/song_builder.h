// Old-layout song images (the header of versions 0 and 1, without the signature) from SongFixture.
#pragma once
#include <cstring>
#include <vector>

#include "song_fixture.h"

namespace pellidor::testing {

// Rewrites an image built by SongFixture into the old layout: version, tick rate and subsong count
// at bytes 0-2, then the subsong, pattern, instrument, info text and effect table words at 3-12.
// The body stays where it was; the rest of the 132-byte header is cleared.
inline std::vector<uint8_t> OldLayout(std::vector<uint8_t> b) {
  uint8_t old[13] = {b[7], b[8], b[9]};
  std::memcpy(old + 3, &b[107], 10);
  std::memset(b.data(), 0, 132);
  std::memcpy(b.data(), old, sizeof old);
  return b;
}

// The image as files of that version come: the old layout for versions 0 and 1.
inline std::vector<uint8_t> BuildAsFiled(const SongFixture& f, int version) {
  return version <= 1 ? OldLayout(f.Build()) : f.Build();
}

// Little-endian word of an image.
inline uint16_t WordAt(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
inline void PutWord(std::vector<uint8_t>& b, size_t at, uint32_t w) {
  b[at] = static_cast<uint8_t>(w);
  b[at + 1] = static_cast<uint8_t>(w >> 8);
}

}  // namespace pellidor::testing
