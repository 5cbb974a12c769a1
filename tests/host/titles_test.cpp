// IsOurFile's names, and the titles and lengths of named files and of the playing song.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/player.h"
#include "host/titles.h"
#include "sample/sample_file.h"

using namespace pellidor;

namespace {

const std::string kFive = std::string(PELLIDOR_SOURCE_DIR) + "/tests/wine/fixtures/five.d00";

TEST(Titles, IsOurFile) {
  Settings s;
  const std::pair<const char*, int> names[] = {
      {"a.d00", 1}, {"B.D01", 1}, {"x.D00", 1}, {".d01", 1}, {"c:\\music\\tune.d01", 1}, {"song.d02", 0},
      {"d00", 0},   {"", 0},      {"a.d0", 0},  {"tune.d00 ", 0}, {"tune.d001", 0},
  };
  for (const auto& [name, claimed] : names) EXPECT_EQ(IsOurFileName(s, name), claimed) << name;
  EXPECT_EQ(IsOurFileName(s, nullptr), 0);
  s.flags = 0;
  EXPECT_EQ(IsOurFileName(s, "a.d00"), 0);
}

struct TitlesFixture {
  HostCalls calls{};
  Player player{&calls};
  char title[kTitleCapacity];
  int length = -2;
  TitlesFixture() { InstallDefaultHooksOnce(); }
  std::string Describe(const char* file) {
    std::strcpy(title, "untouched");
    length = -2;
    DescribeFile(player, file, title, &length);
    return title;
  }
};

TEST(Titles, NamedFiles) {
  TitlesFixture f;
  EXPECT_EQ(f.Describe(kFive.c_str()), "Pellidor Tests - Five Subsongs 1/5");
  EXPECT_EQ(f.length, 2000);  // subsong 0: 1 s, played twice
  f.player.settings.SetLoopCount(7);
  f.player.currentSubsong = 3;  // a named file always reports its first subsong
  EXPECT_EQ(f.Describe(kFive.c_str()), "Pellidor Tests - Five Subsongs 1/5");
  EXPECT_EQ(f.length, 7000);
  EXPECT_EQ(f.Describe("/nonexistent/x.d00"), " - ");
  EXPECT_EQ(f.length, 0);
  EXPECT_EQ(f.Describe("/nonexistent/x.d02"), "untouched");
  EXPECT_EQ(f.length, -2);
  // Either output may be absent.
  int length = 0;
  DescribeFile(f.player, kFive.c_str(), nullptr, &length);
  EXPECT_EQ(length, 7000);
  DescribeFile(f.player, kFive.c_str(), f.title, nullptr);
  EXPECT_STREQ(f.title, "Pellidor Tests - Five Subsongs 1/5");
}

TEST(Titles, PlayingSong) {
  TitlesFixture f;
  EXPECT_EQ(f.Describe(nullptr), " - ");  // nothing loaded
  EXPECT_EQ(f.length, 0);
  ASSERT_EQ(LoadSongFile(kFive.c_str(), &f.player.song), LoadOk);
  f.player.song.lengthMs = 6000;
  f.player.currentSubsong = 2;
  EXPECT_EQ(f.Describe(""), "Pellidor Tests - Five Subsongs 3/5");
  EXPECT_EQ(f.length, 6000);
  // One subsong: no numbers; blank texts have been normalized by the loader.
  f.player.song.header.subsongCount = 1;
  std::strcpy(f.player.song.header.title, "Untitled");
  std::strcpy(f.player.song.header.author, "Unknown Composer");
  EXPECT_EQ(f.Describe(nullptr), "Unknown Composer - Untitled");
  // The longest texts fit the title buffer.
  f.player.song.header.subsongCount = 255;
  std::memset(f.player.song.header.title, 'T', 32);
  std::memset(f.player.song.header.author, 'A', 32);
  f.player.currentSubsong = 254;
  EXPECT_EQ(f.Describe(nullptr), std::string(32, 'A') + " - " + std::string(32, 'T') + " 255/255");
  ReleaseSong(&f.player.song);
}

}  // namespace
