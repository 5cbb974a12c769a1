#include "cli/song_file.h"

#include <cstdio>
#include <filesystem>

#include "cli/commands.h"
#include "sample/sample_file.h"

namespace pellidor::cli {

int LoadForCommand(const std::string& file, Song* song) {
  int r = LoadSongFile(file.c_str(), song);
  if (r == LoadUnreadable) {
    std::fprintf(stderr, "pellidor: %s: cannot read the file\n", file.c_str());
    return ExitUnreadable;
  }
  if (r != LoadOk) {
    std::fprintf(stderr, "pellidor: %s: not a D00 or D01 song\n", file.c_str());
    return ExitInvalid;
  }
  return ExitOk;
}

const char* VariantName(int index) { return Variant(index).name; }

std::string AbsolutePath(const std::string& file) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(file, error);
  return error ? file : path.string();
}

std::string Duration(int64_t ms) {
  if (ms < 0) ms = 0;
  char text[40];
  std::snprintf(text, sizeof text, "%lld:%02d.%d", static_cast<long long>(ms / 60000), static_cast<int>(ms / 1000 % 60),
                static_cast<int>(ms / 100 % 10));
  return text;
}

}  // namespace pellidor::cli
