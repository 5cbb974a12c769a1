// Helpers for the command tests: paths of the shared songs, reading files back, WAV parsing.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/hooks.h"

namespace pellidor::testing {

// Every test of these binaries reads files through the hooks.
inline const bool kHooksInstalled = (InstallDefaultHooksOnce(), true);

// A file of this process in the temporary folder (test processes run side by side).
inline std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + std::to_string(getpid()) + "_" + name;
}

inline std::string SharedSong(const std::string& name) { return std::string(PELLIDOR_SHARED_DIR) + "/songs/" + name; }
inline std::string CorpusSong(const std::string& name) { return std::string(PELLIDOR_SHARED_DIR) + "/corpus/" + name; }
inline bool Exists(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}
#define SKIP_WITHOUT(path) \
  if (!::pellidor::testing::Exists(path)) GTEST_SKIP() << (path) << " is absent"

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
  }
  return bytes;
}

inline uint32_t Le(const std::vector<uint8_t>& b, size_t at, int bytes = 4) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(b.at(at + i)) << (8 * i);
  return v;
}

struct Wav {
  bool wellFormed = false;
  uint32_t rate = 0;
  std::vector<int16_t> samples;
};

// A 44-byte-header 16-bit mono PCM WAV file whose sizes agree with its length.
inline Wav ParseWav(const std::vector<uint8_t>& b) {
  Wav w;
  if (b.size() < 44 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
      std::string(b.begin() + 8, b.begin() + 16) != "WAVEfmt " || std::string(b.begin() + 36, b.begin() + 40) != "data")
    return w;
  const uint32_t data = Le(b, 40);
  w.wellFormed = Le(b, 4) == b.size() - 8 && data == b.size() - 44 && Le(b, 16) == 16 && Le(b, 20, 2) == 1 &&
                 Le(b, 22, 2) == 1 && Le(b, 34, 2) == 16 && Le(b, 28) == 2 * Le(b, 24) && Le(b, 32, 2) == 2;
  w.rate = Le(b, 24);
  for (size_t i = 44; i + 1 < b.size(); i += 2) w.samples.push_back(static_cast<int16_t>(Le(b, i, 2)));
  return w;
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}
inline void WriteText(const std::string& path, const std::string& text) {
  WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}
inline std::string ReadText(const std::string& path) {
  const std::vector<uint8_t> b = ReadFile(path);
  return std::string(b.begin(), b.end());
}

#ifdef PELLIDOR_COMMAND
struct CommandResult {
  int exit;  // the exit code, or 128 + the signal that ended it
  std::string out, err;
};
// Runs the pellidor command with arguments (shell words) and the environment assignments before it.
inline CommandResult RunCommand(const std::string& arguments, const std::string& environment = "") {
  const std::string out = TempPath("command_stdout"), err = TempPath("command_stderr");
  const std::string line = environment + " " + PELLIDOR_COMMAND + " " + arguments + " </dev/null >" + out + " 2>" + err;
  const int status = std::system(line.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), ReadText(out), ReadText(err)};
}
// Runs a bash script in which $P is the pellidor command (for pipes and standard input).
inline CommandResult RunScript(const std::string& script) {
  const std::string file = TempPath("command.sh"), out = TempPath("command_stdout"), err = TempPath("command_stderr");
  WriteText(file, "P=" + std::string(PELLIDOR_COMMAND) + "\n" + script + "\n");
  const int status = std::system(("bash " + file + " >" + out + " 2>" + err).c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), ReadText(out), ReadText(err)};
}
inline int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }
#endif

}  // namespace pellidor::testing
