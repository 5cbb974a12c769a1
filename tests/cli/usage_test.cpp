// Every mistake on the command line: one line on standard error and exit 64, the same way in every
// subcommand; --version, an unknown subcommand, and subsongs or starts past what a song has.
#include <gtest/gtest.h>

#include <cmath>

#include "cli_support.h"

using namespace pellidor::testing;

namespace {

// Each row of the table is a full command line and a piece of the message it must give. The rows
// take values just outside a range (0 and 11 for 1 to 10), text around a number (2x, ' 2'), an
// empty value, numbers too large for any integer type, and options that exclude each other. A
// changed range or wording in the command needs its rows changed here too.
TEST(Usage, EveryOptionOfEverySubcommandRefusesBadValuesWithOneLine) {
  const std::string song = SharedSong("v4_notes.d00");
  SKIP_WITHOUT(song);
  const std::string script = TempPath("usage.opl");
  // The opl rows need a script that exists, so that the refusal is about the option and not about
  // a missing file.
  WriteText(script, "w 20 01\ns 10\n");
  const std::string out = " -o " + TempPath("usage_out");
  struct Case {
    // The arguments are one string with shell quoting, so '' arrives as an empty value and ' 2'
    // keeps its space. The message is only searched for: one row for an option spells out the
    // whole sentence, and later ones can keep just the end, such as not '11'.
    std::string arguments, message;
  } cases[] = {
      // render
      {"render " + song + " --loops abc", "--loops must be a whole number from 1 to 10, not 'abc'"},
      {"render " + song + " --loops 0", "--loops must be a whole number from 1 to 10, not '0'"},
      {"render " + song + " --loops 11", "not '11'"},
      {"render " + song + " --loops 2x", "not '2x'"},
      {"render " + song + " --loops ''", "not ''"},
      {"render " + song + " --loops ' 2'", "not ' 2'"},
      {"render " + song + " --rate 44.1k", "--rate must be a whole number from 8000 to 192000 or native, not '44.1k'"},
      {"render " + song + " --rate 7999", "not '7999'"},
      {"render " + song + " --start -1", "--start must be a whole number from 0 to 2147483647, not '-1'"},
      {"render " + song + " --start 1e3", "not '1e3'"},
      {"render " + song + " --start 99999999", "--start 99999999 is at or past the end of subsong 0"},
      {"render " + song + " --fade nan", "--fade must be a number from 0 to 60, not 'nan'"},
      {"render " + song + " --fade inf", "not 'inf'"},
      {"render " + song + " --fade -1", "not '-1'"},
      {"render " + song + " --fade 61", "not '61'"},
      {"render " + song + " --fade 1s", "not '1s'"},
      {"render " + song + " --subsong -1", "--subsong must be a whole number from 0 to 2147483647, not '-1'"},
      {"render " + song + " --subsong 99999999999999999999", "not '99999999999999999999'"},
      {"render " + song + " --subsong 1", "--subsong 1 is past its 1 subsong (0 to 0)"},
      {"render " + song + " --all --subsong 0", "--all and --subsong do not go together"},
      {"render " + song + " --quality 11", "--quality must be a whole number from 0 to 10, not '11'"},
      {"render " + song + " --max-length 0", "--max-length must be a whole number from 1 to 600, not '0'"},
      {"render " + song + " --jobs 65", "--jobs must be a whole number from 0 to 64, not '65'"},
      {"render " + song + " -j x", "--jobs must be a whole number from 0 to 64, not 'x'"},
      {"render " + song + " --format aac", "--format must be wav, flac, ogg, opus or mp3, not 'aac'"},
      {"render " + song + " -o x.opus --rate 44100", "Opus takes a rate of 8000, 12000, 16000, 24000 or 48000 Hz"},
      {"render " + song + " -o x.mp3 --rate native", "MP3 takes a rate of"},
      {"render " + song + " -o - --format flac", "-o - writes WAV only"},
      {"render " + song + " " + song, "2 files need -d OUTDIR"},
      {"render " + song + " -o x.wav -d /tmp", "-o and -d do not go together"},
      {"render " + song + " -o x.flac --format wav", "-o x.flac is a FLAC name but --format says WAV"},
      {"render " + song + " -o x.MP3 --format ogg", "-o x.MP3 is a MP3 name but --format says Ogg Vorbis"},
      {"render", "FILE is required"},
      // play
      {"play " + song + " --loops abc", "--loops must be a whole number from 1 to 10, not 'abc'"},
      {"play " + song + " --rate 1", "--rate must be a whole number from 8000 to 192000 or native, not '1'"},
      {"play " + song + " --start x", "--start must be a whole number from 0 to 2147483647, not 'x'"},
      {"play " + song + " --start 99999999", "is at or past the end of subsong 0"},
      {"play " + song + " --subsong 7", "--subsong 7 is past its 1 subsong (0 to 0)"},
      {"play " + song + " " + song, "The following argument was not expected"},
      // vgm
      {"vgm " + song + out + " --subsong 3", "--subsong 3 is past its 1 subsong (0 to 0)"},
      {"vgm " + song + out + " --subsong -1", "--subsong must be a whole number from 0 to 2147483647, not '-1'"},
      {"vgm " + song + out + " --loops 0", "--loops must be a whole number from 1 to 10, not '0'"},
      {"vgm " + song + out + " --max-length x", "--max-length must be a whole number from 1 to 600, not 'x'"},
      {"vgm " + song, "--output is required"},
      // info, trace, length
      {"info " + song + " --subsong 1", "--subsong 1 is past its 1 subsong (0 to 0)"},
      {"info " + song + " --subsong z", "--subsong must be a whole number from 0 to 2147483647, not 'z'"},
      {"trace " + song + " --subsong 999", "--subsong 999 is past its 1 subsong (0 to 0)"},
      {"trace " + song + " --ticks -5", "--ticks must be a whole number from 0 to 10000000, not '-5'"},
      {"trace " + song + " --ticks 10000001", "not '10000001'"},
      {"length " + song + " --subsong 999", "--subsong 999 is past its 1 subsong (0 to 0)"},
      {"length " + song + " --subsong 1.5", "not '1.5'"},
      // opl
      {"opl " + script + out + " --rate 7999", "--rate must be a whole number from 8000 to 192000, not '7999'"},
      {"opl " + script + out + " --max-length 0", "--max-length must be a whole number from 1 to 6000, not '0'"},
      // the command itself
      {"foo", "unknown command 'foo'; see pellidor --help"},
      {"", "A subcommand is required"},
      {"--frobnicate", "unknown option '--frobnicate'; see pellidor --help"},
  };
  // These are EXPECT checks, so a failing row does not hide the rows after it; the arguments are
  // printed to tell which one it was.
  for (const Case& c : cases) {
    const CommandResult r = RunCommand(c.arguments);
    EXPECT_EQ(r.exit, 64) << c.arguments << "\n" << r.err;
    // Exactly one line means that neither a usage text nor a second error follows the message.
    EXPECT_EQ(Lines(r.err), 1) << c.arguments << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << "\n" << r.err;
    // rfind with position 0 can match only at the very start, so this tests the prefix and not
    // just its presence somewhere in the line.
    EXPECT_EQ(r.err.rfind("pellidor: ", 0), 0u) << c.arguments << "\n" << r.err;
  }
}

// The end is exclusive. If a song lasts 12345 ms, starts at 12345 and 12346 are refused and 12344
// still renders, which pins the limit to the millisecond from both sides.
TEST(Usage, AStartAtTheEndIsRefusedLikeOnePastIt) {
  const std::string song = SharedSong("v4_notes.d00");
  SKIP_WITHOUT(song);
  // The end as info gives it: two passes, to the millisecond.
  const std::string json = RunCommand("info --json " + song).out;
  const size_t at = json.find("\"totalSeconds\": ");
  // Without this stop, npos + 16 would wrap round to 15 and the number would be read from an
  // unrelated place.
  ASSERT_NE(at, std::string::npos) << json;
  // The key with its quotes, colon and space is 16 characters long, so the substring begins at the
  // number, and stod stops at the first character after it. Rounding matters because the product
  // can fall just short of a whole number: 12344.9999 must become 12345, while a plain cast would
  // give 12344 and move the limit.
  const int64_t end = std::llround(std::stod(json.substr(at + 16)) * 1000);
  for (const char* command : {"render", "play"}) {
    for (int64_t start : {end, end + 1}) {
      // One call serves both commands: only render, picked by its first letter, gets an output
      // file. The dummy audio driver lets play run on a machine without sound.
      const CommandResult r =
          RunCommand(std::string(command) + " " + song + " -q --start " + std::to_string(start) +
                         (command[0] == 'r' ? " -o " + TempPath("end.wav") : std::string()),
                     "SDL_AUDIODRIVER=dummy");
      EXPECT_EQ(r.exit, 64) << command << " " << start << "\n" << r.err;
      EXPECT_NE(r.err.find("is at or past the end of subsong 0"), std::string::npos) << r.err;
    }
  }
  // The last millisecond before the end is still a valid start.
  const CommandResult last = RunCommand("render -q " + song + " --start " + std::to_string(end - 1) + " -o " +
                                        TempPath("end.wav"));
  EXPECT_EQ(last.exit, 0) << last.err;
  // A plain PCM WAV header takes 44 bytes, so a larger file holds at least some sample data and
  // not just an empty song.
  EXPECT_GT(ReadFile(TempPath("end.wav")).size(), 44u);
}

// The version line is compared whole, newline included, so a new version number has to be entered
// here as well.
TEST(Usage, VersionAndHelp) {
  const CommandResult version = RunCommand("--version");
  EXPECT_EQ(version.exit, 0);
  EXPECT_EQ(version.out, "pellidor 2.2.0\n");
  const CommandResult help = RunCommand("--help");
  EXPECT_EQ(help.exit, 0);
  EXPECT_NE(help.out.find("render"), std::string::npos);
  // Every bounded option says its range, and the lossy formats their rate.
  const std::string render = RunCommand("render --help").out;
  // The texts are matched with their column spacing, so a change in the layout of the help breaks
  // them as much as a change in a range does. The Opus figure follows from the default quality: 16
  // + 10 x 7 = 86 kbit/s, so a new default changes both numbers.
  for (const char* text : {"Passes through the song, 1 to 10 (default: 2)", "0 to 60 (default: 0)",
                           "opus: 16 + 10 x N kbit/s, 86 at the default), 0 to 10 (default: 7)",
                           "--max-length MINUTES        Minutes at most of a song that never ends, 1 to 600",
                           "-j,--jobs N                 Songs rendered at once with -d (0: one per core), 0 to 64"})
    EXPECT_NE(render.find(text), std::string::npos) << text << "\n" << render;
  // This is the same upper limit that the table above tests with 10000001, so the help and the
  // check have to change together.
  EXPECT_NE(RunCommand("trace --help").out.find("Ticks to trace, 0 to 10000000 (default: 3000)"), std::string::npos);
}

}  // namespace
