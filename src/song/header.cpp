/*
 * Brings a song header into one form, whichever of the two layouts the file has. NormalizeHeader
 * rewrites an old-layout header in place, then TrimText and SetText clean the title and author or
 * fill in their defaults.
 */
#include <cstring>

#include "song/song.h"

namespace pellidor {
namespace {

void SetText(char* field, const char* text) {
  std::memset(field, 0, 33);
  std::strncpy(field, text, 32);
}

}  // namespace

bool TrimText(char* text) {
  // The field needs 33 bytes: a character at index 31 puts the terminator at 32. A blank text is
  // left unchanged.
  for (int i = 31; i >= 0; --i) {
    if (text[i] != ' ' && text[i] != '\0') {
      text[i + 1] = '\0';
      return true;
    }
  }
  return false;
}

bool NormalizeHeader(SongHeader* header) {
  if (std::memcmp(header->signature, kSignature, 6) != 0) {
    const uint8_t* raw = header->signature;  // the file's first 11 bytes sit at their file offsets
    if (raw[0] > 1) return false;
    // Built aside because raw points into the header that is replaced at the end.
    SongHeader old{};
    std::memcpy(old.signature, kSignature, 6);
    old.version = raw[0];
    // Only version 1 stores a tick rate; version 0 runs at 70.
    old.tickRate = raw[0] == 1 ? raw[1] : 70;
    old.subsongCount = raw[2];
    old.subsongTableOffset = static_cast<uint16_t>(raw[3] | raw[4] << 8);
    old.patternTableOffset = static_cast<uint16_t>(raw[5] | raw[6] << 8);
    old.instrumentTableOffset = static_cast<uint16_t>(raw[7] | raw[8] << 8);
    old.infoTextOffset = static_cast<uint16_t>(raw[9] | raw[10] << 8);
    old.effectTableOffset = 0;
    old.sampleTableOffset = 0xFFFF;
    SetText(old.title, kBlankTitle);
    SetText(old.author, kBlankAuthor);
    *header = old;
  }
  if (!TrimText(header->title)) SetText(header->title, kBlankTitle);
  if (!TrimText(header->author)) SetText(header->author, kBlankAuthor);
  return true;
}

}  // namespace pellidor
