// Output formats read back with libsndfile, and collections: many songs into a folder at once, one
// file per song or subsong named by its title, bad files skipped, a summary; info for many files.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>

#include "cli_support.h"
#include "song_fixture.h"

using namespace pellidor::testing;
namespace fs = std::filesystem;

namespace {

struct Audio {
  bool open = false;
  int format = 0, rate = 0, channels = 0;
  std::vector<int16_t> samples;
  std::string title, artist, comment;
};

Audio ReadAudio(const std::string& path) {
  Audio a;
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return a;
  a.open = true;
  a.format = info.format;
  a.rate = info.samplerate;
  a.channels = info.channels;
  std::vector<int16_t> chunk(4096);
  sf_count_t n;
  while ((n = sf_read_short(f, chunk.data(), static_cast<sf_count_t>(chunk.size()))) > 0)
    a.samples.insert(a.samples.end(), chunk.begin(), chunk.begin() + n);
  auto text = [f](int which) {
    const char* s = sf_get_string(f, which);
    return std::string(s ? s : "");
  };
  a.title = text(SF_STR_TITLE);
  a.artist = text(SF_STR_ARTIST);
  a.comment = text(SF_STR_COMMENT);
  sf_close(f);
  return a;
}

double Rms(const std::vector<int16_t>& s) {
  double sum = 0;
  for (int16_t v : s) sum += static_cast<double>(v) * v;
  return s.empty() ? 0 : std::sqrt(sum / static_cast<double>(s.size()));
}

std::string Folder(const std::string& name) {
  const std::string path = TempPath(name);
  fs::remove_all(path);
  fs::create_directories(path);
  return path;
}

TEST(Formats, EachFormatReadsBackWithItsSamplesAndTags) {
  const std::string song = CorpusSong("d_runnin.d00");
  SKIP_WITHOUT(song);
  const std::string dir = Folder("formats");
  // Its last 8.7 seconds: enough for the codecs, quick to encode.
  const std::string part = " --loops 1 --start 75000 ";
  ASSERT_EQ(RunCommand("render -q " + song + part + "-o " + dir + "/ref.wav").exit, 0);
  const Audio ref = ReadAudio(dir + "/ref.wav");
  ASSERT_TRUE(ref.open);
  ASSERT_EQ(ref.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  ASSERT_EQ(ref.rate, 44100);
  ASSERT_EQ(ref.channels, 1);
  ASSERT_GT(Rms(ref.samples), 100);
  struct Case {
    std::string arguments;  // after the song
    int format;
    int rate;
    bool exact;    // the same samples; else the same length (within the codec's padding) and level
    double level;  // the level's tolerance, a fraction of the level
  } cases[] = {
      {"-o " + dir + "/a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, true, 0},
      {"-o " + dir + "/b.out --format flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, true, 0},
      {"-o " + dir + "/c.ogg --quality 3", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, false, 0.2},
      {"-o " + dir + "/d.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, false, 0.2},
      // Opus's encoder filters out the chip's slowly moving offset, a third of this song's level.
      {"-o " + dir + "/e.opus --rate 48000", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, false, 0.45},
      {"-o " + dir + "/f.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, false, 0.45},  // Opus's rate by default
  };
  for (const Case& c : cases) {
    const std::string out = c.arguments.substr(3, c.arguments.find(' ', 3) - 3);
    const CommandResult r = RunCommand("render -q " + song + part + c.arguments);
    ASSERT_EQ(r.exit, 0) << c.arguments << "\n" << r.err;
    const Audio a = ReadAudio(out);
    ASSERT_TRUE(a.open) << out;
    EXPECT_EQ(a.format, c.format) << out;
    EXPECT_EQ(a.rate, c.rate) << out;
    EXPECT_EQ(a.title, "D_RUNNIN") << out;
    EXPECT_FALSE(a.artist.empty()) << out;
    if (c.exact) {
      EXPECT_TRUE(a.samples == ref.samples) << out;
      continue;
    }
    const double expected = static_cast<double>(ref.samples.size()) * c.rate / 44100;
    EXPECT_NEAR(static_cast<double>(a.samples.size()), expected, 0.02 * expected + 4096) << out;
    EXPECT_NEAR(Rms(a.samples), Rms(ref.samples), c.level * Rms(ref.samples)) << out;
  }
  // MP3 starts with a version 2.3 tag holding all three texts, whatever their length.
  const std::vector<uint8_t> mp3 = ReadFile(dir + "/d.mp3");
  ASSERT_GT(mp3.size(), 10u);
  EXPECT_EQ(std::string(mp3.begin(), mp3.begin() + 4), std::string("ID3\x03", 4));
  const size_t tagSize = 10 + (mp3[6] << 21 | mp3[7] << 14 | mp3[8] << 7 | mp3[9]);
  const std::string tag(mp3.begin(), mp3.begin() + static_cast<long>(std::min(tagSize, mp3.size())));
  for (const char* frame : {"TIT2", "TPE1", "COMM"}) EXPECT_NE(tag.find(frame), std::string::npos) << frame;
  EXPECT_NE(tag.find(std::string("\xFF\xFE" "D\0_\0R\0U\0N\0N\0I\0N\0", 18)), std::string::npos);
  // Opus for this mono song: about 86 kbit/s at the default quality.
  const double opusKbps = static_cast<double>(ReadFile(dir + "/f.opus").size()) * 8 / (ref.samples.size() / 44.1);
  EXPECT_GT(opusKbps, 64);
  EXPECT_LT(opusKbps, 100);
  // Standard output stays a streamed WAV with the same samples.
  const CommandResult piped = RunCommand("render -q " + song + part + "-o -");
  const Wav w = ParseWav(std::vector<uint8_t>(piped.out.begin(), piped.out.end()));
  EXPECT_EQ(w.rate, 44100u);
  EXPECT_TRUE(w.samples == ref.samples);
}

// The text fixture's title, author and comments as the library converts them.
const std::string kFixture = std::string(PELLIDOR_SOURCE_DIR) + "/tests/fixtures/text.d00";
const std::string kTitle = "Caf\u00e9 M\u00fcller \u00a3\u2591\ufffd[2J\ufffd";
const std::string kAuthor = "J\u00fcrgen \ufffd]0;pwned\ufffd";
const std::string kComments = "\u2554\u2550\u2550\u2557 Line one: na\u00efve\nLine two \ufffd[2J\ufffd end\n";

// No byte below 0x20 but the line breaks, and no DEL.
bool NoControls(const std::string& text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F;
  });
}

TEST(Formats, TheSongsTextIsUtf8InInfoAndInEveryFormatsTags) {
  const CommandResult text = RunCommand("info " + kFixture);
  EXPECT_TRUE(NoControls(text.out)) << text.out;
  EXPECT_NE(text.out.find("title:     " + kTitle + "\nauthor:    " + kAuthor + "\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("comments:  \u2554\u2550\u2550\u2557 Line one: na\u00efve\n           Line two"),
            std::string::npos)
      << text.out;
  const CommandResult json = RunCommand("info --json " + kFixture);
  EXPECT_TRUE(NoControls(json.out.substr(0, json.out.size() - 1))) << json.out;
  EXPECT_NE(json.out.find("\"title\": \"" + kTitle + "\", \"author\": \"" + kAuthor + "\""), std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"comments\": \"\u2554\u2550\u2550\u2557 Line one: na\u00efve\\nLine two"),
            std::string::npos)
      << json.out;
  const std::string dir = Folder("text");
  // A collection names the file by the title, control characters made '_'.
  ASSERT_EQ(RunCommand("render -q --loops 1 --rate 8000 " + kFixture + " -d " + dir).exit, 0);
  EXPECT_TRUE(fs::exists(dir + "/Caf\u00e9 M\u00fcller \u00a3\u2591_[2J_.wav"));
  for (const char* format : {"flac", "ogg", "opus", "mp3"}) {
    const std::string out = dir + "/t." + format;
    ASSERT_EQ(RunCommand("render -q --loops 1 --rate 8000 " + kFixture + " -o " + out).exit, 0) << format;
    const Audio a = ReadAudio(out);
    EXPECT_EQ(a.title, kTitle) << format;
    EXPECT_EQ(a.artist, kAuthor) << format;
    EXPECT_EQ(a.comment, kComments) << format;
  }
}

TEST(Formats, ATaggedFlacRenderReadsNoUninitialisedMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "valgrind does not run sanitized programs";
#endif
  if (std::system("valgrind --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no valgrind";
  const CommandResult r = RunScript("valgrind -q --error-exitcode=99 $P render -q --loops 1 --rate 8000 " + kFixture +
                                    " -o " + TempPath("valgrind.flac"));
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// The write(2) calls of a command, counted by strace.
int Writes(const std::string& arguments) {
  const std::string log = TempPath("strace.txt");
  const std::string line = "strace -f -c -e trace=write -o " + log + " " + PELLIDOR_COMMAND + " " + arguments;
  if (std::system(line.c_str()) != 0) return -1;
  const std::string text = ReadText(log);
  const size_t at = text.find(" write\n");
  if (at == std::string::npos) return -1;
  const size_t begin = text.rfind('\n', at) + 1;
  int usecs = 0, calls = 0;
  double percent = 0, seconds = 0;
  std::sscanf(text.c_str() + begin, "%lf %lf %d %d", &percent, &seconds, &usecs, &calls);
  return calls;
}

TEST(Formats, AFadeWritesInBlocksAsTheRestDoes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "sanitized programs do not run under strace";
#endif
  const std::string song = CorpusSong("d_runnin.d00");
  SKIP_WITHOUT(song);
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
  const std::string part = "render -q " + song + " --loops 1 --start 75000 -o " + TempPath("fade.wav");
  const int plain = Writes(part), faded = Writes(part + " --fade 5");
  ASSERT_GT(plain, 0);
  EXPECT_LE(faded, plain + 4);  // once one write per sample: 220500 for 5 s
}

// A song of two short subsongs (about half a second and a second at 66 Hz) with this title.
void WriteSong(const std::string& path, const std::string& title) {
  SongFixture f(4, 66);
  f.Title(title);
  f.Instrument(kFixtureInstrument);
  for (int s = 0; s < 2; ++s) {
    std::vector<uint16_t> pattern(static_cast<size_t>(9 + 8 * s), 0x0130);
    pattern.push_back(0xFFFF);
    f.Track(s, 0, 3, 0, {static_cast<uint16_t>(f.Pattern(pattern)), 0xFFFF, 0});
  }
  WriteFile(path, f.Build());
}

TEST(Batch, ACollectionConvertsInParallelNamedByTitleWithBadFilesSkipped) {
  const std::string in = Folder("batch_in"), out = Folder("batch_out");
  const std::string a = in + "/one.d00", b = in + "/one_v2.d00", odd = in + "/odd.d00", untitled = in + "/untitled.d00";
  WriteSong(a, "Same Title");
  WriteSong(b, "Same Title");
  WriteSong(odd, "../a/b: c?");  // folder separators, a leading dot, reserved characters
  WriteSong(untitled, "");       // the file's name stands in
  WriteText(in + "/bad.d00", "not a song at all, only text");
  const CommandResult r = RunCommand("render " + a + " " + b + " " + in + "/bad.d00 " + odd + " " + untitled + " " +
                                     in + "/missing.d00 --all --loops 1 --rate native --format flac -j 3 -d " + out);
  EXPECT_EQ(r.exit, 1) << r.err;  // not every file converted
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
  std::vector<std::string> want = {"Same Title (0).flac",
                                   "Same Title (1).flac",
                                   "Same Title [one_v2] (0).flac",
                                   "Same Title [one_v2] (1).flac",
                                   "_a_b_ c_ (0).flac",
                                   "_a_b_ c_ (1).flac",
                                   "untitled (0).flac",
                                   "untitled (1).flac"};
  std::sort(names.begin(), names.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names, want) << r.err;
  EXPECT_NE(r.err.find("pellidor: skipped " + in + "/bad.d00: not a D00 or D01 song\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("pellidor: skipped " + in + "/missing.d00: cannot read the file (No such file or directory)\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("pellidor: 8 converted, 2 skipped, 0 failed\n"), std::string::npos) << r.err;
  // Each subsong's file holds that subsong alone, as a single render makes it, with the song's tags.
  ASSERT_EQ(RunCommand("render -q " + a + " --subsong 1 --loops 1 --rate native -o " + out + "/one.flac").exit, 0);
  const Audio single = ReadAudio(out + "/one.flac"), batch = ReadAudio(out + "/Same Title (1).flac");
  EXPECT_GT(single.samples.size(), 20000u);
  EXPECT_TRUE(single.samples == batch.samples);
  EXPECT_EQ(batch.title, "Same Title");

  // Without --all, one file per song; all good: exit 0. Untitled songs of one file name in several
  // folders are told apart by their folders; the output folder is made.
  const std::string again = Folder("batch_again") + "/made/here";
  fs::create_directories(in + "/x");
  fs::create_directories(in + "/y");
  WriteSong(in + "/x/song.d00", "");
  WriteSong(in + "/y/song.d00", "");
  const CommandResult ok = RunCommand("render " + a + " " + odd + " " + in + "/x/song.d00 " + in +
                                      "/y/song.d00 --loops 1 --rate native -d " + again);
  EXPECT_EQ(ok.exit, 0) << ok.err;
  std::vector<std::string> seen;
  for (const auto& e : fs::directory_iterator(again)) seen.push_back(e.path().filename().string());
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"Same Title.wav", "_a_b_ c_.wav", "song [y].wav", "song.wav"}));
  EXPECT_NE(ok.err.find("4 converted, 0 skipped, 0 failed"), std::string::npos) << ok.err;
}

TEST(Batch, ControlBytesOfFileNamesReachNoOutputNameAndNoJson) {
  // Untitled songs take their file's name; its DEL and other control bytes (0x01, 0x1F) become '_' in
  // the output name and escapes in JSON, while the first printable byte past them (0x20, 0x7E) stays.
  const std::string in = Folder("control_in"), out = Folder("control_out");
  const std::string del = in + "/a\x7F b.d00", low = in + "/c\x01\x1F d~.d00";
  WriteSong(del, "");
  WriteSong(low, "");
  const CommandResult r = RunCommand("render '" + del + "' '" + low + "' --loops 1 --rate 8000 -d " + out);
  EXPECT_EQ(r.exit, 0) << r.err;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a_ b.wav", "c__ d~.wav"}));
  const CommandResult json = RunCommand("info --json '" + del + "' '" + low + "'");
  EXPECT_EQ(json.exit, 0) << json.err;
  for (unsigned char c : json.out) EXPECT_TRUE(c == 0x0A || (c >= 0x20 && c != 0x7F)) << "byte " << int(c) << " in " << json.out;
  EXPECT_NE(json.out.find("a\\u007f b.d00"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("c\\u0001\\u001f d~.d00"), std::string::npos) << json.out;
}

TEST(Batch, TheProgressLineShowsAudioTimeAndTheTimeLeft) {
  if (std::system("script -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1) for a terminal";
  const std::string in = Folder("progress_in"), out = Folder("progress_out");
  std::string files;
  for (int k = 0; k < 3; ++k) {
    WriteSong(in + "/s" + std::to_string(k) + ".d00", "Song " + std::to_string(k));
    files += " " + in + "/s" + std::to_string(k) + ".d00";
  }
  // On a terminal (script's): three songs of two subsongs.
  const CommandResult r =
      RunScript("script -qec \"$P render" + files + " --all --loops 1 --rate 8000 -j 1 -d " + out + "\" /dev/null");
  EXPECT_EQ(r.exit, 0) << r.err;
  // The total is every job's length; the last line has all of it done, an earlier one the time left.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("rendering: 6/6 files, ([0-9:.]+) of ([0-9:.]+) audio\r")))
      << r.out;
  EXPECT_EQ(m[1], m[2]);
  const std::string total = m[2];
  EXPECT_TRUE(std::regex_search(r.out, std::regex("rendering: [1-5]/6 files, [0-9:.]+ of " + total +
                                                  " audio, about [0-9:.]+ left")))
      << r.out;
}

TEST(Batch, InfoPrintsOneJsonObjectPerLineForEveryFileErrorsToo) {
  const std::string a = CorpusSong("d_e1m8.d00"), b = SharedSong("v2_speeds.d00");
  SKIP_WITHOUT(a);
  SKIP_WITHOUT(b);
  const CommandResult r = RunCommand("info --json " + a + " " + b);
  EXPECT_EQ(r.exit, 0);
  ASSERT_EQ(Lines(r.out), 2) << r.out;
  const std::string first = r.out.substr(0, r.out.find('\n'));
  EXPECT_EQ(first.front(), '{');
  EXPECT_EQ(first.back(), '}');
  EXPECT_NE(first.find("\"file\": \"" + a + "\""), std::string::npos);
  // Lengths to the millisecond, one pass and all of --loops' passes, from the library's count.
  EXPECT_NE(r.out.find("\"seconds\": 600.000, \"length\": \"10:00.0\", \"totalSeconds\": 1200.000, "
                       "\"total\": \"20:00.0\", \"endless\": true"),
            std::string::npos)
      << r.out;
  EXPECT_NE(first.find("\"seconds\": 186.298, \"length\": \"3:06.2\", \"totalSeconds\": 372.429"), std::string::npos)
      << first;
  // A file that cannot be shown is an object of its own: still one line per file.
  const std::string missing = TempPath("missing.d00");
  const CommandResult mixed = RunCommand("info --json " + missing + " " + a);
  EXPECT_EQ(mixed.exit, 1);
  ASSERT_EQ(Lines(mixed.out), 2);
  EXPECT_EQ(mixed.out.substr(0, mixed.out.find('\n') + 1),
            "{\"file\": \"" + missing + "\", \"error\": \"cannot read the file (No such file or directory)\", "
            "\"exit\": 1}\n");
  EXPECT_EQ(Lines(mixed.err), 1);
  const CommandResult text = RunCommand("info " + b + " --loops 3");
  EXPECT_NE(text.out.find("subsong 0: 10:00.0 a pass, 30:00.0 in 3 passes (42000 ticks), never ends\n"),
            std::string::npos)
      << text.out;
  const CommandResult length = RunCommand("length " + b);
  EXPECT_EQ(length.out, "ticks 42000 rate 70 seconds 600\n");  // as scripts read it
  EXPECT_EQ(length.err, "pellidor: " + b + ": subsong 0 never ends: its length is the scan's cap of 42000 ticks\n");
}

TEST(Batch, InfoSaysWhatPlays) {
  // A version byte of 5 in a .d00 file plays D01's replay without the sampled voice.
  struct Case {
    const char* song;
    const char* json;
    const char* text;
  } cases[] = {
      {"d01_version5.d00", "\"variant\": \"D01\", \"d01\": true, \"sampledVoice\": false",
       "D01:       its replay, without the sampled voice (not named .d01)\nsamples:   none (a D00 song)\n"},
      {"d01_samples.d01", "\"variant\": \"D01\", \"d01\": true, \"sampledVoice\": true", "D01:       yes\n"},
      {"v4_notes.d00", "\"variant\": \"version 4\", \"d01\": false, \"sampledVoice\": false", "D01:       no\n"},
  };
  for (const Case& c : cases) {
    const std::string song = SharedSong(c.song);
    SKIP_WITHOUT(song);
    EXPECT_NE(RunCommand("info --json " + song).out.find(c.json), std::string::npos) << c.song;
    EXPECT_NE(RunCommand("info " + song).out.find(c.text), std::string::npos) << c.song;
  }
}

}  // namespace
