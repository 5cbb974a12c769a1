// Sample files: the accepted form, the companion file, the built-in names and files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sample/builtin.h"
#include "sample/sample_file.h"
#include "song/song.h"

using namespace pellidor;
namespace fs = std::filesystem;

namespace {

// The signature takes bytes 0-5 and the 19-letter text bytes 64-82, so 83 is the smallest size
// that holds both. A smaller size gets no text, and size must be at least 6 for the signature
// copy.
std::vector<uint8_t> SampleFile(size_t size) {
  std::vector<uint8_t> b(size, 0x80);
  std::memcpy(b.data(), kSignature, 6);
  if (size >= 83) std::memcpy(b.data() + 64, "Creative Voice File", 19);
  return b;
}

// A file that can't be opened gives an empty vector instead of an error, so callers have to check
// the size.
std::vector<uint8_t> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream closes at the end of the statement, so the file is complete on disk before
// the next line loads it.
void WriteFile(const fs::path& p, const std::vector<uint8_t>& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A D01 song of the minimum size.
std::vector<uint8_t> MinimalSong() {
  // Nothing in these bytes marks the song as D01. The same image is also written as plain.d00
  // below, and there it does not count as one: the file name decides.
  std::vector<uint8_t> b(132, 0);
  std::memcpy(b.data(), kSignature, 6);
  b[8] = 70;
  return b;
}

// Gives each test an empty folder and an empty song. The built-in sample provider is shared by the
// whole program, so a test that replaces it must not leave it set for the next one.
class SampleFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hooks have to be in place before a test creates an image or loads a song.
    InstallDefaultHooksOnce();
    // The test's name is part of the folder name, so tests of this fixture don't see each other's
    // files.
    dir_ = fs::temp_directory_path() / ("pellidor_samples_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Also runs when a test loaded nothing or has already released the song; the zeroed song_
    // makes that harmless.
    ReleaseSong(&song_);
    SetBuiltInSampleProvider(nullptr, nullptr);
    fs::remove_all(dir_);
  }
  fs::path dir_;
  Song song_{};
};

TEST_F(SampleFiles, AcceptsOnlyTheSampleFileForm) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool accepted;
  } cases[] = {
      {"exactly 83 bytes", SampleFile(83), true},
      {"82 bytes", SampleFile(83), false},
      {"no signature", SampleFile(200), false},
      {"no voice file text", SampleFile(200), false},
      {"voice file text cut short", SampleFile(200), false},
  };
  // Each rejected case breaks one thing: the cut to 82 drops the text's last letter, byte 5 is the
  // last of the signature, byte 64 turns the capital C into a small one, and byte 82 replaces the
  // final letter. The text must therefore match in full and in case.
  cases[1].bytes.resize(82);
  cases[2].bytes[5] = 0x67;
  cases[3].bytes[64] = 'c';
  cases[4].bytes[82] = ' ';
  for (Case& c : cases) {
    // Without this, an image accepted in an earlier round would still be attached and make a
    // rejected one look accepted.
    ReleaseSong(&song_);
    AcceptSampleImage(CreateImageFromMemory(c.bytes.data(), static_cast<int32_t>(c.bytes.size())), &song_);
    EXPECT_EQ(song_.sampleImage != nullptr, c.accepted) << c.what;
  }
  // A null image must simply be tolerated; there is nothing to expect afterwards.
  AcceptSampleImage(nullptr, &song_);
}

// The attached cases cover the song's own base name with .s01 or .S01, and the whole name in
// capitals or in small letters. The mixed-case miss, Tune.s01 for TUNE.D01, needs a file system
// that tells case apart.
TEST_F(SampleFiles, CompanionFileIsFoundByTheCandidateNames) {
  struct Case {
    const char* song;
    const char* companion;  // written beside it
    bool valid;
    bool attached;
  } cases[] = {
      {"tune.d01", "tune.s01", true, true},
      {"TUNE.D01", "TUNE.s01", true, true},
      {"tune.d01", "tune.S01", true, true},
      {"tune.d01", "TUNE.S01", true, true},
      {"Tune.D01", "tune.s01", true, true},
      {"TUNE.D01", "Tune.s01", true, false},  // no candidate has this case
      {"bad.d01", "bad.s01", false, false},
      {"alone.d01", nullptr, true, false},
      {"plain.d00", "plain.s00", true, false},  // not a D01 song
  };
  for (const Case& c : cases) {
    // The folder is emptied each round, or tune.s01 from the first case would be found in the
    // later ones and hide a missing candidate.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    WriteFile(dir_ / c.song, MinimalSong());
    std::vector<uint8_t> s = SampleFile(300);
    // Byte 70 lies inside the voice file text, so this companion is found by name but refused by
    // its content.
    if (!c.valid) s[70] = 'x';
    if (c.companion) WriteFile(dir_ / c.companion, s);
    // A missing or refused companion does not fail the load: the song comes back LoadOk without a
    // sample.
    ASSERT_EQ(LoadSongFile((dir_ / c.song).string().c_str(), &song_), LoadOk) << c.song;
    EXPECT_EQ(song_.sampleImage != nullptr, c.attached) << c.song << " + " << (c.companion ? c.companion : "none");
    ReleaseSong(&song_);
  }
}

TEST_F(SampleFiles, CompanionOfNamesTooShortIsNotLookedFor) {
  for (const char* name : {"", "a", "ab"}) {
    // Set by hand because no song is loaded here; the result then rests on the name alone.
    song_.isD01 = 1;
    LoadCompanionSample(name, &song_);
    EXPECT_EQ(song_.sampleImage, nullptr) << '"' << name << '"';
  }
  LoadCompanionSample(nullptr, &song_);
  EXPECT_EQ(song_.sampleImage, nullptr);
}

// The base name starts after the last backslash, or after the last slash if there is no backslash;
// with neither, nothing is picked. The prefix is compared without regard to case and whatever
// follows it is ignored, so crooner_remix.d01 gives 107 but "my crooner.d01" gives none.
TEST(BuiltInSample, PickedByTheBaseNamesBeginning) {
  struct Case {
    const char* name;
    int number;
  } cases[] = {
      {"C:\\music\\Crooner.d01", 107},
      {"/songs/crooner_remix.d01", 107},
      {"/songs/CROONER", 107},
      {"/songs/gorgeous.d01", 108},
      {"C:\\x\\GorGeous2.D01", 108},
      {"/songs/thealibi.d01", 109},
      {"/songs/TheAlibi", 109},
      {"/songs/alibi.d01", kNoBuiltInSample},
      {"/songs/crooneR.d01", 107},
      {"/songs/croone.d01", kNoBuiltInSample},   // shorter than the prefix before the dot
      {"/songs/croon", kNoBuiltInSample},        // base name shorter than the prefix
      {"/songs/gorgeou", kNoBuiltInSample},
      {"/songs/the_alibi.d01", kNoBuiltInSample},
      {"crooner.d01", kNoBuiltInSample},         // no folder at all
      {"gorgeous", kNoBuiltInSample},
      {"", kNoBuiltInSample},
      {"/", kNoBuiltInSample},
      {"\\", kNoBuiltInSample},
      {"/songs/", kNoBuiltInSample},
      {"a/b\\crooner.d01", 107},                 // the last backslash decides
      {"a\\b/crooner.d01", kNoBuiltInSample},    // base name "b/crooner.d01"
      {"C:\\x\\my crooner.d01", kNoBuiltInSample},
  };
  for (const Case& c : cases) EXPECT_EQ(PickBuiltInSample(c.name), c.number) << '"' << c.name << '"';
  EXPECT_EQ(PickBuiltInSample(nullptr), kNoBuiltInSample);
}

// The built-in files: the sample-file header, then a well-formed voice file with one block of
// unsigned 8-bit sound and a terminator; the embedded arrays are the checked-in files.
TEST(BuiltInSample, FilesAreWellFormedAndEmbedded) {
  const fs::path dir = fs::path(PELLIDOR_SOURCE_DIR) / "src" / "sample" / "builtin";
  const std::pair<int, const char*> files[] = {{107, "crooner.s01"}, {108, "gorgeous.s01"}, {109, "thealibi.s01"}};
  for (const auto& [number, name] : files) {
    const std::vector<uint8_t> b = ReadFile(dir / name);
    // 96 is what precedes the sound: 64 header bytes, 26 of the voice file header, 4 of block type
    // and length, 2 of rate and format. A file that could not be read is empty and stops here,
    // before the fixed offsets below are used.
    ASSERT_GT(b.size(), 96u + 100u) << name;
    EXPECT_TRUE(IsSampleImage(b.data(), static_cast<int32_t>(b.size()))) << name;
    EXPECT_EQ(b[6], 1) << name;
    for (int i = 7; i < 64; ++i) ASSERT_EQ(b[i], 0) << name << " byte " << i;
    const uint8_t* voc = b.data() + 64;
    EXPECT_EQ(std::memcmp(voc, "Creative Voice File\x1a", 20), 0) << name;
    const int headerSize = voc[20] | voc[21] << 8, version = voc[22] | voc[23] << 8, check = voc[24] | voc[25] << 8;
    EXPECT_EQ(headerSize, 26) << name;
    // The check word is the complement of the version plus 0x1234, kept to 16 bits. Version 0x010A
    // gives 0xFEF5 + 0x1234 = 0x11129, stored as 0x1129.
    EXPECT_EQ(check, (~version + 0x1234) & 0xFFFF) << name;
    const uint8_t* block = voc + headerSize;
    EXPECT_EQ(block[0], 1) << name;  // sound data
    // The length is 24 bits, low byte first, and counts the rate and format bytes as well as the
    // sound.
    const size_t blockLength = block[1] | block[2] << 8 | block[3] << 16;
    // The integer division gives 22, so the constant must be below 234. 233 means 1000000 / 23 =
    // 43478 Hz, while 234 would already be 45454 Hz.
    EXPECT_LT(block[4], 256 - 1000000 / 44100) << name;  // time constant of a rate below 44100
    EXPECT_EQ(block[5], 0) << name;                       // 8-bit unsigned
    // Header, one block and the terminator must add up to the whole file, so a second block or
    // trailing bytes would fail here.
    EXPECT_EQ(64 + headerSize + 4 + blockLength + 1, b.size()) << name;
    EXPECT_EQ(b.back(), 0) << name;  // terminator

    const uint8_t* data = nullptr;
    int32_t size = 0;
    ASSERT_EQ(EmbeddedSampleProvider(nullptr, number, &data, &size), 0) << name;
    // Checked before the comparison, which would otherwise read past the shorter of the two.
    ASSERT_EQ(static_cast<size_t>(size), b.size()) << name;
    EXPECT_EQ(std::memcmp(data, b.data(), b.size()), 0) << name;
  }
  const uint8_t* data = nullptr;
  int32_t size = 0;
  // 110 is one past the last built-in number; the provider reports an unknown number with a
  // nonzero result.
  EXPECT_NE(EmbeddedSampleProvider(nullptr, 110, &data, &size), 0);
}

TEST_F(SampleFiles, BuiltInSampleComesThroughTheProvider) {
  LoadBuiltInSample("/songs/Crooner.d01", &song_);
  ASSERT_NE(song_.sampleImage, nullptr);
  const uint8_t* data = nullptr;
  int32_t size = 0;
  EmbeddedSampleProvider(nullptr, 107, &data, &size);
  ASSERT_EQ(song_.sampleImage->size, size);
  EXPECT_NE(song_.sampleImage->data, data);  // a copy the song owns
  EXPECT_EQ(std::memcmp(song_.sampleImage->data, data, static_cast<size_t>(size)), 0);
  ReleaseSong(&song_);

  // Both are static: the provider is a plain function that can't capture locals, and it stays
  // installed with a pointer to served until it is replaced.
  static std::vector<uint8_t> served;
  static std::vector<int> asked;
  asked.clear();
  SetBuiltInSampleProvider(
      [](void* context, int number, const uint8_t** d, int32_t* n) {
        asked.push_back(number);
        if (number == 109) return 1;  // missing
        *d = static_cast<std::vector<uint8_t>*>(context)->data();
        *n = static_cast<int32_t>(static_cast<std::vector<uint8_t>*>(context)->size());
        return 0;
      },
      &served);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool attached;
  } cases[] = {
      {"/x/gorgeous.d01", SampleFile(100), true},
      {"/x/crooner.d01", std::vector<uint8_t>(100, 0), false},  // not a sample file
      {"/x/thealibi.d01", SampleFile(100), false},              // the provider has none
      {"gorgeous.d01", SampleFile(100), false},                 // no folder: not asked
      {"/x/other.d01", SampleFile(100), false},
  };
  for (const Case& c : cases) {
    // The provider hands out served's own bytes, so they must be in place before the load asks for
    // them.
    served = c.bytes;
    LoadBuiltInSample(c.name, &song_);
    EXPECT_EQ(song_.sampleImage != nullptr, c.attached) << c.name;
    ReleaseSong(&song_);
  }
  // One entry per request, in case order. The last two names match no built-in sample, so the
  // provider is never called for them.
  EXPECT_EQ(asked, (std::vector<int>{108, 107, 109}));

  // With a null function the context is ignored, even though one is passed.
  SetBuiltInSampleProvider(nullptr, &served);  // back to the embedded files
  LoadBuiltInSample("/x/thealibi.d01", &song_);
  EXPECT_NE(song_.sampleImage, nullptr);
}

}  // namespace
