// play: a song played to the end on SDL's dummy audio driver; no audio device gives one line and exit 1.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "cli_support.h"

using namespace pellidor::testing;

namespace {

struct Outcome {
  int exit;
  std::string err;
};

Outcome Command(const std::string& environment, const std::string& arguments) {
  const std::string errPath = TempPath("play_stderr.txt");
  const std::string line =
      environment + " " + PELLIDOR_COMMAND + " play " + arguments + " </dev/null >/dev/null 2>" + errPath;
  const int status = std::system(line.c_str());
  const std::vector<uint8_t> err = ReadFile(errPath);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(err.begin(), err.end())};
}

TEST(Play, PlaysToTheEndOnTheDummyDriver) {
  const std::string song = SharedSong("v4_notes.d00");
  SKIP_WITHOUT(song);
  const Outcome r = Command("SDL_AUDIODRIVER=dummy", song + " --loops 1 -q");
  EXPECT_EQ(r.exit, 0) << r.err;
}

TEST(Play, WithoutAnAudioDeviceOneLineAndExitOne) {
  const std::string song = SharedSong("v4_notes.d00");
  SKIP_WITHOUT(song);
  const Outcome r = Command("SDL_AUDIODRIVER=none", song);
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find("no audio device"), std::string::npos) << r.err;
}

TEST(Play, UsageErrors) {
  const std::string song = SharedSong("v4_notes.d00");
  SKIP_WITHOUT(song);
  EXPECT_EQ(Command("SDL_AUDIODRIVER=dummy", song + " --rate 1").exit, 64);
  EXPECT_EQ(Command("SDL_AUDIODRIVER=dummy", song + " --subsong 7").exit, 64);
  EXPECT_EQ(Command("SDL_AUDIODRIVER=dummy", song + " --loops 11").exit, 64);
  EXPECT_EQ(Command("SDL_AUDIODRIVER=dummy", TempPath("missing.d00")).exit, 1);
}

}  // namespace
