// The silent length scan.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/scan.h"
#include "song_fixture.h"

using namespace pellidor;
using namespace pellidor::testing;

namespace {


// One channel at speed 64 playing a rest of the given rows, then the end of its track:
// the end is reported on tick 3 + 2 x rows.
SongFixture RestThenEnd(int rows, int tickRate = 70) {
  SongFixture f(4, tickRate);
  f.Instrument(kFixtureInstrument);
  f.Pattern({static_cast<uint16_t>(0x6000 | rows), 0xFFFF});
  f.Track(0, 0, 64, 0, {0, 0xFFFE});
  return f;
}

class Scan : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallDefaultHooksOnce();
    dir_ = std::filesystem::temp_directory_path() / ("pellidor-scan-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const SongFixture& f) {
    auto p = dir_ / ("song" + std::to_string(n_++) + ".d00");
    auto bytes = f.Build();
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return p.string();
  }
  static bool Zero(const SongHeader& h) {
    const std::vector<uint8_t> zero(sizeof h, 0);
    return std::memcmp(&h, zero.data(), sizeof h) == 0;
  }
  std::filesystem::path dir_;
  int n_ = 0;
};

TEST_F(Scan, Counts) {
  SongFixture never(4);
  never.Instrument(kFixtureInstrument);
  never.Pattern({0x0130, 0xFFFF});
  never.Track(0, 0, 128, 0, {0, 0xFFFE});  // speed 128: every tick a row boundary, never a read
  SongFixture silent(4);
  silent.Subsongs(1);  // an entry without tracks: the end on every tick
  // A channel looping every four ticks beside one resting 30000 ticks: the loops repeat long before
  // the end, which only the resting channel's stop brings.
  SongFixture late = RestThenEnd(0xFFF);
  const uint16_t rest = static_cast<uint16_t>(late.Pattern({0x6FFF, 0xFFFF}));
  late.Track(0, 1, 64, 0, {rest, rest, rest, 0xFFFE});
  const uint16_t loop = static_cast<uint16_t>(late.Pattern({0x0130, 0xFFFF}));
  late.Track(0, 2, 64, 0, {loop, 0xFFFF, 0});
  // Never ends, with a state that comes back every two ticks (the silent one) or with the eight
  // looping channels beside the resting one.
  SongFixture loops(4);
  loops.Instrument(kFixtureInstrument);
  loops.Pattern({0x0130, 0xFFFF});
  loops.Pattern({0x0130, 0x0231, 0xD002, 0x0132, 0xFFFF});
  for (int c = 0; c < 8; ++c) loops.Track(0, c, static_cast<uint8_t>(32 + 8 * c), 0, {1, 0xFFFF, 0});
  loops.Track(0, 8, 128, 0, {0, 0xFFFE});

  struct Case {
    const char* what;
    SongFixture song;
    int32_t ticks, seconds;
  } cases[] = {
      {"end on tick 699", RestThenEnd(348), 698, 9},
      {"end on tick 5", RestThenEnd(1), 4, 0},
      {"end on the first tick", silent, 0, 0},
      {"never ends", never, kScanCap, 600},
      {"never ends, eight channels looping", loops, kScanCap, 600},
      {"ends after a long rest beside a short loop", late, 24576, 351},
      {"tick rate 0", RestThenEnd(348, 0), 698, 0},
  };
  for (const Case& c : cases) {
    std::string file = Write(c.song);
    SongHeader h;
    EXPECT_EQ(ScanSongTicks(file.c_str(), &h, 0), c.ticks) << c.what;
    EXPECT_EQ(SongLengthSeconds(file.c_str(), &h, 0), c.seconds) << c.what;
    EXPECT_STREQ(h.title, "Fixture") << c.what;
  }
}

TEST_F(Scan, MissingFileOrSubsongGivesZeroAndAZeroHeader) {
  std::string file = Write(RestThenEnd(3));
  struct Case {
    std::string file;
    int32_t subsong;
  } cases[] = {{(dir_ / "missing.d00").string(), 0}, {file, 1}, {file, -1}};
  for (const Case& c : cases) {
    SongHeader h;
    std::memset(&h, 0x55, sizeof h);
    EXPECT_EQ(ScanSongTicks(c.file.c_str(), &h, c.subsong), 0);
    EXPECT_TRUE(Zero(h));
    EXPECT_EQ(SongLengthSeconds(c.file.c_str(), &h, c.subsong), 0);
  }
}

}  // namespace
