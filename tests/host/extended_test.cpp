// The fields of extended file information and the decoder for the player's services.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/settings.h"
#include "fake_platform.h"
#include "host/extended.h"
#include "host/extended_read.h"
#include "host/file_info.h"
#include "pellidor/pellidor.h"

using namespace pellidor;

namespace {

// The comma expression runs the installation while the file's globals are initialised, before any
// test starts; the bool only gives it a place to run.
const bool kHooks = (InstallDefaultHooksOnce(), true);
const std::string kFixtures = std::string(PELLIDOR_SOURCE_DIR) + "/tests/wine/fixtures/";
// These songs may be absent, so tests that use them ask Exists first and skip or shorten their
// work.
const std::string kShared = std::string(PELLIDOR_SHARED_DIR) + "/songs/";

// On Linux, fopen with "rb" succeeds for a directory too, which the folder check in
// FilesThatAreNoSongs relies on.
bool Exists(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

// The process id keeps test runs that share a temporary folder apart. It goes before the whole
// name, so Temp("x/alone.d01") lies inside the folder Temp("x").
std::string Temp(const std::string& name) { return ::testing::TempDir() + std::to_string(getpid()) + "_" + name; }

// Returns void because ASSERT_TRUE needs it. A failed assertion leaves only this function, and the
// calling test goes on.
void Copy(const std::string& from, const std::string& to) {
  FILE* in = std::fopen(from.c_str(), "rb");
  FILE* out = std::fopen(to.c_str(), "wb");
  ASSERT_TRUE(in && out);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) std::fwrite(buffer, 1, n, out);
  std::fclose(in);
  std::fclose(out);
}

// The value, or "(0)" when the function returns 0.
std::string Field(const std::string& file, const char* field, int32_t capacity = 4096, const Settings& s = {}) {
  // The '#' filling shows up in the result if the function reports success without ending its
  // text. At least one byte is allocated, so a capacity of 0 still comes with a real buffer.
  std::vector<char> value(static_cast<size_t>(capacity > 0 ? capacity : 1), '#');
  return ExtendedFileInfo(s, file.c_str(), field, value.data(), capacity) ? std::string(value.data()) : "(0)";
}

TEST(ExtendedFileInfo, FieldsOfASong) {
  const std::string two = kFixtures + "two.d00";
  const std::pair<const char*, const char*> fields[] = {
      {"title", "Two Subsongs"},
      {"artist", "Pellidor Tests"},
      {"comment", "Two short subsongs:\r\none second, then two."},
      {"length", "2014"},  // two passes at 44100 Hz, rounded to ms
      {"type", "0"},
      {"family", "EdLib D00/D01 song"},
      {"lossless", "1"},
      {"bitrate", "706"},
      {"formatinformation",
       "EdLib D00 song, header version 4\r\nReplay: version 4\r\nTick rate: 70 Hz\r\nSubsongs: 2\r\n"
       "Lengths of one pass: 0:01.0, 0:02.0"},
      {"Title", "Two Subsongs"},  // the player's names, in any case
      {"album", "(0)"},
      {"", "(0)"},
  };
  // The length of 2014 is 141 ticks of 630 samples, 88830 samples at 44100 Hz: two passes of 70
  // ticks and one tick more. The bitrate is 44100 samples of 16 bits, 705.6 rounded to 706.
  for (const auto& [field, value] : fields) EXPECT_EQ(Field(two, field), value) << field;

  Settings s;
  s.SetLoopCount(3);
  s.sampleRate = 22050;
  // 211 ticks are three passes of 70 and one more; 66465 samples at 22050 Hz last 3014.3 ms. The
  // bitrate halves with the rate: 352.8, rounded to 353.
  EXPECT_EQ(Field(two, "length", 64, s), "3014");  // 211 ticks of 315 samples
  EXPECT_EQ(Field(two, "bitrate", 64, s), "353");
}

TEST(ExtendedFileInfo, SongTextsConvertedInEachForm) {
  const std::string text = std::string(PELLIDOR_SOURCE_DIR) + "/tests/fixtures/text.d00";
  const char* const kTitle = "Café Müller £░\uFFFD[2J\uFFFD";
  const std::pair<const char*, const char*> fields[] = {
      {"title", kTitle},
      {"artist", "Jürgen \uFFFD]0;pwned\uFFFD"},
      {"comment", "╔══╗ Line one: naïve\r\nLine two \uFFFD[2J\uFFFD end\r\n"},
  };
  for (const auto& [field, value] : fields) EXPECT_EQ(Field(text, field), value) << field;
  // Cut before a character that does not fit: "é" takes two bytes, a line break two.
  EXPECT_EQ(Field(text, "title", 5), "Caf");
  // The capacity counts bytes and includes the terminator. "Café" is five bytes, so it needs 6;
  // with 5, half of "é" would fit and the whole character is dropped.
  EXPECT_EQ(Field(text, "title", 6), "Café");
  // The first line takes 29 bytes: four box characters of three bytes, eleven ASCII bytes and six
  // for "naïve". A capacity of 31 leaves one byte for the two of the line break, so neither is
  // written; 32 has room for both.
  EXPECT_EQ(Field(text, "comment", 31), "╔══╗ Line one: naïve");
  EXPECT_EQ(Field(text, "comment", 32), "╔══╗ Line one: naïve\r\n");

  // The exports' forms: UTF-16, and the ANSI code page (the fake's is Latin-1) with '?'.
  pellidor::testing::InstallFakePlatform();
  uint16_t wide[64];
  // Widens the path byte by byte, which is right only while the path is plain ASCII.
  const std::u16string name(text.begin(), text.end());
  ASSERT_EQ(ExtendedFileInfoWide(reinterpret_cast<const uint16_t*>(name.c_str()), "title", wide, 64), 1);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(wide)), u"Café Müller £░\uFFFD[2J\uFFFD");
  // Here the capacity counts UTF-16 units, in which "é" takes one, so "Café" and its terminator
  // fit in 5.
  ASSERT_EQ(ExtendedFileInfoWide(reinterpret_cast<const uint16_t*>(name.c_str()), "title", wide, 5), 1);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(wide)), u"Café");
  char ansi[64];
  ASSERT_EQ(ExtendedFileInfoAnsi(text.c_str(), "title", ansi, 64), 1);
  // Characters outside Latin-1 turn into one '?' each: the shade block and both U+FFFD.
  EXPECT_STREQ(ansi, "Caf\xE9 M\xFCller \xA3??[2J?");
  ASSERT_EQ(ExtendedFileInfoAnsi(text.c_str(), "artist", ansi, 5), 1);
  EXPECT_STREQ(ansi, "J\xFCrg");
  EXPECT_EQ(ExtendedFileInfoAnsi(text.c_str(), "album", ansi, 64), 0);
  // The installed platform outlasts the test, so the inert one is put back.
  InstallHostPlatform(InertHostPlatform());
}

TEST(ExtendedFileInfo, CutToTheCallersLength) {
  const std::string two = kFixtures + "two.d00";
  EXPECT_EQ(Field(two, "title", 5), "Two ");
  // Numbers are cut like any text: "2014" comes back as "2", still reported as success.
  EXPECT_EQ(Field(two, "length", 2), "2");
  EXPECT_EQ(Field(two, "comment", 4), "Two");
  // Room for the terminator alone gives an empty text and success; with no room at all, or no
  // buffer, the function returns 0.
  EXPECT_EQ(Field(two, "title", 1), "");
  EXPECT_EQ(Field(two, "title", 0), "(0)");
  EXPECT_EQ(ExtendedFileInfo(Settings{}, two.c_str(), "title", nullptr, 10), 0);
}

TEST(ExtendedFileInfo, FilesThatAreNoSongs) {
  // Four ways to be no song: wrong contents, a directory, a missing file and a real song under the
  // extension .d02. The last shows that the extension counts as well as the contents.
  const std::string garbage = Temp("garbage.d00"), folder = Temp("folder.d00"), claimed = Temp("two.d02");
  if (FILE* f = std::fopen(garbage.c_str(), "wb")) {
    for (int i = 0; i < 30; ++i) std::fputs("not a song", f);
    std::fclose(f);
  }
  // A folder left behind by an earlier run is accepted too.
  ASSERT_EQ(mkdir(folder.c_str(), 0700) == 0 || Exists(folder), true);
  Copy(kFixtures + "two.d00", claimed);
  for (const std::string& name : {std::string(), garbage, folder, Temp("missing.d00"), claimed})
    for (const char* field : {"type", "title", "length"}) EXPECT_EQ(Field(name, field), "(0)") << name << " " << field;
  EXPECT_EQ(ExtendedFileInfo(Settings{}, nullptr, "type", nullptr, 0), 0);
  std::remove(garbage.c_str());
  rmdir(folder.c_str());
  std::remove(claimed.c_str());
}

TEST(ExtendedFileInfo, SamplesOfD01Songs) {
  const std::string song = kShared + "d01_samples.d01";
  if (!Exists(song) || !Exists(kShared + "d01_samples.s01")) GTEST_SKIP() << "the shared D01 song is absent";
  // The line about samples comes last in the format text, so it is whatever follows the final line
  // break.
  const auto samplesLine = [](const std::string& name) {
    const std::string text = Field(name, "formatinformation");
    return text.substr(text.rfind("\r\n") + 2);
  };
  EXPECT_EQ(samplesLine(song), "Samples: the .s01 file beside the song");
  // Both copies have the same bytes and no .s01 file beside them, so only the file name decides
  // between the built-in samples and none. The folder has to be made before Copy can write into
  // it.
  const std::string crooner = Temp("x/Crooner.d01"), alone = Temp("x/alone.d01");
  mkdir(Temp("x").c_str(), 0700);
  Copy(song, crooner);
  Copy(song, alone);
  EXPECT_EQ(samplesLine(crooner), "Samples: built in (Crooner)");
  EXPECT_EQ(samplesLine(alone), "Samples: none found");
  if (Exists(kShared + "d01_version5.d00")) {
    // rfind with position 0 can match only at the start, so a result of 0 means that the text
    // begins with this prefix. A .d00 file with header version 5 gets the D01 replay.
    EXPECT_EQ(Field(kShared + "d01_version5.d00", "formatinformation").rfind(
                  "EdLib D00 song, header version 5\r\nReplay: D01\r\nTick rate: 70 Hz", 0),
              0u);
  }
  EXPECT_EQ(Field(song, "formatinformation").rfind("EdLib D01 song, header version 4\r\nReplay: D01, with the sampled", 0), 0u);
  std::remove(crooner.c_str());
  std::remove(alone.c_str());
  rmdir(Temp("x").c_str());
}

// The whole render through the library, which renders as the command does for a song that ends.
std::vector<int16_t> LibraryRender(const std::string& file, int32_t rate, int loops, int32_t startMs) {
  // A file that does not open gives an empty vector, which then fails the comparison with any
  // reader that produced samples.
  pellidor_song* song = nullptr;
  std::vector<int16_t> all;
  if (pellidor_open_file(file.c_str(), rate, &song) != PELLIDOR_OK) return all;
  pellidor_set_loop_count(song, loops);
  if (startMs) pellidor_seek(song, startMs);
  int16_t chunk[4096];
  int32_t n;
  while ((n = pellidor_render(song, chunk, 4096)) > 0) all.insert(all.end(), chunk, chunk + n);
  pellidor_close(song);
  return all;
}

// Reads until the decoder returns 0. The chunk is in bytes and may be odd, but each read has to
// return whole 16-bit samples; a chunk of 3 yields 2 bytes at a time.
std::vector<int16_t> ReadAll(ExtendedRead* r, size_t chunk) {
  std::vector<char> bytes(chunk);
  std::vector<int16_t> all;
  size_t n;
  // A render that would not end stops the test past ten million samples.
  while ((n = ReadExtended(r, bytes.data(), chunk, nullptr)) > 0 && all.size() < 10000000) {
    EXPECT_EQ(n % 2, 0u);
    const auto* s = reinterpret_cast<const int16_t*>(bytes.data());
    all.insert(all.end(), s, s + n / 2);
  }
  return all;
}

TEST(ExtendedRead, TheWholeRenderInAnyChunks) {
  std::vector<std::string> songs = {kFixtures + "two.d00", kFixtures + "five.d00"};
  if (Exists(kShared + "d01_samples.d01")) songs.push_back(kShared + "d01_samples.d01");
  // The chunk sizes cover an ordinary buffer, one with room for a single sample and a byte to
  // spare, and one of a megabyte.
  const struct {
    int32_t rate;
    int loops;
    size_t chunk;
  } cases[] = {{44100, 2, 4096}, {22050, 1, 3}, {48000, 3, 1 << 20}};
  for (const std::string& song : songs)
    for (const auto& c : cases) {
      Settings s;
      s.sampleRate = c.rate;
      s.SetLoopCount(c.loops);
      ReadFormat format{};
      ExtendedRead* r = OpenExtendedRead(s, song.c_str(), &format);
      ASSERT_NE(r, nullptr) << song;
      EXPECT_EQ(format.bitsPerSample, 16);
      EXPECT_EQ(format.channels, 1);
      EXPECT_EQ(format.sampleRate, c.rate);
      const std::vector<int16_t> read = ReadAll(r, c.chunk);
      EXPECT_EQ(read, LibraryRender(song, c.rate, c.loops, 0)) << song << " at " << c.rate;
      // The size is promised before anything is read, so it has to match the render exactly at two
      // bytes per sample.
      EXPECT_EQ(static_cast<size_t>(format.sizeBytes), 2 * read.size()) << "the size reported at open";
      char more[8];
      EXPECT_EQ(ReadExtended(r, more, sizeof more, nullptr), 0u) << "the end stays the end";
      CloseExtendedRead(r);
    }
}

TEST(ExtendedRead, ASongThatNeverEndsStopsAtTheScanCap) {
  // 255 Hz at 8000 Hz: 31 samples per tick in blocks of 19 ticks, so the cut falls inside a block.
  const std::string file = kFixtures + "endless.d00";
  Settings s;
  s.sampleRate = 8000;
  s.SetLoopCount(1);
  ReadFormat format{};
  ExtendedRead* r = OpenExtendedRead(s, file.c_str(), &format);
  ASSERT_NE(r, nullptr);
  // The cap is 42000 ticks of 31 samples: 1302000 samples, or 162750 ms at 8000 Hz. 42000 is 2210
  // blocks of 19 ticks and 10 ticks more, hence the cut inside a block.
  EXPECT_EQ(format.sizeBytes, 2 * 42000 * 31);
  // The render's end, reached by a seek: 162000 ms is sample 1296000, 6000 before the cap; past it, none.
  SeekExtendedRead(r, 162000);
  // 5000 bytes hold 2500 samples, so the 6000 left arrive as 2500, 2500 and 1000, the last read
  // being a short one.
  EXPECT_EQ(ReadAll(r, 5000).size(), 6000u);
  SeekExtendedRead(r, 164000);
  EXPECT_EQ(ReadAll(r, 5000).size(), 0u);
  CloseExtendedRead(r);
}

TEST(ExtendedRead, SeekKillswitchAndTwoReadersAtOnce) {
  const std::string five = kFixtures + "five.d00", two = kFixtures + "two.d00";
  Settings s;
  ReadFormat format;
  ExtendedRead* a = OpenExtendedRead(s, five.c_str(), &format);
  ExtendedRead* b = OpenExtendedRead(s, two.c_str(), &format);
  ASSERT_TRUE(a && b);
  char bytes[1000];
  // Reads a little first, so the seek has to discard a render already under way.
  EXPECT_EQ(ReadExtended(a, bytes, sizeof bytes, nullptr), sizeof bytes);
  SeekExtendedRead(a, 1500);
  EXPECT_EQ(ReadAll(a, 777), LibraryRender(five, 44100, 2, 1500));
  SeekExtendedRead(a, 0);  // after the end, back to the start
  EXPECT_EQ(ReadAll(a, 4096), LibraryRender(five, 44100, 2, 0));

  // Interleaved reads of two readers, each its own render.
  SeekExtendedRead(a, 0);
  std::vector<int16_t> fromA, fromB;
  // The two readers share one buffer, 600 bytes for the first and 400 for the second. The loop
  // runs until both return 0 in the same round; the one that finishes first keeps returning 0 and
  // adds nothing.
  for (bool more = true; more;) {
    size_t na = ReadExtended(a, bytes, 600, nullptr), nb = ReadExtended(b, bytes + 600, 400, nullptr);
    fromA.insert(fromA.end(), reinterpret_cast<int16_t*>(bytes), reinterpret_cast<int16_t*>(bytes) + na / 2);
    fromB.insert(fromB.end(), reinterpret_cast<int16_t*>(bytes + 600), reinterpret_cast<int16_t*>(bytes + 600) + nb / 2);
    more = na || nb;
  }
  EXPECT_EQ(fromA, LibraryRender(five, 44100, 2, 0));
  EXPECT_EQ(fromB, LibraryRender(two, 44100, 2, 0));

  // Back at the start, a result of 0 can come only from the killswitch and not from the end of the
  // song. The read after it fills the whole buffer, so a stopped read does not end the render.
  SeekExtendedRead(a, 0);
  const volatile int kill = 1;
  EXPECT_EQ(ReadExtended(a, bytes, sizeof bytes, &kill), 0u) << "a set killswitch renders nothing";
  const volatile int go = 0;
  EXPECT_EQ(ReadExtended(a, bytes, sizeof bytes, &go), sizeof bytes);
  EXPECT_EQ(ReadExtended(a, bytes, 1, nullptr), 0u) << "no room for one sample";
  CloseExtendedRead(a);
  CloseExtendedRead(b);
  EXPECT_EQ(OpenExtendedRead(s, (kFixtures + "missing.d00").c_str(), &format), nullptr);
  CloseExtendedRead(nullptr);
}

}  // namespace
