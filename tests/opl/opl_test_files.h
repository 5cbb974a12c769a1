// Helpers of the opl tests: reading ../shared files.
#pragma once
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace pellidor::testing {

// Builds paths under PELLIDOR_SHARED_DIR and loads whole files into memory; ReadS16 decodes what
// ReadText loads, and both return false, leaving the output untouched, when the file can't be
// opened.
inline std::string SharedPath(const std::string& relative) { return std::string(PELLIDOR_SHARED_DIR) + "/" + relative; }

inline bool ReadText(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

inline bool ReadS16(const std::string& path, std::vector<int16_t>* samples) {
  std::string bytes;
  if (!ReadText(path, &bytes)) return false;
  // An odd last byte is dropped, so 5 bytes give 2 samples.
  samples->resize(bytes.size() / 2);
  for (size_t i = 0; i < samples->size(); ++i)
    (*samples)[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  return true;
}

}  // namespace pellidor::testing
