// Versions 0 to 3: the cases the reference songs leave open (bounds, notes outside the table,
// layouts, a version-0 note after a rest) and the rules that tell the versions apart; notes outside
// the table and subsongs past the count for every version 0 to 4.
#include <gtest/gtest.h>

#include <algorithm>

#include "song_builder.h"

using namespace pellidor;
using namespace pellidor::testing;

namespace {


// At these speeds an event of duration 0 is read on odd ticks and started on even ones.
uint8_t Speed(int version) { return version >= 3 ? 64 : 1; }

SongFixture OneChannel(int version, std::vector<uint16_t> pattern, std::vector<uint16_t> order = {0, 0xFFFE},
                       uint8_t volume = 0) {
  SongFixture f(version);
  f.Instrument(kFixtureInstrument);
  f.Pattern(std::move(pattern));
  f.Track(0, 0, Speed(version), volume, std::move(order));
  return f;
}

// Value written to reg on each of ticks 1 to n, -1 where a tick wrote none.
std::vector<int> PerTick(LoadedFixture& s, int reg, int n) {
  std::vector<int> values;
  for (int k = 0; k < n; ++k) {
    s.rec.writes.clear();
    TickSong(&s.song);
    values.push_back(s.rec.Last(reg));
  }
  return values;
}

// The frequency word and key (registers 0xB0, 0xA0 of channel 0) on each of ticks 1 to n.
std::vector<int> KeyAndFrequency(LoadedFixture& s, int n) {
  std::vector<int> values;
  for (int k = 0; k < n; ++k) {
    s.rec.writes.clear();
    TickSong(&s.song);
    values.push_back(s.rec.Last(0xB0) << 8 | s.rec.Last(0xA0));
  }
  return values;
}

TEST(Versions0To3, NewLayoutVersions0And1PlayByTheirOwnHeader) {
  for (int version : {0, 1}) {
    SongFixture f(version);
    f.Instrument(kFixtureInstrument);
    f.Instrument({0xF1, 0x53, 0x05, 0x01, 0x00, 0xF2, 0x74, 0x1C, 0x01, 0x00, 0x07, 0x01, 0x00});
    f.Effect({0x10, 0x01, 0x03, 0x01});
    f.Pattern({0xC001, 0x7203, 0x0030, 0x9010, 0xD004, 0x0132, 0x6001, 0x0034, 0xFFFF});
    f.Track(0, 0, 2, 5, {0x8002, 0, 0xFFFF, 0});
    std::vector<std::pair<int, int>> traces[2];
    int layout = 0;
    for (const auto& bytes : {f.Build(), OldLayout(f.Build())}) {
      LoadedFixture s(bytes);
      ASSERT_EQ(s.result, LoadOk);
      StartSong(&s.song, 0);
      s.Ticks(40);
      traces[layout++] = s.rec.writes;
    }
    EXPECT_EQ(traces[0], traces[1]) << "version " << version;
    EXPECT_NE(std::count(traces[0].begin(), traces[0].end(), std::pair<int, int>{0xB0, 0x31}), 0) << version;
  }
}

TEST(Versions0To3, Version0NoteAfterARestSoundsForTheRestsRows) {
  // Two rows of note 0x30, a rest of three rows, then note 0x32 before any new duration command.
  LoadedFixture s(BuildAsFiled(OneChannel(0, {0x8001, 0x0030, 0x6002, 0x0032, 0xFFFF}), 0));
  StartSong(&s.song, 0);
  std::vector<int> key = KeyAndFrequency(s, 17);
  EXPECT_EQ(key[1], 0x3157);  // tick 2: note 0x30 keyed
  EXPECT_EQ(key[4], 0x1157);  // tick 5: the rest is read, key off
  for (int k = 11; k < 16; ++k) EXPECT_EQ(key[k], 0x3181) << "tick " << k + 1;  // note 0x32, keyed
  EXPECT_EQ(key[16], 0x0000);  // tick 17: three rows after its start the track ends
  EXPECT_EQ(s.song.state.channels[0].active, 0);
}

TEST(Versions0To3, InstrumentNumbersPastTheImage) {
  // Versions 0-2 add the record position to the table plainly: 0xFFF lies past the image and
  // stops the channel. Version 3 wraps modulo 65536 and lands before the table, inside the image.
  struct Case {
    int version;
    bool plays;
  } cases[] = {{0, false}, {1, false}, {2, false}, {3, true}};
  for (const Case& c : cases) {
    LoadedFixture s(BuildAsFiled(OneChannel(c.version, {0xCFFF, 0x0030, 0xFFFF}, {0, 0xFFFF, 0}), c.version));
    StartSong(&s.song, 0);
    s.Ticks(2);
    EXPECT_EQ(s.song.state.channels[0].active, c.plays ? 1 : 0) << c.version;
    EXPECT_EQ(s.rec.Last(0xB0) & 0x20, c.plays ? 0x20 : 0) << c.version;
  }
}

TEST(Versions0To3, LevelPulseRecordZero) {
  // Record 1 runs one step and names record 0, which lies 65532 bytes past the table: in a small
  // image that is outside and stops the channel; in a large one it is read there.
  struct Case {
    int version;
    bool large;
  } cases[] = {{1, false}, {1, true}, {2, false}, {2, true}};
  for (const Case& c : cases) {
    SongFixture f(c.version);
    f.Instrument(FixtureInstrumentWith({0x01, 0x00}));
    f.Effect({0xFF, 0x00, 0x00, 0x00});
    f.Pattern({0x0130, 0xFFFF});
    f.Track(0, 0, 1, 0, {0, 0xFFFE});
    auto bytes = BuildAsFiled(f, c.version);
    if (c.large) {
      const size_t zero = WordAt(bytes, c.version == 1 ? 11 : 115) + 65532u;
      bytes.resize(zero + 4, 0);
      bytes[zero] = 0x2A;
      bytes[zero + 2] = 0xFF;
    }
    LoadedFixture s(bytes);
    StartSong(&s.song, 0);
    std::vector<int> modulator = PerTick(s, 0x40, 3);
    EXPECT_EQ(modulator[1], 0x1C) << c.version << c.large;  // tick 2: record 1, step 0
    EXPECT_EQ(s.song.state.channels[0].active, c.large ? 1 : 0) << c.version << c.large;
    if (c.large) EXPECT_EQ(modulator[2], 0x2A) << c.version;
    else EXPECT_EQ(s.rec.Last(0xB0), 0x00) << c.version;
  }
}

TEST(Versions0To3, LevelPulseSpeedIsASignedByteCounter) {
  // The delay counter is 8-bit signed: speed 200 reloads it negative (a step every tick), speed
  // 128 wraps it to 127 on the next tick (a long wait).
  struct Case {
    uint8_t speed;
    std::vector<int> levels;  // the modulator on ticks 2 to 5
  } cases[] = {{0, {0x1D, 0x1E, 0x1F, 0x20}}, {1, {0x1D, 0x1D, 0x1E, 0x1E}}, {200, {0x1D, 0x1E, 0x1F, 0x20}},
               {128, {0x1D, 0x1D, 0x1D, 0x1D}}};
  for (const Case& c : cases) {
    SongFixture f(2);
    f.Instrument(FixtureInstrumentWith({0x01, c.speed}));
    f.Effect({0xFF, 0x01, 0xFF, 0x01});
    f.Pattern({0x0330, 0xFFFF});
    f.Track(0, 0, 1, 0, {0, 0xFFFE});
    LoadedFixture s(f.Build());
    StartSong(&s.song, 0);
    std::vector<int> modulator = PerTick(s, 0x40, 5);
    EXPECT_EQ(std::vector<int>(modulator.begin() + 1, modulator.end()), c.levels) << int{c.speed};
  }
}

TEST(EveryVersion, NotesOutsideTheTableTakeTheNearestEntry) {
  struct Case {
    int version;
    uint16_t transpose, note;
    int frequency;
  } cases[] = {
      {0, 0x8000, 0x00FF, 0x1E87},  // version-0 notes run up to 0xFF: entry 95
      {0, 0x8110, 0x0001, 0x0157},  // 1 - 16 half-steps: entry 0
      {0, 0x8010, 0x0250, 0x1A20},  // high byte 2: untransposed, note 80 inside the table
      {0, 0x8010, 0x1250, 0x1E87},  // high byte 0x12: transposed, 96
      {0, 0x8010, 0x0150, 0x1E87},  // a tie is transposed too
      {1, 0x8010, 0x007D, 0x1E87},
      {2, 0x8110, 0x0001, 0x0157},
      {2, 0x80FF, 0x007F, 0x1E87},
      {3, 0x8010, 0x007D, 0x1E87},
      {4, 0x8010, 0x007D, 0x1E87},  // 0x7D + 16 half-steps: above the table, entry 95
      {4, 0x8110, 0x0001, 0x0157},  // 1 - 16 half-steps: below it, entry 0
      {4, 0x8000, 0x0060, 0x1E87},  // note 96 itself
  };
  for (const Case& c : cases) {
    LoadedFixture s(BuildAsFiled(OneChannel(c.version, {c.note, 0xFFFF}, {c.transpose, 0, 0xFFFE}), c.version));
    StartSong(&s.song, 0);
    s.Ticks(2);
    EXPECT_EQ(s.song.state.channels[0].frequency, c.frequency) << c.version << " " << std::hex << c.note;
    EXPECT_EQ((s.rec.Last(0xB0) & 0x1F) << 8 | s.rec.Last(0xA0), c.frequency) << c.version << " " << std::hex << c.note;
  }
}

TEST(Versions0To3, SpeedZeroCountsAsEndedInVersion0Only) {
  // Channel 0 never reads on at speed 0; channel 1 loops every four ticks.
  struct Case {
    int version;
    bool ends;
  } cases[] = {{0, true}, {1, false}, {2, false}};
  for (const Case& c : cases) {
    SongFixture f(c.version);
    f.Instrument(kFixtureInstrument);
    f.Pattern({0x0030, 0xFFFF});
    f.Track(0, 0, 0, 0, {0, 0xFFFE});
    f.Track(0, 1, 1, 0, {0, 0xFFFF, 0});
    LoadedFixture s(BuildAsFiled(f, c.version));
    StartSong(&s.song, 0);
    EXPECT_EQ(!s.Ticks(20).empty(), c.ends) << c.version;
  }
}

TEST(Versions0To3, NoteLevelCommandTiming) {
  // Channel level 10, then note level 60 before a rest: versions 0 and 1 take it on the
  // read-ahead tick of the rest, version 2 at the start of the next note.
  struct Case {
    int version;
    int tick;  // first tick at which operator 2 is written with level 63
  } cases[] = {{0, 3}, {1, 3}, {2, 6}};
  for (const Case& c : cases) {
    LoadedFixture s(BuildAsFiled(OneChannel(c.version, {0x0030, 0x903C, 0x6000, 0x0030, 0xFFFF}, {0, 0xFFFE}, 10),
                                 c.version));
    StartSong(&s.song, 0);
    std::vector<int> levels = PerTick(s, 0x43, 8);
    EXPECT_EQ(levels[0], 0x0A) << c.version;
    int first = 0;
    for (size_t k = 0; k < levels.size() && !first; ++k)
      if (levels[k] == 0x3F) first = static_cast<int>(k) + 1;
    EXPECT_EQ(first, c.tick) << c.version;
  }
}

TEST(Versions0To3, StartingTheSubsongAgain) {
  // Versions 0-2 share the start: both channels go back to their first order word; the one
  // whose volume byte has bit 7 clear is reset and silenced, the other keeps counter, rows,
  // slide and note level and is not silenced.
  for (int version = 0; version <= 2; ++version) {
    SongFixture f(version);
    f.Instrument(kFixtureInstrument);
    // A note of eight rows with note level 5 and a slide; version 0 gives the duration by a command.
    if (version == 0)
      f.Pattern({0x8007, 0x9005, 0xD003, 0x0030, 0xFFFF});
    else
      f.Pattern({0x9005, 0xD003, 0x0730, 0xFFFF});
    f.Track(0, 0, 3, 0x00, {0, 0xFFFF, 0});
    f.Track(0, 1, 3, 0x80, {0, 0xFFFF, 0});
    LoadedFixture s(BuildAsFiled(f, version));
    StartSong(&s.song, 0);
    s.Ticks(6);
    const ChannelState before = s.song.state.channels[1];
    ASSERT_NE(before.rowsLeft, 0) << version;
    ASSERT_NE(before.slide, 0) << version;
    s.rec.writes.clear();
    StartSong(&s.song, 0);
    const ChannelState& reset = s.song.state.channels[0];
    const ChannelState& kept = s.song.state.channels[1];
    EXPECT_EQ(s.rec.writes.size(), 13u) << version;  // channel 0's silence only
    EXPECT_EQ(s.rec.Last(0xB0), 0) << version;
    EXPECT_FALSE(s.rec.Wrote(0xB1)) << version;
    EXPECT_EQ(reset.orderPos + reset.patternPos + reset.tickCounter + reset.rowsLeft + reset.slide + reset.noteLevel, 0)
        << version;
    EXPECT_EQ(kept.orderPos + kept.patternPos, 0) << version;
    EXPECT_EQ(kept.tickCounter, before.tickCounter) << version;
    EXPECT_EQ(kept.rowsLeft, before.rowsLeft) << version;
    EXPECT_EQ(kept.slide, before.slide) << version;
    EXPECT_EQ(kept.noteLevel, before.noteLevel) << version;
    EXPECT_EQ(kept.keyOn, 0x20) << version;
  }
}

TEST(Versions0To3, NoteLevelsOfVersions0And1ActAtOnceAndStay) {
  // A note-level command before two notes: both play at that level, as the carrier's level register
  // shows, while the same notes without it play at the instrument's level.
  for (int version : {0, 1}) {
    std::vector<int> levels[2];
    for (int withCommand : {0, 1}) {
      std::vector<uint16_t> pattern = {0x0130, 0x0130, 0x0130, 0xFFFF};
      if (withCommand) pattern.insert(pattern.begin(), 0x9014);
      LoadedFixture s(BuildAsFiled(OneChannel(version, pattern), version));
      ASSERT_EQ(s.result, LoadOk);
      StartSong(&s.song, 0);
      levels[withCommand] = PerTick(s, 0x43, 8);
    }
    int differing = 0, last[2] = {-1, -1};
    for (size_t k = 0; k < levels[0].size(); ++k) {
      for (int w : {0, 1})
        if (levels[w][k] >= 0) last[w] = levels[w][k];
      differing += last[0] != last[1];
    }
    EXPECT_GE(differing, 6) << "version " << version << ": the level holds for every note";
  }
}

TEST(EveryVersion, SubsongsPastTheCountStartNothing) {
  for (int version = 0; version <= 4; ++version) {
    for (int subsong : {1, 2, 255, -1}) {
      LoadedFixture s(BuildAsFiled(OneChannel(version, {0x0030, 0xFFFF}, {0, 0xFFFF, 0}), version));
      ASSERT_EQ(s.result, LoadOk);
      s.rec.writes.clear();
      StartSong(&s.song, subsong);
      EXPECT_TRUE(s.rec.writes.empty()) << version << " " << subsong;
      EXPECT_EQ(s.Ticks(3), (std::vector<int>{1, 2, 3})) << version << " " << subsong;
    }
  }
}

TEST(Versions0To3, ReadAheadStopsOnDataItCannotFollow) {
  struct Case {
    const char* what;
    std::vector<uint16_t> order;
    int patternShift;  // added to pattern 0's table entry; -1: pattern 1 is the image's last three bytes
  } cases[] = {
      {"jump to itself", {0xFFFF, 0}, 0},
      {"empty pattern looping", {1, 0xFFFF, 0}, 0},
      {"pattern number past the table", {0x7000, 0xFFFE}, 0},
      {"pattern offset past the image", {0, 0xFFFE}, 0x8000},
      {"pattern without an end word at the image's end", {1, 0xFFFE}, -1},
  };
  for (int version = 0; version <= 3; ++version) {
    for (const Case& c : cases) {
      SongFixture f = OneChannel(version, {0x0030, 0xFFFF}, c.order);
      f.Pattern({0xFFFF});
      auto bytes = BuildAsFiled(f, version);
      const size_t table = WordAt(bytes, version <= 1 ? 5 : 109);
      if (c.patternShift > 0) PutWord(bytes, table, WordAt(bytes, table) + c.patternShift);
      if (c.patternShift < 0) {
        PutWord(bytes, table + 2, static_cast<uint32_t>(bytes.size()));
        bytes.insert(bytes.end(), {0x03, 0x72, 0x05});  // a vibrato command, then half a word
      }
      LoadedFixture s(bytes);
      StartSong(&s.song, 0);
      s.Ticks(4);
      EXPECT_EQ(s.song.state.channels[0].active, 0) << version << " " << c.what;
      EXPECT_EQ(s.rec.Last(0xB0), 0) << version << " " << c.what;
    }
  }
}

}  // namespace
