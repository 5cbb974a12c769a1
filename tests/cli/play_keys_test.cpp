// play's voice keys on a terminal: --mute sets the voices heard at the start, digits and letters
// toggle voices, a makes all heard again, and the status line shows the muted ones.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli_support.h"

using namespace pellidor::testing;

namespace {

// Reads the terminal until its output holds text (up to 5 s); the output read so far.
bool WaitFor(int master, std::string& screen, const std::string& text) {
  for (int k = 0; k < 500; ++k) {
    if (screen.find(text) != std::string::npos) return true;
    char buffer[512];
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 10) > 0) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) screen.append(buffer, static_cast<size_t>(n));
    }
  }
  return screen.find(text) != std::string::npos;
}

TEST(PlayKeys, ToggleVoicesAndTheStatusLineShowsTheMutedOnes) {
  const std::string song = SharedSong("v2_speeds.d00");  // never ends: plays for minutes
  SKIP_WITHOUT(song);
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    execl(PELLIDOR_COMMAND, PELLIDOR_COMMAND, "play", song.c_str(), "--mute", "2,SD", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string screen;
  EXPECT_TRUE(WaitFor(master, screen, "[muted fm2,sd]")) << screen;
  struct Step {
    char key;
    const char* shown;
  } steps[] = {{'1', "[muted fm1,fm2,sd]"}, {'0', "[muted fm1,fm2,sample,sd]"}, {'2', "[muted fm1,sample,sd]"},
               {'h', "[muted fm1,sample,sd,hh]"}};
  for (const Step& s : steps) {
    screen.clear();
    ASSERT_EQ(write(master, &s.key, 1), 1);
    EXPECT_TRUE(WaitFor(master, screen, s.shown)) << s.key << ": " << screen;
  }
  // All heard: the status line shows no muted voices.
  ASSERT_EQ(write(master, "a", 1), 1);
  screen.clear();
  WaitFor(master, screen, "\r\033[K");
  screen.clear();
  WaitFor(master, screen, "subsong 1/1");
  WaitFor(master, screen, "\r");
  EXPECT_EQ(screen.find("[muted"), std::string::npos) << screen;
  ASSERT_EQ(write(master, "q", 1), 1);
  int status = 0;
  for (int k = 0; k < 300 && waitpid(child, &status, WNOHANG) == 0; ++k) {
    char buffer[512];
    if (read(master, buffer, sizeof buffer) < 0) usleep(10000);
  }
  if (waitpid(child, &status, WNOHANG) == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(master);
}

}  // namespace
