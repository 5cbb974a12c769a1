// The song-or-not test: the loader's header read, then the header's tables must lie in the file.
#include <cstring>

#include "song/song.h"

namespace pellidor {
namespace {

constexpr int32_t kSubsongEntrySize = 32;

uint32_t Word(const uint8_t* data, int32_t at) { return static_cast<uint32_t>(data[at] | data[at + 1] << 8); }

// Every subsong entry's track offsets: 0 (an unused channel) or a track's first word in the body.
bool TracksInBody(const uint8_t* data, uint32_t end, uint32_t body, uint32_t table, int32_t count, int channels) {
  for (int32_t k = 0; k < count; ++k)
    for (int c = 0; c < channels; ++c) {
      const uint32_t track = Word(data, static_cast<int32_t>(table) + kSubsongEntrySize * k + 2 * c);
      if (track != 0 && (track < body || track + 2 > end)) return false;
    }
  return true;
}

}  // namespace

bool IsSongImage(const uint8_t* data, int32_t size, const char* name) {
  if (!data || size < kMinimumSongSize || size > kMaxSongFileSize) return false;
  SongHeader h;
  const int variant = ReadSongHeader(data, size, name, &h);
  if (variant < 0 || h.tickRate == 0 || h.subsongCount == 0) return false;
  const uint32_t end = static_cast<uint32_t>(size);
  const uint32_t table = h.subsongTableOffset;
  if (std::memcmp(data, kSignature, 6) == 0) {
    // The comments text may lie past the end (it is empty then); the tables the variant reads may not.
    // 0xFFFF names no effect or sample table.
    const bool effects = variant == 2 || variant == 4 || variant == 5;
    auto inFileOrNone = [&](uint32_t offset) { return offset <= end || offset == 0xFFFF; };
    return table + kSubsongEntrySize * h.subsongCount <= end && h.patternTableOffset <= end &&
           h.instrumentTableOffset <= end && (!effects || inFileOrNone(h.effectTableOffset)) &&
           (variant != 5 || inFileOrNone(h.sampleTableOffset));
  }
  // The old layout has no signature: its offsets must point past its header words (four, and version
  // 1's level-pulse word) into the file, and so must its tracks.
  const uint32_t body = h.version == 1 ? 13 : 11;
  const uint32_t pulses = Word(data, 11);
  auto inBody = [&](uint32_t offset) { return offset >= body && offset < end; };
  return inBody(table) && table + kSubsongEntrySize * h.subsongCount <= end && inBody(h.patternTableOffset) &&
         inBody(h.instrumentTableOffset) && h.infoTextOffset >= body && h.infoTextOffset <= end &&
         (h.version != 1 || pulses == 0 || (pulses >= body && pulses <= end)) &&
         TracksInBody(data, end, body, table, h.subsongCount, variant == 5 ? 10 : 9);
}

}  // namespace pellidor
