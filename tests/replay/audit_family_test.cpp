// Versions 0 to 2 and D01 on records, subsong entries and tracks that the end of the image cuts:
// what lies inside is used, and the channel stops where a read would leave the image.
#include <gtest/gtest.h>

#include "song_builder.h"

using namespace pellidor;
using namespace pellidor::testing;

namespace {


// Appends data as the image's last bytes and points the header word at headerAt to it.
void AppendTable(std::vector<uint8_t>& b, size_t headerAt, const std::vector<uint8_t>& data) {
  PutWord(b, headerAt, static_cast<uint32_t>(b.size()));
  b.insert(b.end(), data.begin(), data.end());
}

const char* NameOf(int variant) { return variant == 5 ? "fixture.d01" : "fixture.d00"; }

// Header offset of the subsong table word, and the fixture built as the variant's files come.
size_t SubsongWordAt(int variant) { return variant <= 1 ? 3 : 107; }
std::vector<uint8_t> Bytes(const SongFixture& f, int variant) { return BuildAsFiled(f, variant == 5 ? 2 : variant); }
SongFixture Fixture(int variant) {
  SongFixture f(variant == 5 ? 2 : variant);
  if (variant == 5) f.Channels(10);
  return f;
}

TEST(FamilyBounds, Version0InstrumentRecordCutByTheEndOfTheImage) {
  // Note 0x30 at speed 1: read on tick 1, started on tick 2 with instrument 0, whose record holds
  // only its first `inside` bytes. Byte 2 is taken first, then the nine writes go out in order
  // until one needs a byte past the end.
  const std::vector<uint8_t> record = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0x02, 0x01};
  const std::vector<std::pair<int, int>> all = {{0x63, 0xA0}, {0x83, 0xA1}, {0x23, 0xA3}, {0xE3, 0xA4}, {0x60, 0xA5},
                                                {0x80, 0xA6}, {0x40, 0xA7}, {0x20, 0xA8}, {0xE0, 0xA9}};
  struct Case {
    size_t inside;
    size_t writes;  // of `all`
  } cases[] = {{1, 0}, {2, 0}, {3, 2}, {4, 3}, {6, 5}, {7, 6}, {9, 8}, {10, 9}, {11, 9}, {12, 9}};
  for (const Case& c : cases) {
    SongFixture f(0);
    f.Pattern({0x0030, 0xFFFF});
    f.Track(0, 0, 1, 0, {0, 0xFFFE});
    auto bytes = OldLayout(f.Build());
    AppendTable(bytes, 7, std::vector<uint8_t>(record.begin(), record.begin() + static_cast<long>(c.inside)));
    LoadedFixture s(bytes);
    StartSong(&s.song, 0);
    s.Ticks(1);
    s.rec.writes.clear();
    s.Ticks(1);
    const bool whole = c.inside == record.size();
    using Writes = std::vector<std::pair<int, int>>;
    const Writes want(all.begin(), all.begin() + static_cast<long>(c.writes));
    const Writes got(s.rec.writes.begin(), s.rec.writes.begin() + static_cast<long>(std::min(c.writes, s.rec.writes.size())));
    EXPECT_EQ(got, want) << c.inside;
    EXPECT_EQ(s.song.state.channels[0].active, whole ? 1 : 0) << c.inside;
    EXPECT_EQ(s.rec.Last(0xB0), whole ? 0x31 : 0x00) << c.inside;
    if (whole) {
      EXPECT_EQ(s.rec.Last(0xC0), 0x05);  // feedback 2, connection 1
    }
  }
}

TEST(FamilyBounds, SubsongEntryCutByTheEndOfTheImage) {
  // The entry's bytes up to channel 0's volume byte are inside: channel 0 starts, channel 1 does not.
  for (int variant : {0, 1, 2, 5}) {
    SongFixture f = Fixture(variant);
    f.Instrument(kFixtureInstrument);
    f.Pattern({0x0030, 0xFFFF});
    f.Track(0, 0, 1, 0, {0, 0xFFFE});
    f.Track(0, 1, 1, 0, {0, 0xFFFE});
    auto bytes = Bytes(f, variant);
    const size_t entry = WordAt(bytes, SubsongWordAt(variant));
    const size_t cut = variant == 5 ? 21 : 19;
    AppendTable(bytes, SubsongWordAt(variant),
                std::vector<uint8_t>(bytes.begin() + static_cast<long>(entry),
                                     bytes.begin() + static_cast<long>(entry + cut)));
    LoadedFixture s(bytes, NameOf(variant));
    ASSERT_EQ(s.result, LoadOk);
    s.rec.writes.clear();
    StartSong(&s.song, 0);
    EXPECT_EQ(s.song.state.channels[0].active, 1) << variant;
    EXPECT_EQ(s.song.state.channels[1].active, 0) << variant;
    EXPECT_EQ(s.rec.writes.size(), 13u) << variant;  // channel 0 silenced
  }
}

TEST(FamilyBounds, TrackPastTheImageStopsAndSilencesARunningChannel) {
  // Subsong 0 keys channel 0 on; subsong 1 names a track past the image for it, with the volume
  // byte's keep bit set or not: either way the channel stops and falls silent.
  for (int variant : {0, 1, 2, 5}) {
    for (uint8_t volume : {0x00, 0x80}) {
      SongFixture f = Fixture(variant);
      f.Instrument(kFixtureInstrument);
      f.Pattern({0x0030, 0xFFFF});
      f.Track(0, 0, 1, 0, {0, 0xFFFF, 0});
      f.Track(1, 0, 1, volume, {0, 0xFFFF, 0});
      auto bytes = Bytes(f, variant);
      PutWord(bytes, WordAt(bytes, SubsongWordAt(variant)) + 32, 0xFFF0);
      LoadedFixture s(bytes, NameOf(variant));
      ASSERT_EQ(s.result, LoadOk);
      StartSong(&s.song, 0);
      s.Ticks(2);
      ASSERT_EQ(s.rec.Last(0xB0), 0x31) << variant;
      s.rec.writes.clear();
      StartSong(&s.song, 1);
      EXPECT_EQ(s.song.state.channels[0].active, 0) << variant << " " << int{volume};
      EXPECT_EQ(s.rec.Last(0xB0), 0x00) << variant << " " << int{volume};
      s.rec.writes.clear();
      EXPECT_EQ(s.Ticks(1), std::vector<int>{1}) << variant;  // no channel plays
      EXPECT_TRUE(s.rec.writes.empty()) << variant;
    }
  }
}

}  // namespace
