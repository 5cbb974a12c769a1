// Version 4: the cases the reference songs leave open (bounds, looping order lists) and a few timing
// rules; notes outside the table and missing subsongs are in the table of every version.
#include <gtest/gtest.h>

#include "song_fixture.h"

using namespace pellidor;
using namespace pellidor::testing;

namespace {


// One channel at speed 64: an event of duration 0 lasts two ticks, read on odd ticks, started on even.
SongFixture OneChannel(std::vector<uint16_t> pattern, std::vector<uint16_t> order) {
  SongFixture f(4);
  f.Instrument(kFixtureInstrument);
  f.Pattern(std::move(pattern));
  f.Track(0, 0, 64, 0, std::move(order));
  return f;
}

TEST(Version4, OrderListsThatNeverReachAnEventStopTheChannel) {
  struct Case {
    const char* what;
    std::vector<uint16_t> order;
  } cases[] = {
      {"jump to itself", {0xFFFF, 0}},
      {"empty pattern looping", {1, 0xFFFF, 0}},
      {"transpositions and speeds looping", {0x8003, 0x9040, 1, 0xFFFF, 0}},
  };
  for (const Case& c : cases) {
    SongFixture f = OneChannel({0x0130, 0xFFFF}, c.order);
    f.Pattern({0xFFFF});  // pattern 1: empty
    LoadedFixture s(f.Build());
    StartSong(&s.song, 0);
    std::vector<int> ends = s.Ticks(4);
    EXPECT_FALSE(ends.empty()) << c.what;
    EXPECT_EQ(s.song.state.channels[0].active, 0) << c.what;
  }
}

TEST(Version4, ReadsOutsideTheImageStopTheChannel) {
  struct Case {
    const char* what;
    std::vector<uint16_t> pattern, order;
    int patternOffsetShift;  // added to pattern 0's table entry
  } cases[] = {
      {"pattern number past the table", {0x0130, 0xFFFF}, {0x7000, 0xFFFE}, 0},
      {"pattern offset past the image", {0x0130, 0xFFFF}, {0, 0xFFFE}, 0x8000},
      {"instrument past the image", {0xC100, 0x0130, 0xFFFF}, {0, 0xFFFE}, 0},
      {"spfx record past the image", {0xBFFF, 0x0130, 0xFFFF}, {0, 0xFFFE}, 0},
  };
  for (const Case& c : cases) {
    SongFixture f = OneChannel(c.pattern, c.order);
    auto bytes = f.Build();
    uint16_t table = static_cast<uint16_t>(bytes[109] | bytes[110] << 8);
    uint16_t p0 = static_cast<uint16_t>((bytes[table] | bytes[table + 1] << 8) + c.patternOffsetShift);
    bytes[table] = static_cast<uint8_t>(p0);
    bytes[table + 1] = static_cast<uint8_t>(p0 >> 8);
    LoadedFixture s(bytes);
    StartSong(&s.song, 0);
    s.Ticks(4);
    EXPECT_EQ(s.song.state.channels[0].active, 0) << c.what;
    EXPECT_EQ(s.rec.Last(0xB0) & 0x20, 0) << c.what;
  }
}

TEST(Version4, PatternRunningToTheEndOfTheImage) {
  // The pattern is the image's last bytes: commands only, no end word.
  SongFixture f = OneChannel({0x0130, 0xFFFF}, {0, 1, 0xFFFE});
  auto bytes = f.Build();
  uint16_t table = static_cast<uint16_t>(bytes[109] | bytes[110] << 8);
  uint16_t at = static_cast<uint16_t>(bytes.size());
  bytes[table + 2] = static_cast<uint8_t>(at);
  bytes[table + 3] = static_cast<uint8_t>(at >> 8);
  bytes.insert(bytes.end(), {0x00, 0x70, 0x05});  // one vibrato command, then half a word
  LoadedFixture s(bytes);
  StartSong(&s.song, 0);
  s.Ticks(8);
  EXPECT_EQ(s.song.state.channels[0].active, 0);
}

TEST(Version4, TranspositionWords) {
  struct Case {
    uint16_t word;
    int16_t transpose;
  } cases[] = {{0x8105, -10}, {0x8005, 10}, {0x8F00, 0}, {0x80FF, 510}};
  for (const Case& c : cases) {
    LoadedFixture s(OneChannel({0x0130, 0xFFFF}, {c.word, 0, 0xFFFE}).Build());
    StartSong(&s.song, 0);
    s.Ticks(1);
    EXPECT_EQ(s.song.state.channels[0].transpose, c.transpose) << std::hex << c.word;
  }
}

TEST(Version4, EndMaskWaitsForEveryChannel) {
  // Channel 0 loops after 2 ticks, channel 1 after 6 (a note of three rows); the song ends on
  // the first tick by which both have looped, then the cycle starts again.
  SongFixture f(4);
  f.Instrument(kFixtureInstrument);
  f.Pattern({0x0030, 0xFFFF});
  f.Pattern({0x0230, 0xFFFF});
  f.Track(0, 0, 64, 0, {0, 0xFFFF, 0});
  f.Track(0, 1, 64, 0, {1, 0xFFFF, 0});
  LoadedFixture s(f.Build());
  StartSong(&s.song, 0);
  std::vector<int> ends = s.Ticks(16);
  ASSERT_GE(ends.size(), 2u);
  EXPECT_EQ(ends[1] - ends[0], 6);
}

TEST(Version4, KeptChannelIgnoresLaterStarts) {
  // Volume bit 6 twice makes the channel active 2: a third start leaves it alone.
  SongFixture f = OneChannel({0x0130, 0x0230, 0xFFFF}, {0, 0xFFFF, 0});
  auto bytes = f.Build();
  uint16_t table = static_cast<uint16_t>(bytes[107] | bytes[108] << 8);
  bytes[table + 18] = 0x40;
  LoadedFixture s(bytes);
  StartSong(&s.song, 0);
  EXPECT_EQ(s.song.state.channels[0].active, 1);
  StartSong(&s.song, 0);
  EXPECT_EQ(s.song.state.channels[0].active, 2);
  s.Ticks(5);
  const uint16_t pos = s.song.state.channels[0].patternPos;
  StartSong(&s.song, 0);
  EXPECT_EQ(s.song.state.channels[0].patternPos, pos);
}

}  // namespace

namespace {

TEST(Version4, SlidesUnderAChainAddUpInTheirSum) {
  // A note sliding by +2 starts a chain whose one record holds a fixed pitch for 21 ticks: the chain
  // rewrites the pitch every tick and the slide's running sum is added to it, so the frequency word
  // climbs by 2 a tick.
  SongFixture f(4);
  f.Instrument(kFixtureInstrument);
  f.Pattern({0xB000, 0xD002, 0x1F30, 0xFFFF});
  f.Track(0, 0, 64, 0, {0, 0xFFFE});
  f.Effect({0x00, 0x80, 0x30, 0xFF, 0x00, 0x14, 0xFF, 0xFF});
  LoadedFixture s(f.Build());
  ASSERT_EQ(s.result, LoadOk);
  StartSong(&s.song, 0);
  std::vector<int> frequency;
  for (int k = 0; k < 14; ++k) {
    s.Ticks(1);
    frequency.push_back((s.rec.Last(0xB0) & 0x1F) << 8 | s.rec.Last(0xA0));
  }
  for (int k = 4; k < 14; ++k) EXPECT_EQ(frequency[k] - frequency[k - 1], 2) << "tick " << k + 1;
}

}  // namespace
