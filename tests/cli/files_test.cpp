// The user's files: no output replaces an input, a failed or interrupted run leaves an earlier file as
// it was and nothing half-written; D01 sample files found under DOS-style names, and reported when
// missing; cut songs reported by info.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>

#include "cli/commands.h"
#include "cli_support.h"
#include "pellidor/pellidor.h"

using namespace pellidor::testing;
namespace fs = std::filesystem;

namespace {

// A fresh folder of this test.
std::string Folder(const std::string& name) {
  const std::string path = TempPath(name);
  fs::remove_all(path);
  fs::create_directories(path);
  return path;
}

// The names in folder, sorted.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Files, AnOutputNamingAnInputIsRefusedBeforeAnythingIsWritten) {
  const std::string song = SharedSong("v4_notes.d00"), d01 = SharedSong("d01_samples.d01");
  SKIP_WITHOUT(song);
  SKIP_WITHOUT(d01);
  const std::string dir = Folder("inputs");
  const std::string copy = dir + "/v.d00", tune = dir + "/tune.d01", samples = dir + "/tune.s01";
  fs::copy_file(song, copy);
  fs::copy_file(d01, tune);
  fs::copy_file(SharedSong("d01_samples.s01"), samples);
  fs::create_symlink(copy, dir + "/link.wav");
  fs::create_hard_link(copy, dir + "/hard.wav");
  WriteText(dir + "/s.opl", "w 20 01\ns 100\n");
  const std::vector<uint8_t> before = ReadFile(copy), samplesBefore = ReadFile(samples);
  // In a collection: a song named so that its output is itself.
  const std::string titled = dir + "/titled.wav";
  fs::copy_file(song, titled);
  struct Case {
    std::string arguments, output;
    int exit = 64;
  } cases[] = {
      {"render " + copy + " -o " + copy, copy},
      {"render " + titled + " -d " + dir, titled, 1},
      {"render " + copy + " -o " + dir + "/./../" + fs::path(dir).filename().string() + "/v.d00", copy},
      {"render " + copy + " -o " + dir + "/link.wav", copy},
      {"render " + copy + " -o " + dir + "/hard.wav", copy},
      {"render " + tune + " -o " + samples, samples},
      {"vgm " + copy + " -o " + copy, copy},
      {"vgm " + tune + " -o " + samples, samples},
      {"opl " + dir + "/s.opl -o " + dir + "/s.opl", dir + "/s.opl"},
  };
  for (const Case& c : cases) {
    const CommandResult r = RunCommand(c.arguments);
    EXPECT_EQ(r.exit, c.exit) << c.arguments << "\n" << r.err;
    EXPECT_NE(r.err.find("is the input " + c.output), std::string::npos) << r.err;
  }
  EXPECT_EQ(ReadFile(copy), before);
  EXPECT_EQ(ReadFile(titled), before);
  EXPECT_EQ(ReadFile(samples), samplesBefore);
  EXPECT_TRUE(fs::is_symlink(dir + "/link.wav"));
}

TEST(Files, AFailedWriteLeavesNoPartialFileAndTheEarlierFileAsItWas) {
  const std::string song = SharedSong("v4_notes.d00");
  SKIP_WITHOUT(song);
  const std::string dir = Folder("failing");
  // A folder the command cannot write into (root ignores modes, so only when the mode is honoured).
  const std::string locked = dir + "/locked";
  fs::create_directories(locked);
  WriteText(locked + "/old.wav", "earlier file");
  chmod(locked.c_str(), 0555);
  const bool honoured = access(locked.c_str(), W_OK) != 0;
  struct Case {
    std::string arguments;
    int exit;
    bool run;
  } cases[] = {
      {"render " + song + " -o /dev/full", 1, true},
      {"vgm " + song + " -o /dev/full", 1, true},
      {"render " + song + " -o " + locked + "/old.wav", 1, honoured},
      {"vgm " + song + " -o " + locked + "/old.wav", 1, honoured},
      {"render " + song + " -o " + dir + "/no/such/folder.wav", 1, true},
      {"render " + song + " -o " + dir, 1, true},  // a folder
  };
  for (const Case& c : cases) {
    if (!c.run) continue;
    const CommandResult r = RunCommand(c.arguments);
    EXPECT_EQ(r.exit, c.exit) << c.arguments << "\n" << r.err;
    EXPECT_EQ(Lines(r.err), 1) << c.arguments << "\n" << r.err;
  }
  chmod(locked.c_str(), 0755);
  EXPECT_EQ(ReadText(locked + "/old.wav"), "earlier file");
  EXPECT_EQ(Names(locked), std::vector<std::string>{"old.wav"});
  EXPECT_EQ(Names(dir), std::vector<std::string>{"locked"});
}

TEST(Files, ASignalStopsARenderAndLeavesTheEarlierFile) {
  // A song that never ends, rendered for up to 30 minutes at 192 kHz: long enough to be stopped.
  const std::string song = SharedSong("v2_speeds.d00");
  SKIP_WITHOUT(song);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) {
    const std::string dir = Folder("signal");
    const std::string out = dir + "/song.flac";
    WriteText(out, "earlier file");
    const std::string line = std::string("exec ") + PELLIDOR_COMMAND + " render " + song +
                             " --rate 192000 --loops 10 -q -o " + out + " 2>/dev/null";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Wait until the temporary file exists, then stop the render.
    for (int k = 0; k < 500 && Names(dir).size() < 2; ++k) usleep(10000);
    EXPECT_EQ(Names(dir).size(), 2u);
    kill(child, s);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << s;
    EXPECT_EQ(WEXITSTATUS(status), 128 + s);
    EXPECT_EQ(ReadText(out), "earlier file");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"song.flac"});
  }
}

TEST(Files, D01SamplesAreFoundInEitherCaseAndReportedWhenMissing) {
  const std::string song = SharedSong("d01_samples.d01"), samples = SharedSong("d01_samples.s01");
  SKIP_WITHOUT(song);
  SKIP_WITHOUT(samples);
  struct Case {
    std::string songName, sampleName;  // empty: no sample file
    std::string found;                 // the name info reports, or empty for none
  } cases[] = {
      {"tune.d01", "tune.s01", "tune.s01"},
      {"TUNE.D01", "TUNE.S01", "TUNE.S01"},
      {"tune.D01", "tune.S01", "tune.S01"},
      {"Tune.d01", "Tune.S01", "Tune.S01"},
      {"tune.d01", "TUNE.S01", "TUNE.S01"},
      {"TUNE.D01", "tune.s01", "tune.s01"},
      {"tune.d01", "", ""},
  };
  for (const Case& c : cases) {
    const std::string dir = Folder("samples");
    fs::copy_file(song, dir + "/" + c.songName);
    if (!c.sampleName.empty()) fs::copy_file(samples, dir + "/" + c.sampleName);
    const std::string path = dir + "/" + c.songName;
    const CommandResult info = RunCommand("info " + path);
    const CommandResult render = RunCommand("render " + path + " -q -o " + dir + "/out.wav");
    const CommandResult vgm = RunCommand("vgm " + path + " -o " + dir + "/out.vgm");
    EXPECT_EQ(render.exit, 0) << render.err;
    if (!c.found.empty()) {
      EXPECT_NE(info.out.find("samples:   " + dir + "/" + c.found + "\n"), std::string::npos) << info.out;
      EXPECT_EQ(render.err, "") << c.songName;
    } else {
      const std::string looked = dir + "/tune.s01";
      EXPECT_NE(info.out.find("samples:   none (looked for " + looked + ")"), std::string::npos) << info.out;
      for (const CommandResult* r : {&render, &vgm}) {
        EXPECT_NE(r->err.find("no sample file " + looked + "; playing without the sampled voice"), std::string::npos)
            << r->err;
      }
    }
  }
  // With samples, the render differs from the one without: the sampled voice is heard.
  const std::string dir = Folder("samples_heard");
  fs::copy_file(song, dir + "/A.D01");
  fs::copy_file(samples, dir + "/A.S01");
  fs::copy_file(song, dir + "/b.d01");
  RunCommand("render " + dir + "/A.D01 -q -o " + dir + "/a.wav");
  RunCommand("render " + dir + "/b.d01 -q -o " + dir + "/b.wav");
  EXPECT_NE(ReadFile(dir + "/a.wav"), ReadFile(dir + "/b.wav"));
}

// info --json of path, run in this process.
std::string InfoJson(const std::string& path) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  pellidor::cli::RunInfo({path}, true);
  ::testing::internal::GetCapturedStderr();
  return ::testing::internal::GetCapturedStdout();
}

TEST(Files, InfoReportsASongCutByTheEndOfTheFile) {
  // Every replay variant: a whole song is not cut; cut short, some channel's data runs out of the file.
  for (const char* name : {"v0_tie_transpose.d00", "v1_notes.d00", "v2_levels.d00", "v3_notes.d00", "v4_notes.d00",
                           "d01_samples.d01"}) {
    const std::string song = SharedSong(name);
    SKIP_WITHOUT(song);
    const std::vector<uint8_t> bytes = ReadFile(song);
    const std::string cut = TempPath(std::string("cut_") + name);
    EXPECT_NE(InfoJson(song).find("\"cut\": false"), std::string::npos) << name;
    std::string seen;
    for (size_t keep = bytes.size() - 1; keep > 11 && seen.empty(); --keep) {
      WriteFile(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(keep)));
      if (InfoJson(cut).find("\"cut\": true") != std::string::npos) seen = cut;
    }
    EXPECT_FALSE(seen.empty()) << name;
    if (seen.empty()) continue;
    EXPECT_NE(RunCommand("info " + seen).out.find("cut: its data runs past the end of the file"), std::string::npos);
    // Plays what is there, unless a table the replay reads now starts past the end: then not a song.
    const std::vector<uint8_t> kept = ReadFile(seen);
    const int expected = pellidor_probe(kept.data(), kept.size(), name) ? 0 : 2;
    EXPECT_EQ(RunCommand("render -q " + seen + " -o " + TempPath("cut.wav")).exit, expected) << name;
  }
}

TEST(Files, OplRefusesAScriptLongerThanItsBound) {
  const std::string script = TempPath("long.opl"), out = TempPath("long.s16");
  WriteText(script, "w 20 01\ns 9999999999\n");
  std::remove(out.c_str());
  const CommandResult r = RunCommand("opl " + script + " -o " + out);
  EXPECT_EQ(r.exit, 64);
  EXPECT_NE(r.err.find("more than --max-length 60 minutes"), std::string::npos) << r.err;
  EXPECT_FALSE(Exists(out));
  WriteText(script, "w 20 01\ns 4000000\n");  // 80 s: within a bound of 2 minutes
  EXPECT_EQ(RunCommand("opl " + script + " -o " + out + " --max-length 2").exit, 0);
  EXPECT_EQ(ReadFile(out).size(), 8000000u);
  EXPECT_EQ(RunCommand("opl " + script + " -o " + out + " --max-length 1").exit, 64);
}

}  // namespace

TEST(Files, AnOverwrittenOutputKeepsItsModeAndALinkedOneIsWrittenThrough) {
  const std::string song = SharedSong("v4_notes.d00");
  SKIP_WITHOUT(song);
  const std::string dir = Folder("overwrite");
  WriteText(dir + "/s.opl", "w 20 01\ns 100\n");
  struct Case {
    std::string subcommand, input, extension;
  } cases[] = {{"render", song, ".wav"}, {"vgm", song, ".vgm"}, {"opl", dir + "/s.opl", ".s16"}};
  for (const Case& c : cases) {
    const std::string plain = dir + "/plain" + c.extension, target = dir + "/target" + c.extension,
                      link = dir + "/link" + c.extension;
    for (const std::string& p : {plain, target}) {
      WriteText(p, "earlier file");
      chmod(p.c_str(), 0640);
    }
    fs::create_symlink(target, link);
    for (const std::string& output : {plain, link}) {
      const CommandResult r = RunCommand(c.subcommand + " " + c.input + " -o " + output);
      ASSERT_EQ(r.exit, 0) << c.subcommand << " -o " << output << "\n" << r.err;
    }
    EXPECT_TRUE(fs::is_symlink(link)) << c.subcommand << ": the link was replaced";
    for (const std::string& p : {plain, target}) {
      EXPECT_NE(ReadText(p), "earlier file") << c.subcommand << ": " << p << " was not written";
      struct stat st {};
      ASSERT_EQ(stat(p.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0640u) << c.subcommand << ": " << p;
    }
  }
}
