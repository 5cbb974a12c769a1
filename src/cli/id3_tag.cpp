/*
 * Turns UTF-8 metadata into complete tags in memory, as byte vectors for the caller to place. One
 * decoder yields code points, which are then encoded as UTF-16LE for the frames of the newer tag
 * or as Latin-1 for the fixed fields of the older one. Frames are gathered before their header is
 * made, because the header carries their total size.
 */
#include "cli/id3_tag.h"

#include <algorithm>

namespace pellidor::cli {
namespace {

// The code points of UTF-8 text; a malformed sequence is U+FFFD.
std::vector<uint32_t> CodePoints(const std::string& text) {
  std::vector<uint32_t> out;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p++;
    int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    // The lead byte gives the top bits and each following byte adds six: C3 A9 starts as 3, then 3
    // << 6 | 0x29 is 0xE9.
    uint32_t v = more == 0 ? c : more == 1 ? c & 0x1Fu : more == 2 ? c & 0x0Fu : c & 0x07u;
    bool ok = more >= 0 && end - p >= more;
    for (int k = 0; ok && k < more; ++k) {
      ok = (p[k] & 0xC0) == 0x80;
      v = v << 6 | (p[k] & 0x3Fu);
    }
    // A malformed sequence uses up its lead byte only, so decoding resumes at the very next byte
    // and a stray continuation byte gives a U+FFFD of its own.
    if (ok) p += more;
    out.push_back(ok && v <= 0x10FFFF && !(v >= 0xD800 && v < 0xE000) ? v : 0xFFFD);
  }
  return out;
}

// A byte-order mark and the text in UTF-16LE.
void PutUtf16(std::vector<uint8_t>& out, const std::string& text) {
  auto unit = [&out](uint32_t u) {
    out.push_back(static_cast<uint8_t>(u));
    out.push_back(static_cast<uint8_t>(u >> 8));
  };
  unit(0xFEFF);
  for (uint32_t v : CodePoints(text)) {
    if (v < 0x10000) {
      unit(v);
    } else {
      // U+1F3B5 leaves 0xF3B5, which splits into 0x3C and 0x3B5: the pair D83C DFB5.
      unit(0xD800 + ((v - 0x10000) >> 10));
      unit(0xDC00 + ((v - 0x10000) & 0x3FF));
    }
  }
}

// id must hold at least four characters. The size counts the body without this ten-byte header and
// is plain big-endian in version 2.3, unlike the tag's own size.
void PutFrame(std::vector<uint8_t>& tag, const char* id, const std::vector<uint8_t>& body) {
  tag.insert(tag.end(), id, id + 4);
  const uint32_t n = static_cast<uint32_t>(body.size());
  for (int shift : {24, 16, 8, 0}) tag.push_back(static_cast<uint8_t>(n >> shift));
  tag.push_back(0);
  tag.push_back(0);
  tag.insert(tag.end(), body.begin(), body.end());
}

std::vector<uint8_t> TextFrame(const std::string& text) {
  std::vector<uint8_t> body{1};  // UTF-16 with a byte-order mark
  PutUtf16(body, text);
  return body;
}

void PutLatin1(uint8_t* field, size_t size, const std::string& text) {
  size_t i = 0;
  for (uint32_t v : CodePoints(text)) {
    // A full field has no terminating zero; a shorter text leaves the zeros already there.
    if (i == size) break;
    field[i++] = static_cast<uint8_t>(v < 0x20 ? ' ' : v < 0x100 ? v : '?');
  }
}

}  // namespace

std::vector<uint8_t> Id3v2Tag(const std::string& title, const std::string& artist, const std::string& comment) {
  std::vector<uint8_t> frames;
  PutFrame(frames, "TIT2", TextFrame(title));
  PutFrame(frames, "TPE1", TextFrame(artist));
  std::vector<uint8_t> comm{1, 'e', 'n', 'g'};
  // The empty description still needs its byte-order mark and a two-byte terminator, or a reader
  // could not tell where the comment starts.
  PutUtf16(comm, "");  // no description
  comm.push_back(0);
  comm.push_back(0);
  PutUtf16(comm, comment);
  PutFrame(frames, "COMM", comm);
  std::vector<uint8_t> tag{'I', 'D', '3', 3, 0, 0};
  const uint32_t n = static_cast<uint32_t>(frames.size());
  // Seven bits go in each byte, so none looks like an MPEG sync: 300 becomes 0, 0, 2, 44.
  for (int shift : {21, 14, 7, 0}) tag.push_back(static_cast<uint8_t>((n >> shift) & 0x7F));  // sync-safe
  tag.insert(tag.end(), frames.begin(), frames.end());
  return tag;
}

std::vector<uint8_t> Id3v1Tag(const std::string& title, const std::string& artist, const std::string& comment) {
  std::vector<uint8_t> tag(128, 0);
  std::copy_n("TAG", 3, tag.begin());
  PutLatin1(&tag[3], 30, title);
  PutLatin1(&tag[33], 30, artist);
  // Bytes 63 to 96, the album and year, stay zero.
  PutLatin1(&tag[97], 30, comment);
  tag[127] = 255;  // no genre
  return tag;
}

}  // namespace pellidor::cli
