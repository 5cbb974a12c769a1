// The command's sample files: found by the library's names in any case, never a FIFO, and at most the
// bytes that can be used read of a huge one.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "cli_support.h"

using namespace pellidor::testing;
namespace fs = std::filesystem;

namespace {

struct Measured {
  int exit;
  long maxKb;  // the child's peak resident memory
};

// Runs the command with arguments (no shell), its output to the null device.
Measured RunMeasured(const std::vector<std::string>& arguments) {
  // No shell stands between the test and the command, so the peak that is measured is the
  // command's own, and paths need no quoting.
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>(PELLIDOR_COMMAND)};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The redirection happens after the fork, so only the child loses its output. _exit skips the
    // exit handlers and stdio buffers copied from the test process, and 127 keeps a failed start
    // apart from the expected 0.
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
    execv(PELLIDOR_COMMAND, argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  // wait4 gives the usage of this one child, so a large run cannot raise the figure of a later
  // one.
  wait4(pid, &status, 0, &usage);
  // A child killed by a signal gives 128 plus its number, as a shell does: SIGKILL is 137, never
  // mistaken for exit 0.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), usage.ru_maxrss};
}

}  // namespace

TEST(SampleFiles, FoundInAnyCaseNeverAFifoAndReadOnlyAsFarAsUsed) {
  const std::string song = SharedSong("d01_samples.d01"), samples = SharedSong("d01_samples.s01");
  SKIP_WITHOUT(song);
  const std::string reference = TempPath("reference.wav");
  ASSERT_EQ(RunMeasured({"render", song, "-q", "-o", reference}).exit, 0);
  const std::vector<int16_t> withSamples = ParseWav(ReadFile(reference)).samples;
  enum Kind { Regular, Fifo, Sparse };
  struct Case {
    const char* what;
    const char* song;
    std::vector<std::pair<const char*, Kind>> files;
    const char* found;  // the sample file info names, or null
  } cases[] = {
      {"upper-case names", "TUNE.D01", {{"TUNE.S01", Regular}}, "TUNE.S01"},
      {"an upper-case sample file", "tune.d01", {{"TUNE.S01", Regular}}, "TUNE.S01"},
      {"a FIFO", "tune.d01", {{"tune.s01", Fifo}}, nullptr},
      {"a FIFO before a file", "tune.d01", {{"tune.s01", Fifo}, {"tune.S01", Regular}}, "tune.S01"},
      {"a 1 GB sparse file", "tune.d01", {{"tune.s01", Sparse}}, "tune.s01"},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty folder: a sample file left by the case before could be found
    // under another case of its name.
    const std::string dir = TempPath("samples");
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(song, dir + "/" + c.song);
    for (const auto& [name, kind] : c.files) {
      const std::string path = dir + "/" + name;
      if (kind == Fifo) {
        // Opening a FIFO for reading blocks until a writer comes, and none does here, so a command
        // that opened it would hang the test in wait4.
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
      } else {
        fs::copy_file(samples, path);
      }
      if (kind == Sparse) {
        // The copy grows to 1073741824 bytes with its real samples still at the front, so the
        // sound must stay the same.
        ASSERT_EQ(truncate(path.c_str(), int64_t{1} << 30), 0);
      }
    }
    const std::string out = dir + "/out.wav";
    const Measured m = RunMeasured({"render", dir + "/" + c.song, "-q", "-o", out});
    EXPECT_EQ(m.exit, 0) << c.what;
    // The limit is 64 MB, far below the 1 GB file: reading it whole would go past it.
    EXPECT_LT(m.maxKb, 64 * 1024) << c.what;
    // This checks both ways: with a file found the render equals the reference, and with the FIFO
    // alone it must differ, which also proves that the samples are heard in this song.
    EXPECT_EQ(ParseWav(ReadFile(out)).samples == withSamples, c.found != nullptr) << c.what;
    const std::string json = RunCommand("info --json " + dir + "/" + c.song).out;
    const std::string named = c.found ? "\"sampleFile\": \"" + dir + "/" + c.found + "\"" : "\"samples\": \"none\"";
    EXPECT_NE(json.find(named), std::string::npos) << c.what << ": " << json;
    fs::remove_all(dir);
  }
}
