// play: a song played to the end on SDL's dummy audio driver; no audio device gives one line and exit 1;
// on a terminal, a signal stops it at once with the terminal restored.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>

#include <cstdlib>

#include "cli_support.h"

using namespace pellidor::testing;

namespace {

// Runs the built command as a separate process and judges it by its exit code, its standard error
// and the settings of its terminal. Command puts an environment setting in front of a shell line
// and returns the result as an Outcome. The signal test forks onto a pseudo-terminal instead,
// because Command leaves the program no terminal on any of its three streams. Each test calls
// SKIP_WITHOUT on its shared song before it starts the program.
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
  // std::system returns a wait status, so the exit code has to be unpacked; an abnormal end gives
  // -1, which no test expects.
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
  // No driver, and ALSA (which prints its own errors unless told not to) on a card that is not there.
  for (const char* environment : {"SDL_AUDIODRIVER=none", "SDL_AUDIODRIVER=alsa AUDIODEV=hw:99,0"}) {
    const Outcome r = Command(environment, song);
    EXPECT_EQ(r.exit, 1) << environment;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << environment << "\n" << r.err;
    EXPECT_EQ(r.err.rfind("pellidor: no audio device", 0), 0u) << environment << "\n" << r.err;
  }
}

TEST(Play, ASignalStopsItAtOnceAndRestoresTheTerminal) {
  // Fifteen seconds a pass, with escape sequences in its title and author: the status line shows
  // the library's text, no control character of the song's.
  const std::string song = std::string(PELLIDOR_SOURCE_DIR) + "/tests/fixtures/text.d00";
  for (int s : {SIGINT, SIGTERM, SIGHUP}) {
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      execl(PELLIDOR_COMMAND, PELLIDOR_COMMAND, "play", song.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    termios before{};
    ASSERT_EQ(tcgetattr(master, &before), 0);
    ASSERT_TRUE(before.c_lflag & ICANON);
    // Playing: the terminal is in raw mode and the status line is drawn.
    std::string screen;
    termios during{};
    for (int k = 0; k < 500; ++k) {
      char buffer[512];
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 10) > 0) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) screen.append(buffer, static_cast<size_t>(n));
      }
      tcgetattr(master, &during);
      if (!(during.c_lflag & ICANON) && screen.find("subsong 0 of 0-0") != std::string::npos) break;
    }
    EXPECT_FALSE(during.c_lflag & (ICANON | ECHO)) << s;
    EXPECT_NE(screen.find("J\u00fcrgen \ufffd]0;pwned\ufffd - Caf\u00e9 M\u00fcller \u00a3\u2591\ufffd[2J\ufffd  subsong 0 of 0-0"),
              std::string::npos)
        << screen;
    EXPECT_EQ(screen.find("\x1b]"), std::string::npos);
    EXPECT_EQ(screen.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(screen.find('\a'), std::string::npos);
    kill(child, s);
    int status = 0;
    for (int k = 0; k < 300 && waitpid(child, &status, WNOHANG) == 0; ++k) {
      char buffer[512];
      if (read(master, buffer, sizeof buffer) < 0) usleep(10000);  // keep the terminal drained
    }
    if (waitpid(child, &status, WNOHANG) == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << "play went on after signal " << s;
    }
    ASSERT_TRUE(WIFEXITED(status)) << s;
    EXPECT_EQ(WEXITSTATUS(status), 128 + s);
    termios after{};
    ASSERT_EQ(tcgetattr(master, &after), 0);
    EXPECT_TRUE(after.c_lflag & ICANON) << s;
    EXPECT_TRUE(after.c_lflag & ECHO) << s;
    close(master);
  }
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
