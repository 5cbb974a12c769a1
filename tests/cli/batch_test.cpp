// Output formats read back with libsndfile, and collections: many songs into a folder at once, one
// file per song or subsong named by its title, bad files skipped, a summary; info for many files.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>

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
  // Standard output stays a streamed WAV with the same samples.
  const CommandResult piped = RunCommand("render -q " + song + part + "-o -");
  const Wav w = ParseWav(std::vector<uint8_t>(piped.out.begin(), piped.out.end()));
  EXPECT_EQ(w.rate, 44100u);
  EXPECT_TRUE(w.samples == ref.samples);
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
  EXPECT_NE(r.err.find("pellidor: skipped " + in + "/missing.d00: cannot read the file\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("pellidor: 8 converted, 2 skipped, 0 failed\n"), std::string::npos) << r.err;
  // Each subsong's file holds that subsong alone, as a single render makes it, with the song's tags.
  ASSERT_EQ(RunCommand("render -q " + a + " --subsong 1 --loops 1 --rate native -o " + out + "/one.flac").exit, 0);
  const Audio single = ReadAudio(out + "/one.flac"), batch = ReadAudio(out + "/Same Title (1).flac");
  EXPECT_GT(single.samples.size(), 20000u);
  EXPECT_TRUE(single.samples == batch.samples);
  EXPECT_EQ(batch.title, "Same Title");

  // Without --all, one file per song; all good: exit 0.
  const std::string again = Folder("batch_again");
  const CommandResult ok = RunCommand("render " + a + " " + odd + " --loops 1 --rate native -d " + again);
  EXPECT_EQ(ok.exit, 0) << ok.err;
  EXPECT_TRUE(fs::exists(again + "/Same Title.wav"));
  EXPECT_TRUE(fs::exists(again + "/_a_b_ c_.wav"));
  EXPECT_NE(ok.err.find("2 converted, 0 skipped, 0 failed"), std::string::npos) << ok.err;
}

TEST(Batch, InfoPrintsOneJsonObjectPerLineForManyFiles) {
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
  EXPECT_NE(r.out.find("\"length\": \"10:00.0\", \"endless\": true"), std::string::npos) << r.out;
  // A bad file among them is reported; the others are still shown.
  const CommandResult mixed = RunCommand("info --json " + TempPath("missing.d00") + " " + a);
  EXPECT_EQ(mixed.exit, 1);
  EXPECT_EQ(Lines(mixed.out), 1);
  EXPECT_EQ(Lines(mixed.err), 1);
  const CommandResult text = RunCommand("info " + b);
  EXPECT_NE(text.out.find("subsong 0: 10:00.0 (42000 ticks), never ends\n"), std::string::npos) << text.out;
}

}  // namespace
