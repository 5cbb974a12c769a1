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
#include "song_fixture.h"

using namespace pellidor::testing;
namespace fs = std::filesystem;

namespace {

// A fresh folder of this test.
std::string Folder(const std::string& name) {
  // Clearing first matters because tests compare whole listings of the folder, and some ask for
  // the same name again on every turn of a loop. What an earlier turn or an earlier run left
  // behind would otherwise count as a stray file.
  const std::string path = TempPath(name);
  fs::remove_all(path);
  fs::create_directories(path);
  return path;
}

// The names in folder, sorted.
std::vector<std::string> Names(const std::string& folder) {
  // A directory iterator gives names in no particular order, so they are sorted to compare with a
  // literal list. It skips . and .. but not other dot files, so a hidden temporary file shows up
  // here too.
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
  // The tune and its samples share a stem, so the samples are an input although the command line
  // names just the tune. The cases that write to tune.s01 check that such an implied input is
  // protected as well.
  const std::string copy = dir + "/v.d00", tune = dir + "/tune.d01", samples = dir + "/tune.s01";
  fs::copy_file(song, copy);
  fs::copy_file(d01, tune);
  fs::copy_file(SharedSong("d01_samples.s01"), samples);
  // Both links lead to the bytes of v.d00 under another name, so comparing path strings would not
  // notice that the output is the input.
  fs::create_symlink(copy, dir + "/link.wav");
  fs::create_hard_link(copy, dir + "/hard.wav");
  WriteText(dir + "/s.opl", "w 20 01\ns 100\n");
  const std::vector<uint8_t> before = ReadFile(copy), samplesBefore = ReadFile(samples);
  // In a collection: an untitled song whose output by name would be itself gets another name.
  const std::string titled = dir + "/titled.wav";
  // The input already ends in .wav, so the name derived for its output in the same folder is
  // titled.wav, the input itself. The render has to succeed under a name that adds the folder's
  // name in brackets.
  fs::copy_file(song, titled);
  const CommandResult renamed = RunCommand("render -q " + titled + " -d " + dir);
  EXPECT_EQ(renamed.exit, 0) << renamed.err;
  EXPECT_TRUE(fs::exists(dir + "/titled [" + fs::path(dir).filename().string() + "].wav")) << renamed.err;
  // The member output is the input as the message must name it. For the dotted path, the symbolic
  // link and the hard link that is the path of v.d00, not the spelling given after -o. No case
  // sets exit, so all expect 64.
  struct Case {
    std::string arguments, output;
    int exit = 64;
  } cases[] = {
      {"render " + copy + " -o " + copy, copy},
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
  // Equal bytes show that the refusal comes before the output is opened for writing, since opening
  // with truncation would already have emptied the input. The hard link shares its data with
  // v.d00, so this check covers a write through it too.
  EXPECT_EQ(ReadFile(copy), before);
  EXPECT_EQ(ReadFile(titled), before);
  EXPECT_EQ(ReadFile(samples), samplesBefore);
  // A file renamed onto the link would leave v.d00 intact and yet replace the link, which the byte
  // comparisons cannot see.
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
  // Mode 0555 stops new names from appearing in the folder but does not stop writing into the
  // existing old.wav. The failure expected for old.wav therefore comes from needing a second file
  // beside the output.
  chmod(locked.c_str(), 0555);
  const bool honoured = access(locked.c_str(), W_OK) != 0;
  // Cases that depend on the folder's mode carry honoured in run and are passed over when the mode
  // does not bind the user. Opening /dev/full succeeds and writing to it fails with no space left,
  // so those two cases reach the write itself.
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
      {"render " + song + " -d " + locked + "/old.wav", 1, true},  // a file named as the folder
      {"render " + song + " -d " + locked + "/new/folder", 1, honoured},
  };
  for (const Case& c : cases) {
    if (!c.run) continue;
    const CommandResult r = RunCommand(c.arguments);
    EXPECT_EQ(r.exit, c.exit) << c.arguments << "\n" << r.err;
    // One line means the reason and nothing else: no progress text, though -q is not given, and no
    // second message from a later step of the same failure.
    EXPECT_EQ(Lines(r.err), 1) << c.arguments << "\n" << r.err;
  }
  // This has to fail for root as well, because old.wav is a file whatever the folder's mode is.
  // That is why it stands outside the honoured cases and can compare the whole message.
  const CommandResult file = RunCommand("render " + song + " -d " + locked + "/old.wav");
  EXPECT_EQ(file.err, "pellidor: -d " + locked + "/old.wav: is a file, not a folder\n");
  // Without write permission on the folder, the next run's Folder call could not delete old.wav
  // from it. Reading the folder below would work with either mode.
  chmod(locked.c_str(), 0755);
  EXPECT_EQ(ReadText(locked + "/old.wav"), "earlier file");
  // The two listings catch what the exit codes cannot: a temporary file left beside old.wav, or
  // parts of new/folder and no/such created before the failure.
  EXPECT_EQ(Names(locked), std::vector<std::string>{"old.wav"});
  EXPECT_EQ(Names(dir), std::vector<std::string>{"locked"});
}

// A song of 40 notes at 70 Hz: 37 seconds.
std::string NotesSong(const std::string& name) {
  // The song is built here, not taken from the shared songs, so the tests using it have no song
  // file to miss and need no skip for one.
  SongFixture f(4, 70);
  f.Title("Full Disk");
  f.Instrument({0xF1, 0x53, 0x05, 0x01, 0x00, 0xF2, 0x74, 0x1C, 0x01, 0x00, 0x06});
  std::vector<uint16_t> pattern;
  // The words run from 0x0120 to 0x0147, one for each of the 40 notes, so no two notes are alike.
  for (int k = 0; k < 40; ++k) pattern.push_back(static_cast<uint16_t>(0x0120 + k));
  pattern.push_back(0xFFFF);
  f.Track(0, 0, 4, 0, {static_cast<uint16_t>(f.Pattern(pattern)), 0xFFFF, 0});
  const std::string path = TempPath(name);
  WriteFile(path, f.Build());
  return path;
}

// Runs a shell script under bash; its standard output.
std::string Bash(const std::string& script) {
  // Writing the script to a file spares it one level of shell quoting. Errors are merged into the
  // same output, and the exit status of bash is dropped, so a script has to print whatever its
  // caller wants to check. Both files are reused by the next call.
  const std::string file = TempPath("full.sh"), out = TempPath("full.out");
  WriteText(file, script);
  std::system(("bash " + file + " >" + out + " 2>&1").c_str());
  return ReadText(out);
}

TEST(Files, EveryFormatOnAFullFileSystemFailsAndKeepsTheEarlierFile) {
  const std::string song = NotesSong("full_disk.d00");
  // At 50000 samples a second and two bytes a sample this is 40 seconds and 4000000 bytes, far
  // more than the 16 KiB that either mode leaves.
  WriteText(TempPath("full.opl"), "w 20 01\ns 2000000\n");
  // Two full file systems: a 1 MiB tmpfs of our own (a mount namespace, as root or in a user
  // namespace) with 16 KiB left, and a file size limit of 16 KiB with SIGXFSZ ignored.
  const bool tmpfs = Bash("unshare -rm sh -c 'mount -t tmpfs -o size=1m t /mnt && echo mounted'") == "mounted\n";
  const std::string outputs[] = {"out.wav", "out.flac", "out.ogg", "out.opus", "out.mp3", "out.vgm", "out.s16"};
  for (const char* mode : {"tmpfs", "ulimit"}) {
    // Creating a user namespace may be forbidden on a machine, so the first mode can drop out. The
    // second needs no privilege and still runs.
    if (std::string(mode) == "tmpfs" && !tmpfs) {
      std::printf("no tmpfs of our own here: the file size limit only\n");
      continue;
    }
    for (const std::string& output : outputs) {
      const std::string dir = Folder("full");
      // A VGM file stores chip commands and not audio, so 40 notes make a small one. Ten loops
      // lengthen it towards the 16 KiB limit that the audio formats pass easily.
      const std::string command = output == "out.s16"   ? "opl " + TempPath("full.opl")
                                  : output == "out.vgm" ? "vgm " + song + " --loops 10"
                                                        : "render -q " + song;
      // This start is kept for the size limit mode. There ulimit -f 16 counts blocks of 1024
      // bytes, giving 16 KiB. An ignored signal stays ignored in the program started afterwards,
      // so a write past the limit returns an error instead of killing the process.
      std::string script = "set -u\ncd " + dir + "\n";
      // The script starts afresh here, since everything must run inside the namespace. It enters
      // the folder after the mount, as a shell already there would stay in the directory beneath.
      // The earlier file is written before the filler takes all the space, and cutting the filler
      // by 16 KiB then frees just that much.
      if (std::string(mode) == "tmpfs")
        script = "exec unshare -rm bash -c '\nmount -t tmpfs -o size=1m t " + dir + "\ncd " + dir +
                 "\nprintf earlier >" + output + "\nhead -c 2M /dev/zero >fill 2>/dev/null\ntruncate -s -16K fill\n";
      else
        script += "printf earlier >" + output + "\ntrap \"\" XFSZ\nulimit -f 16\n";
      // The message goes to a file outside the test folder, so that in tmpfs mode it can still be
      // written while the mounted file system is full.
      const std::string err = TempPath("full.err");
      script += std::string(PELLIDOR_COMMAND) + " " + command + " -o " + output + " 2>" + err + "\n";
      // The order printed here is what the checks below search for: exit code, message, old
      // content in brackets, then the listing. The option -A shows dot files too, and the filler
      // is dropped from the list.
      script += "echo \"exit $?\"\ncat " + err + "\necho \"[$(cat " + output + ")]\"\nls -A | grep -v fill\n";
      // This closes the quote opened after bash -c. Everything added in between is one
      // single-quoted argument, so it must hold no single quote, and $? and $(cat ...) are
      // expanded by the inner shell.
      if (std::string(mode) == "tmpfs") script += "'\n";
      const std::string seen = Bash(script);
      // The search stops at the opening bracket because the system's reason differs between the
      // modes: no space left in one, file too large in the other.
      EXPECT_NE(seen.find("exit 1\npellidor: " + output + ": cannot write the file ("), std::string::npos)
          << mode << " " << output << "\n" << seen;
      EXPECT_NE(seen.find("\n[earlier]\n" + output + "\n"), std::string::npos) << mode << " " << output << "\n"
                                                                                << seen;
      // The output's own name starts with out and has no dot before it, so a match in the listing
      // would be a hidden name derived from it.
      EXPECT_EQ(seen.substr(seen.find("[earlier]")).find(".out"), std::string::npos) << seen;  // no temporary file
    }
  }
}

TEST(Files, AFailingCloseFailsTheRunInEveryFormat) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime must be the first library loaded";
#endif
  const std::string song = NotesSong("close.d00"), dir = Folder("close");
  for (const char* extension : {"wav", "flac", "ogg", "opus", "mp3", "vgm"}) {
    const std::string out = dir + "/closefail." + extension;
    WriteText(out, "earlier");
    // One loop at 8000 Hz keeps the encoders' work short. Here the writes may all succeed, as it
    // is the closing that fails.
    const std::string command =
        std::string(extension) == "vgm" ? "vgm " + song : "render -q --loops 1 --rate 8000 " + song;
    // A system may report a delayed write error first when the file is closed. If that result were
    // ignored, a damaged file would take the place of the earlier one.
    const CommandResult r = RunCommand(command + " -o " + out, std::string("LD_PRELOAD=") + PELLIDOR_CLOSE_FAILS);
    EXPECT_EQ(r.exit, 1) << extension;
    EXPECT_EQ(r.err, "pellidor: " + out + ": cannot write the file (Input/output error)\n") << extension;
    EXPECT_EQ(ReadText(out), "earlier") << extension;
  }
  // Six extensions give six outputs, so a seventh name would be a temporary file left behind.
  EXPECT_EQ(Names(dir).size(), 6u);
}

TEST(Files, SongsAreReadFromFilesPipesAndStandardInputOrRefusedWithTheReason) {
  const std::string song = SharedSong("v4_notes.d00"), d01 = SharedSong("d01_samples.d01");
  const std::string samples = SharedSong("d01_samples.s01");
  SKIP_WITHOUT(song);
  SKIP_WITHOUT(d01);
  const std::string dir = Folder("inputs_read");
  // A whole song padded past the largest a song can be, and a file nobody may read.
  std::vector<uint8_t> padded = ReadFile(song);
  // The size is 262145 bytes, one more than the limit in the message. The file still begins with a
  // whole song, so its length is the one thing to refuse.
  padded.resize(256 * 1024 + 1);
  WriteFile(dir + "/padded.d00", padded);
  WriteText(dir + "/locked.d00", "x");
  WriteText(dir + "/text.d00", "a text, and no song at all, longer than a song's header of 132 bytes: " +
                                   std::string(100, '.'));
  chmod((dir + "/locked.d00").c_str(), 0);
  const bool honoured = access((dir + "/locked.d00").c_str(), R_OK) != 0;
  const std::string out = dir + "/out.wav";
  // The expected codes fall into three groups: 1 when a file or stream cannot be read or written,
  // 2 when it was read but its content is not accepted, and 64 when the command line asks for
  // something contradictory. The scripts need bash for <( ), which hands the program a pipe under
  // a path.
  struct Case {
    std::string script, message;  // message: the one line on standard error, or empty for success
    int exit;
    bool run = true;
  } cases[] = {
      {"$P info -  <" + song, "", 0},
      {"cat " + song + " | $P info -", "", 0},
      {"$P info <(cat " + song + ")", "", 0},
      {"cat " + song + " | $P render - -q -o " + out, "", 0},
      {"$P render <(cat " + song + ") -q -o " + out, "", 0},
      {"cat " + song + " | $P vgm - -o " + dir + "/out.vgm", "", 0},
      {"cat " + song + " | $P trace - --ticks 3", "", 0},
      {"cat " + d01 + " | $P render - -q --samples " + samples + " -o " + out, "", 0},
      {"$P render " + d01 + " -q --samples " + samples + " -o " + out, "", 0},
      {"$P info " + dir + "/missing.d00", dir + "/missing.d00: cannot read the file (No such file or directory)", 1},
      {"$P render " + dir + " -q -o " + out, dir + ": cannot read the file (Is a directory)", 1},
      {"$P info /dev/zero", "/dev/zero: cannot read the file (not a regular file or a pipe)", 1},
      {"$P length " + dir + "/locked.d00", dir + "/locked.d00: cannot read the file (Permission denied)", 1,
       honoured},
      {"$P info " + dir + "/padded.d00", dir + "/padded.d00: too large for a song (more than 262144 bytes)", 2},
      {"cat " + dir + "/padded.d00 | $P info -", "standard input: too large for a song (more than 262144 bytes)", 2},
      {"cat " + song + " | $P render -", "a song from standard input has no name to name its output: give -o OUT",
       64},
      {"$P render " + song + " -q --samples " + samples + " -o " + out,
       song + ": --samples is for D01 songs, and this one is named as a D00 song", 64},
      {"$P render " + d01 + " -q --samples " + song + " -o " + out, song + ": not a D01 sample file", 2},
      {"$P render " + d01 + " -q --samples " + dir + "/none.s01 -o " + out,
       dir + "/none.s01: cannot read the file (No such file or directory)", 1},
      {"$P render - " + song + " -q -d " + dir, "standard input cannot be part of a collection", 64},
      {"$P trace " + dir + "/text.d00", dir + "/text.d00: not a D00 or D01 song", 2},
      {"$P trace " + song + " --ticks 100 >/dev/full", "standard output: cannot write the trace (No space left", 1},
  };
  for (const Case& c : cases) {
    if (!c.run) continue;
    const CommandResult r = RunScript(c.script);
    EXPECT_EQ(r.exit, c.exit) << c.script << "\n" << r.err;
    if (c.message.empty()) {
      EXPECT_EQ(r.err, "") << c.script;
    } else {
      EXPECT_EQ(Lines(r.err), 1) << c.script << "\n" << r.err;
      // The message is searched for, not compared whole, so a case may give just its beginning, as
      // the last one does with "(No space left".
      EXPECT_NE(r.err.find("pellidor: " + c.message), std::string::npos) << c.script << "\n" << r.err;
    }
  }
  // The same song however it arrives.
  const std::string direct = RunCommand("info --json " + song).out;
  const std::string piped = RunScript("$P info --json - <" + song).out;
  // What stands before the first comma is left out of the comparison, as it may tell where the
  // song came from. Everything after it must agree.
  EXPECT_EQ(piped.substr(piped.find(", ")), direct.substr(direct.find(", ")));
  // A D01 song through a pipe with its sample file renders as from its own name.
  RunScript("$P render -q " + d01 + " -o " + dir + "/a.wav; cat " + d01 + " | $P render - -q --samples " + samples +
            " -o " + dir + "/b.wav");
  // The first run finds the samples from the name of the song. The second has no such name to go
  // by and gets them through --samples.
  EXPECT_EQ(ReadFile(dir + "/a.wav"), ReadFile(dir + "/b.wav"));
}

TEST(Files, WhatIsNoSongIsRefusedByEverySubcommand) {
  const std::string song = SharedSong("v4_notes.d00");
  SKIP_WITHOUT(song);
  const std::string dir = Folder("non_songs");
  std::vector<uint8_t> rateZero = ReadFile(song);
  rateZero[8] = 0;  // a tick rate of 0
  std::vector<uint8_t> zone = {0x01, 0x00, 0x04, 0x54, 0x5A, 0x44, 0x42, 0x00, 0x01, 0x00, 0x05};
  // Filling up to 4096 bytes keeps the file from being refused merely for being short.
  zone.resize(4096, 0x20);  // a time-zone database's header
  const std::pair<const char*, std::vector<uint8_t>> files[] = {
      {"zeros.d00", std::vector<uint8_t>(4096, 0)}, {"rate0.d00", rateZero}, {"tzdb.d00", zone}};
  for (const auto& [name, bytes] : files) {
    const std::string path = dir + "/" + name;
    WriteFile(path, bytes);
    // Apart from their input these command lines are complete, with outputs that could be written,
    // so the song is what gets refused. The dummy SDL driver lets play run on a machine without a
    // sound device.
    for (const std::string& command : {"info " + path, "info --json " + path, "length " + path, "trace " + path,
                                       "render -q " + path + " -o " + dir + "/out.wav", "vgm " + path + " -o " + dir +
                                       "/out.vgm", "play -q " + path, "midi " + path + " -o " + dir + "/out.mid"}) {
      const CommandResult r = RunCommand(command, "SDL_AUDIODRIVER=dummy");
      EXPECT_EQ(r.exit, 2) << command << "\n" << r.err;
      EXPECT_EQ(r.err, "pellidor: " + path + ": not a D00 or D01 song\n") << command;
    }
  }
  // The outputs would have gone into this same folder, so the list also proves that no out.wav,
  // out.vgm or out.mid was begun.
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"rate0.d00", "tzdb.d00", "zeros.d00"}));
}

TEST(Files, OplScriptsSayWhichLineIsWrongAndWhy) {
  // The count in the second script is larger than a signed 64-bit integer can hold, yet the
  // message must repeat its digits as written. Its trailing # comment must not turn the range
  // error into a syntax error.
  struct Case {
    std::string script, message;
  } cases[] = {
      {"w 20 01\ns 999999999999\n", ":2: the sample count 999999999999 is out of range (0 to 9999999999)"},
      {"s 12345678901234567890  # long\n", ":1: the sample count 12345678901234567890 is out of range"},
      {"w 20 01\ns 99 x\n", ":2: not an OPL script command"},
      {"w 200 01\n", ":1: not an OPL script command"},
  };
  for (const Case& c : cases) {
    const std::string script = TempPath("bad.opl");
    WriteText(script, c.script);
    const CommandResult r = RunCommand("opl " + script + " -o " + TempPath("bad.s16"));
    EXPECT_EQ(r.exit, 2) << c.script;
    // Position 0 makes the message the first thing on standard error, while leaving room for text
    // after it, such as the range that the second case omits.
    EXPECT_EQ(r.err.find("pellidor: " + script + c.message), 0u) << r.err;
  }
}

TEST(Files, ASignalStopsARenderAndLeavesTheEarlierFile) {
  // A song that never ends, rendered for up to 30 minutes at 192 kHz: long enough to be stopped.
  const std::string song = SharedSong("v2_speeds.d00");
  SKIP_WITHOUT(song);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) {
    const std::string dir = Folder("signal");
    const std::string out = dir + "/song.flac";
    WriteText(out, "earlier file");
    // With exec the shell becomes the render, so the process number from fork belongs to it. The
    // signal then reaches the render directly, and waitpid returns its status and not that of a
    // shell.
    const std::string line = std::string("exec ") + PELLIDOR_COMMAND + " render " + song +
                             " --rate 192000 --loops 10 -q -o " + out + " 2>/dev/null";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
      // Reached when the shell cannot be started. _exit ends the copy of the test process without
      // running its exit handlers or flushing its copied output buffers a second time.
      _exit(127);
    }
    // Wait until the temporary file exists, then stop the render.
    for (int k = 0; k < 500 && Names(dir).size() < 2; ++k) usleep(10000);
    EXPECT_EQ(Names(dir).size(), 2u);
    kill(child, s);
    int status = 0;
    waitpid(child, &status, 0);
    // The render must catch the signal, tidy up and exit by itself. A process killed by the signal
    // would not count as exited. The codes are 130 for SIGINT, 143 for SIGTERM and 129 for SIGHUP.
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
  // The fifth and sixth cases differ in the case of the whole name, not just of the extension, and
  // the samples must still be found. Info has to report the name as it is on disk.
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
      // With nothing found, the message gives the lower-case name. Missing samples are a warning
      // and no failure: the render above must exit with 0 either way.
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
  // The second copy has another stem, so A.S01 in the same folder is not taken for its samples,
  // and it plays without them.
  fs::copy_file(song, dir + "/b.d01");
  RunCommand("render " + dir + "/A.D01 -q -o " + dir + "/a.wav");
  RunCommand("render " + dir + "/b.d01 -q -o " + dir + "/b.wav");
  EXPECT_NE(ReadFile(dir + "/a.wav"), ReadFile(dir + "/b.wav"));
}

// info --json of path, run in this process.
std::string InfoJson(const std::string& path) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Running in this process avoids starting a program for every length tried by the cut test. Both
  // streams are captured, and the text on standard error is thrown away so that it does not mix
  // with the JSON.
  pellidor::cli::RunInfo({path}, true);
  ::testing::internal::GetCapturedStderr();
  return ::testing::internal::GetCapturedStdout();
}

TEST(Files, InfoReportsASongCutByTheEndOfTheFile) {
  // Every replay variant: a whole song is not cut; cut short, it is no song when a table the replay
  // reads now lies past the end, and else some channel's data may run out of the file.
  int cutSongs = 0;
  for (const char* name : {"v0_tie_transpose.d00", "v1_notes.d00", "v2_levels.d00", "v3_notes.d00", "v4_notes.d00",
                           "d01_samples.d01"}) {
    const std::string song = SharedSong(name);
    SKIP_WITHOUT(song);
    const std::vector<uint8_t> bytes = ReadFile(song);
    const std::string cut = TempPath(std::string("cut_") + name);
    EXPECT_NE(InfoJson(song).find("\"cut\": false"), std::string::npos) << name;
    std::string seen;
    // Shortens the song one byte at a time from the end and stops at the first length reported as
    // cut. The file is not rewritten after that, so it still has that length for the checks below
    // the loop.
    for (size_t keep = bytes.size() - 1; keep > 11 && seen.empty(); --keep) {
      WriteFile(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(keep)));
      const std::string json = InfoJson(cut);
      // The probe sees the full buffer but is told just the shorter length, so it must judge by
      // the length given. Its verdict has to match whether info reports an error.
      const bool song = pellidor_probe(bytes.data(), keep, name) != 0;
      EXPECT_EQ(json.find("\"error\": ") == std::string::npos, song) << name << " " << keep << json;
      if (json.find("\"cut\": true") != std::string::npos) seen = cut;
    }
    // In some layouts every shortening may already make the file no song, so a variant without a
    // cut length is accepted. The count at the end demands at least one that has it.
    if (seen.empty()) continue;
    ++cutSongs;
    EXPECT_NE(RunCommand("info " + seen).out.find("cut: its data runs past the end of the file"), std::string::npos);
    EXPECT_EQ(RunCommand("render -q " + seen + " -o " + TempPath("cut.wav")).exit, 0) << name;  // plays what is there
  }
  EXPECT_GT(cutSongs, 0);
}

TEST(Files, OplRefusesAScriptLongerThanItsBound) {
  const std::string script = TempPath("long.opl"), out = TempPath("long.s16");
  // This is the highest count a script may hold, so the script itself is valid. At 50000 samples a
  // second it lasts about 55 hours, and the refusal is for length with 64, not for content with 2.
  WriteText(script, "w 20 01\ns 9999999999\n");
  // An output left by an earlier run would make the check that none was written fail.
  std::remove(out.c_str());
  const CommandResult r = RunCommand("opl " + script + " -o " + out);
  EXPECT_EQ(r.exit, 64);
  EXPECT_NE(r.err.find("more than --max-length 60 minutes"), std::string::npos) << r.err;
  EXPECT_FALSE(Exists(out));
  WriteText(script, "w 20 01\ns 4000000\n");  // 80 s: within a bound of 2 minutes
  EXPECT_EQ(RunCommand("opl " + script + " -o " + out + " --max-length 2").exit, 0);
  // 4000000 samples of two bytes each make 8000000 bytes, so the file is whole and has no header.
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
      // Mode 0640 differs from the 0644 a new file gets under the common umask 022 and from the
      // 0600 of mkstemp, so a replaced file that lost its mode is noticed.
      chmod(p.c_str(), 0640);
    }
    // The extension differs between the cases, so the link's name is still free each time.
    // Creating a link over an existing name would throw.
    fs::create_symlink(target, link);
    for (const std::string& output : {plain, link}) {
      const CommandResult r = RunCommand(c.subcommand + " " + c.input + " -o " + output);
      ASSERT_EQ(r.exit, 0) << c.subcommand << " -o " << output << "\n" << r.err;
    }
    // Renaming a finished file onto the link's own path would put a plain file there and leave the
    // target old. The output has to be resolved to the target first.
    EXPECT_TRUE(fs::is_symlink(link)) << c.subcommand << ": the link was replaced";
    for (const std::string& p : {plain, target}) {
      EXPECT_NE(ReadText(p), "earlier file") << c.subcommand << ": " << p << " was not written";
      struct stat st {};
      ASSERT_EQ(stat(p.c_str(), &st), 0);
      // The mask removes the file type from st_mode and keeps the permission bits together with
      // the set-id and sticky bits.
      EXPECT_EQ(st.st_mode & 07777, 0640u) << c.subcommand << ": " << p;
    }
  }
}
