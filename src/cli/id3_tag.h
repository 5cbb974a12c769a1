// ID3 tags for MP3 files: a version 2.3 tag (UTF-16 text) before the first frame, and a version 1
// tag (Latin-1, cut to its fields) after the last, for players that read only that.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pellidor::cli {

// title, artist and comment are UTF-8; every frame is written, empty ones too.
std::vector<uint8_t> Id3v2Tag(const std::string& title, const std::string& artist, const std::string& comment);
std::vector<uint8_t> Id3v1Tag(const std::string& title, const std::string& artist, const std::string& comment);

}  // namespace pellidor::cli
