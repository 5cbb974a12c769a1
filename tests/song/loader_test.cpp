// Header read, normalization, variant choice and comments.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "song_fixture.h"
#include "sample/sample_file.h"

using namespace pellidor;
using namespace pellidor::testing;

namespace {

// Version sits in byte 7, and the title and author fields stay zero. 132 bytes is the smallest
// size the loader takes.
std::vector<uint8_t> NewLayout(int version, size_t size = 132) {
  std::vector<uint8_t> b(size, 0);
  std::memcpy(b.data(), kSignature, 6);
  b[7] = static_cast<uint8_t>(version);
  b[8] = 50;
  b[9] = 1;
  return b;
}

// This layout has no signature: version, tick byte and subsong count come first, then four offsets
// from byte 3, low byte first, for the subsong, pattern and instrument tables and the info text.
std::vector<uint8_t> OldLayout(int version, int tickByte) {
  std::vector<uint8_t> b(140, 0);
  b[0] = static_cast<uint8_t>(version);
  b[1] = static_cast<uint8_t>(tickByte);
  b[2] = 3;
  const uint16_t words[4] = {0x1234, 0x2345, 0x3456, 0x0080};
  for (int i = 0; i < 4; ++i) {
    b[3 + 2 * i] = static_cast<uint8_t>(words[i]);
    b[4 + 2 * i] = static_cast<uint8_t>(words[i] >> 8);
  }
  return b;
}

// Loads in the constructor and releases in the destructor, so a test that stops at a failed ASSERT
// still frees its song.
struct Loaded {
  Song song{};
  int result;
  Loaded(const std::vector<uint8_t>& bytes, const char* name) {
    InstallDefaultHooksOnce();
    result = LoadSong(CreateImageFromMemory(bytes.data(), static_cast<int32_t>(bytes.size())), &song, name);
  }
  ~Loaded() { ReleaseSong(&song); }
};

// A .d01 name in either case gives variant 5 whatever the version byte says, even 9, which is
// refused under .d00. Variant 5 does not imply isD01, since version 5 named .d00 reaches it too.
// Without a signature, a first byte of 0 is taken as the old layout and 2 is refused.
TEST(Loader, ValidityAndVariantChoice) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* name;
    int result, variant, isD01;
  } cases[] = {
      {"131 bytes", NewLayout(4, 131), "x.d00", LoadInvalid, 0, 0},
      {"132 bytes", NewLayout(4, 132), "x.d00", LoadOk, 4, 0},
      {"first byte 2 without signature", OldLayout(2, 0), "x.d00", LoadInvalid, 0, 0},
      {"old layout version 0", OldLayout(0, 0), "x.d00", LoadOk, 0, 0},
      {"version 9 named .D01", NewLayout(9), "dir/x.D01", LoadOk, 5, 1},
      {"version 9 named .d00", NewLayout(9), "x.d00", LoadInvalid, 0, 0},
      {"version 5 named .d00", NewLayout(5), "x.d00", LoadOk, 5, 0},
      {"version 2 named .d01", NewLayout(2), "x.d01", LoadOk, 5, 1},
      {"no name", NewLayout(3), nullptr, LoadOk, 3, 0},
      {"name shorter than the extension", NewLayout(3), "d01", LoadOk, 3, 0},
  };
  for (const Case& c : cases) {
    Loaded l(c.bytes, c.name);
    EXPECT_EQ(l.result, c.result) << c.what;
    if (c.result != LoadOk) {
      // A refused image must not stay attached to the song, and the other fields are not looked
      // at.
      EXPECT_EQ(l.song.songImage, nullptr) << c.what;
      continue;
    }
    EXPECT_EQ(l.song.variant, c.variant) << c.what;
    EXPECT_EQ(l.song.isD01, c.isD01) << c.what;
  }
  Song song{};
  // No image at all is reported as unreadable, not as invalid.
  EXPECT_EQ(LoadSong(nullptr, &song, "x.d00"), LoadUnreadable);
}

// Version 0 ignores its tick byte and runs at 70; version 1 uses the byte, here 33. Fields the old
// layout lacks get fixed values: placeholder texts, effect table 0 and sample table 0xFFFF.
TEST(Loader, OldLayoutIsConverted) {
  Loaded v0(OldLayout(0, 33), "x.d00"), v1(OldLayout(1, 33), "x.d00");
  ASSERT_EQ(v0.result, LoadOk);
  ASSERT_EQ(v1.result, LoadOk);
  EXPECT_EQ(v0.song.header.tickRate, 70);
  EXPECT_EQ(v1.song.header.tickRate, 33);
  const SongHeader& h = v0.song.header;
  EXPECT_EQ(std::memcmp(h.signature, kSignature, 6), 0);
  EXPECT_STREQ(h.title, "Untitled");
  EXPECT_STREQ(h.author, "Unknown Composer");
  EXPECT_EQ(h.subsongCount, 3);
  EXPECT_EQ(h.subsongTableOffset, 0x1234);
  EXPECT_EQ(h.patternTableOffset, 0x2345);
  EXPECT_EQ(h.instrumentTableOffset, 0x3456);
  EXPECT_EQ(h.infoTextOffset, 0x0080);
  EXPECT_EQ(h.effectTableOffset, 0);
  EXPECT_EQ(h.sampleTableOffset, 0xFFFF);
}

// Trailing spaces and zeros are both stripped, even mixed, while the inner space of "A B" stays. A
// field filled to all 32 characters must still come out terminated.
TEST(Loader, TitlesAreTrimmed) {
  struct Case {
    std::string field;  // 32 characters
    const char* title;
  } cases[] = {
      {std::string(32, ' '), "Untitled"},
      {std::string(32, '\0'), "Untitled"},
      {"Tune" + std::string(28, ' '), "Tune"},
      {"T" + std::string(31, ' '), "T"},
      {"A B " + std::string(28, '\0'), "A B"},
      {std::string(32, 'x'), "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
  };
  for (const Case& c : cases) {
    auto bytes = NewLayout(4);
    // The same text goes into title (bytes 11-42) and author (43-74), so both follow the same
    // trimming and differ just in the placeholder for a blank field.
    std::memcpy(&bytes[11], c.field.data(), 32);
    std::memcpy(&bytes[43], c.field.data(), 32);
    Loaded l(bytes, "x.d00");
    EXPECT_STREQ(l.song.header.title, c.title);
    EXPECT_STREQ(l.song.header.author, std::string(c.title) == "Untitled" ? "Unknown Composer" : c.title);
  }
}

// The text ends at a pair of 0xFF, at a zero or at the end of the image; a single 0xFF is ordinary
// text. At most capacity - 1 characters are copied, so 300 letters come out as 255.
TEST(Loader, Comments) {
  struct Case {
    std::string text;  // placed at the end of the image
    int capacity;
    int offsetShift;   // moves infoTextOffset past the text's start
    std::string want;
  } cases[] = {
      {"abc\xFF\xFFxyz", 256, 0, "abc"},
      {std::string(300, 'c'), 256, 0, std::string(255, 'c')},
      {"hello", 256, 5, ""},
      {"hello", 256, 100, ""},
      {std::string("one\0two", 7), 256, 0, "one"},
      {"lonely \xFF", 256, 0, "lonely \xFF"},
  };
  for (const Case& c : cases) {
    auto bytes = NewLayout(4);
    // Taken before the text is appended, so shift 0 points at its first byte. With "hello", shift
    // 5 gives 137, exactly the image's end, and 100 lies beyond it; both must read as empty.
    uint16_t at = static_cast<uint16_t>(bytes.size() + c.offsetShift);
    bytes[113] = static_cast<uint8_t>(at);
    bytes[114] = static_cast<uint8_t>(at >> 8);
    bytes.insert(bytes.end(), c.text.begin(), c.text.end());
    Loaded l(bytes, "x.d00");
    // Filled with q so that a buffer left untouched can't pass for an empty comment.
    std::vector<char> buffer(c.capacity, 'q');
    GetSongComments(&l.song, buffer.data(), c.capacity);
    EXPECT_EQ(std::string(buffer.data()), c.want);
  }
}

TEST(Loader, FilesThatCannotBeSongsAreRefusedBeforeTheyAreRead) {
  InstallDefaultHooksOnce();
  // The process id keeps test runs going on at the same time out of each other's folder.
  const std::string dir = ::testing::TempDir() + "pellidor-loader-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  auto write = [&](const char* name, size_t size) {
    const std::string path = dir + "/" + name;
    const std::vector<uint8_t> bytes = NewLayout(4);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Growing the file this way fills it with zeros, so the large cases need no large buffer in
    // memory.
    std::filesystem::resize_file(path, size);
    return path;
  };
  // The bound itself is still accepted. The huge file is 4 GiB plus 200 bytes because its size cut
  // to 32 bits would be 200, which looks like a fitting song. /dev/zero never ends, so it must be
  // turned away without reading to its end.
  struct Case {
    const char* what;
    std::string path;
    int result;
  } cases[] = {
      {"at the bound", write("bound.d00", kMaxSongFileSize), LoadOk},
      {"a byte over it", write("over.d00", kMaxSongFileSize + 1), LoadInvalid},
      {"over 4 GiB", write("huge.d00", (size_t{4} << 30) + 200), LoadInvalid},
      {"a directory", dir, LoadUnreadable},
      {"a device", "/dev/zero", LoadUnreadable},
  };
  for (const Case& c : cases) {
    Song song{};
    EXPECT_EQ(LoadSongFile(c.path.c_str(), &song), c.result) << c.what;
    EXPECT_EQ(song.songImage != nullptr, c.result == LoadOk) << c.what;
    ReleaseSong(&song);
  }
  std::filesystem::remove_all(dir);
}

// The comparison covers the whole record including padding, so it must be cleared as one block.
// The destructor then releases it a second time, which has to be harmless on an empty record.
TEST(Loader, ReleaseEmptiesTheRecord) {
  Loaded l(NewLayout(4), "x.d00");
  ReleaseSong(&l.song);
  const std::vector<uint8_t> zero(sizeof(Song), 0);
  EXPECT_EQ(std::memcmp(&l.song, zero.data(), sizeof(Song)), 0);
}

}  // namespace
