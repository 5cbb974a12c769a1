// Versions 3 and 4 on records and subsong entries that the end of the image cuts: what is inside is
// used, and the channel stops where a read would leave the image.
#include <gtest/gtest.h>

#include "song_fixture.h"

using namespace pellidor;
using namespace pellidor::testing;

namespace {


uint16_t Word(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
void PutWord(std::vector<uint8_t>& b, size_t at, uint16_t w) {
  b[at] = static_cast<uint8_t>(w);
  b[at + 1] = static_cast<uint8_t>(w >> 8);
}
// Appends data as the image's last bytes and points the header word at headerAt to it.
void AppendTable(std::vector<uint8_t>& b, size_t headerAt, const std::vector<uint8_t>& data) {
  PutWord(b, headerAt, static_cast<uint16_t>(b.size()));
  b.insert(b.end(), data.begin(), data.end());
}

// The writes of one tick.
std::vector<std::pair<int, int>> TickWrites(LoadedFixture& s) {
  s.rec.writes.clear();
  TickSong(&s.song);
  return s.rec.writes;
}

TEST(Version34Bounds, InstrumentRecordCutByTheEndOfTheImage) {
  // Note 0x30 of duration 1 at speed 64: read on tick 1, started on tick 2 with instrument 0,
  // whose record holds only its first `inside` bytes. The level bytes (2 and 7) are read before the
  // operator bytes, so a cut before byte 8 stops the channel before any operator write.
  struct Case {
    int version;
    size_t inside;
    std::vector<std::pair<int, int>> operators;  // the operator writes before the channel stops
  } cases[] = {
      {4, 9, {{0x63, 0xA0}, {0x83, 0xA1}, {0x23, 0xA3}, {0xE3, 0xA4}, {0x60, 0xA5}, {0x80, 0xA6}, {0x20, 0xA8}}},
      {4, 13,
       {{0x63, 0xA0}, {0x83, 0xA1}, {0x23, 0xA3}, {0xE3, 0xA4}, {0x60, 0xA5}, {0x80, 0xA6}, {0x20, 0xA8}, {0xE0, 0xA9}}},
      {3, 10,
       {{0x63, 0xA0}, {0x83, 0xA1}, {0x23, 0xA3}, {0xE3, 0xA4}, {0x60, 0xA5}, {0x80, 0xA6}, {0x20, 0xA8}, {0xE0, 0xA9}}},
      {3, 4, {}},
      {4, 7, {}},
      {3, 8, {{0x63, 0xA0}, {0x83, 0xA1}, {0x23, 0xA3}, {0xE3, 0xA4}, {0x60, 0xA5}, {0x80, 0xA6}}},
  };
  for (const Case& c : cases) {
    SongFixture f(c.version);
    f.Pattern({0x0130, 0xFFFF});
    f.Track(0, 0, 64, 0, {0, 0xFFFE});
    auto bytes = f.Build();
    std::vector<uint8_t> record;
    for (size_t i = 0; i < c.inside; ++i) record.push_back(static_cast<uint8_t>(0xA0 + i));
    AppendTable(bytes, 111, record);
    LoadedFixture s(bytes);
    StartSong(&s.song, 0);
    TickSong(&s.song);
    auto writes = TickWrites(s);
    // Up to the channel's own register writes as a stopped channel (its 0x40 levels first).
    std::vector<std::pair<int, int>> operators;
    for (const auto& w : writes)
      if ((w.first & 0xE0) == 0x60 || (w.first & 0xE0) == 0x80 || (w.first & 0xE0) == 0x20 ||
          (w.first & 0xE0) == 0xE0)
        operators.push_back(w);
    EXPECT_EQ(operators, c.operators) << c.version << " " << c.inside;
    EXPECT_EQ(s.song.state.channels[0].active, 0) << c.version << " " << c.inside;
    EXPECT_EQ(s.rec.Last(0xB0), 0) << c.version << " " << c.inside;
  }
}

TEST(Version34Bounds, SpfxRecordWhoseNextWordIsCut) {
  // Record 1 is the image's last six bytes: its next-record word lies outside, but nothing reads
  // it while the record lasts (255 ticks).
  SongFixture f(4);
  f.Instrument(kFixtureInstrument);
  f.Pattern({0xB000, 0x0130, 0xFFFF});
  f.Track(0, 0, 64, 0, {0, 0xFFFE});
  auto bytes = f.Build();
  AppendTable(bytes, 115, {0x00, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0x01, 0x00,  // record 0: next is record 1
                           0x00, 0x00, 0x00, 0xFF, 0x00, 0xFF});             // record 1, cut
  LoadedFixture s(bytes);
  StartSong(&s.song, 0);
  s.Ticks(4);
  EXPECT_EQ(s.song.state.channels[0].active, 1);
  EXPECT_EQ(s.rec.Last(0xB0) & 0x20, 0x20);
}

TEST(Version34Bounds, ChainLeavingTheImageStopsTheChannelAsItsEndWould) {
  // The first note slides; the 0xB read on tick 3 steps the chain at once, and record 0's next
  // record lies outside: the channel stops and writes frequency 0 with the key off.
  SongFixture f(4);
  f.Instrument(kFixtureInstrument);
  f.Pattern({0xD010, 0x0030, 0xB000, 0x0030, 0xFFFF});
  f.Track(0, 0, 64, 0, {0, 0xFFFE});
  f.Effect({0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x0F});
  LoadedFixture s(f.Build());
  StartSong(&s.song, 0);
  s.Ticks(3);
  EXPECT_EQ(s.song.state.channels[0].active, 0);
  EXPECT_EQ(s.rec.Last(0xA0), 0);
  EXPECT_EQ(s.rec.Last(0xB0), 0);
}

TEST(Version34Bounds, SubsongEntryCutByTheEndOfTheImage) {
  // The entry's bytes up to channel 0's volume byte are inside: channel 0 starts, channel 1 does not.
  for (int version : {3, 4}) {
    SongFixture f(version);
    f.Instrument(kFixtureInstrument);
    f.Pattern({0x0130, 0xFFFF});
    f.Track(0, 0, 64, 0, {0, 0xFFFE});
    f.Track(0, 1, 64, 0, {0, 0xFFFE});
    auto bytes = f.Build();
    const size_t entry = Word(bytes, 107);
    AppendTable(bytes, 107, std::vector<uint8_t>(bytes.begin() + entry, bytes.begin() + entry + 19));
    LoadedFixture s(bytes);
    s.rec.writes.clear();
    StartSong(&s.song, 0);
    EXPECT_EQ(s.song.state.channels[0].active, 1) << version;
    EXPECT_EQ(s.song.state.channels[1].active, 0) << version;
    EXPECT_EQ(s.rec.writes.size(), 13u) << version;  // channel 0 silenced
  }
}

TEST(Version34Bounds, TrackPastTheImageStopsAndSilencesARunningChannel) {
  for (int version : {3, 4}) {
    SongFixture f(version);
    f.Instrument(kFixtureInstrument);
    f.Pattern({0x0130, 0xFFFF});
    f.Track(0, 0, 64, 0, {0, 0xFFFF, 0});
    f.Track(1, 0, 64, 0, {0, 0xFFFF, 0});
    auto bytes = f.Build();
    PutWord(bytes, Word(bytes, 107) + 32, 0xFFF0);  // subsong 1's track of channel 0
    LoadedFixture s(bytes);
    StartSong(&s.song, 0);
    s.Ticks(3);
    ASSERT_EQ(s.song.state.channels[0].active, 1) << version;
    StartSong(&s.song, 1);
    EXPECT_EQ(s.song.state.channels[0].active, 0) << version;
    EXPECT_EQ(s.rec.Last(0xB0), 0) << version;
  }
}

}  // namespace
