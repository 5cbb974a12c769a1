// vgm: an exported file read back by a small VGM reader gives, tick by tick, the register stream of the
// trace, with waits that add up without drift.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/commands.h"
#include "cli/playback_commands.h"
#include "cli/trace.h"
#include "cli_support.h"
#include "sample/sample_file.h"
#include "song_fixture.h"

using namespace pellidor;
using namespace pellidor::cli;
using namespace pellidor::testing;

namespace {

// Checks exported VGM files against the player's own register trace. ReadVgm parses the file into
// register writes grouped by the wait that closes each tick, while TraceTicks builds the same
// grouping from the text TraceSong produces, so the two lists can be compared directly. The first
// test exports several songs through RunVgm, then compares writes, running wait totals, header
// fields and tags. The second covers the exit codes for a missing file and a rejected subsong.
struct Vgm {
  uint32_t version = 0, clock = 0, totalSamples = 0;
  std::vector<std::vector<std::string>> ticks;  // "rr=vv" writes before each wait
  // waits[k] follows the writes in ticks[k]; both lists grow together, so they have equal length.
  std::vector<uint32_t> waits;
  std::vector<std::string> gd3;  // the eleven texts, 8-bit
  // Empty after a complete read; otherwise the other fields hold only what was read before the
  // failure.
  std::string error;
};

Vgm ReadVgm(const std::vector<uint8_t>& b) {
  Vgm v;
  // The comma expression stores the message, then returns v. The size check keeps the fixed header
  // reads below in range.
  if (b.size() < 0x80 || std::string(b.begin(), b.begin() + 4) != "Vgm ") return v.error = "no header", v;
  if (Le(b, 4) + 4 != b.size()) return v.error = "end of file offset", v;
  v.version = Le(b, 8);
  v.totalSamples = Le(b, 0x18);
  v.clock = Le(b, 0x50);
  // VGM header offsets count from their own field, hence the added 0x34 here and 0x14 for the
  // tags.
  size_t at = 0x34 + Le(b, 0x34);
  std::vector<std::string> writes;
  for (;;) {
    if (at >= b.size()) return v.error = "no end command", v;
    const uint8_t c = b[at];
    if (c == 0x66) break;
    uint32_t wait = 0;
    // A write takes no time, so it joins the pending tick and the loop goes on without closing it.
    if (c == 0x5A) {
      char text[8];
      std::snprintf(text, sizeof text, "%02x=%02x", b.at(at + 1), b.at(at + 2));
      writes.push_back(text);
      at += 3;
      continue;
    }
    if (c == 0x61) wait = Le(b, at + 1, 2), at += 3;
    else if (c == 0x62) wait = 735, at += 1;
    else if (c == 0x63) wait = 882, at += 1;
    else if (c >= 0x70 && c <= 0x7F) wait = c - 0x6F, at += 1;
    else return v.error = "unknown command", v;
    // Each wait command closes one tick, even with no writes pending, so silent ticks keep their
    // place in the comparison.
    v.ticks.push_back(writes);
    v.waits.push_back(wait);
    writes.clear();
  }
  if (!writes.empty()) return v.error = "writes after the last wait", v;
  size_t g = 0x14 + Le(b, 0x14);
  if (std::string(b.begin() + static_cast<long>(g), b.begin() + static_cast<long>(g) + 4) != "Gd3 ")
    return v.error = "no GD3", v;
  g += 12;
  std::string text;
  // Texts are zero-terminated 16-bit units. An empty text still adds an entry, which keeps later
  // indexes in place.
  while (g + 1 < b.size() && v.gd3.size() < 11) {
    const uint32_t unit = Le(b, g, 2);
    g += 2;
    if (unit == 0) v.gd3.push_back(text), text.clear();
    else text.push_back(static_cast<char>(unit));
  }
  return v;
}

// The trace's writes per tick, init and start joined to tick 1, up to the loops-th end report.
std::vector<std::vector<std::string>> TraceTicks(const std::string& path, int loops) {
  Song song{};
  EXPECT_EQ(LoadSongFile(path.c_str(), &song), 0);
  std::string trace;
  TraceSong(&song, 0, 20000, trace);
  ReleaseSong(&song);
  // One tick is open from the beginning, so writes on lines before the first tick line land in
  // tick 1.
  std::vector<std::vector<std::string>> ticks(1);
  std::istringstream lines(trace);
  std::string line;
  int ends = 0;
  while (std::getline(lines, line) && ends < loops) {
    std::istringstream tokens(line);
    std::string t, kind;
    tokens >> kind;
    if (kind == "start") tokens >> t;  // the subsong number
    if (kind == "tick") tokens >> t;   // the tick number
    bool end = false;
    while (tokens >> t) {
      if (t == "end") end = true;
      else if (t.rfind("smp=", 0) != 0) ticks.back().push_back(t);
    }
    // Only a tick line closes the open entry and counts its end report.
    if (kind == "tick") {
      ends += end;
      ticks.emplace_back();
    }
  }
  // Drops the entry opened after the last tick line, which has no counterpart in the file.
  ticks.pop_back();
  return ticks;
}

TEST(Vgm, ReadsBackAsTheTraceWithDriftFreeWaits) {
  struct Case {
    const char* song;
    int loops, tickRate;
  } cases[] = {{"v4_spfx_chain.d00", 2, 70}, {"v1_pulse.d00", 1, 50}, {"d01_samples.d01", 2, 70},
               {"v0_duration.d00", 3, 70}, {"", 2, 33}};
  // 44100 / 33 is no whole number of samples: only drift-free waits add up.
  SongFixture odd(4, 33);
  odd.Instrument(kFixtureInstrument);
  odd.Pattern({0x0130, 0x0230, 0x0330, 0xFFFF});
  odd.Track(0, 0, 64, 0, {0, 0xFFFF, 0});
  const std::string oddRate = TempPath("rate33.d00");
  WriteFile(oddRate, odd.Build());
  for (const Case& c : cases) {
    const std::string path = *c.song ? SharedSong(c.song) : oddRate;
    SKIP_WITHOUT(path);
    PlaybackOptions o;
    o.file = path;
    o.loops = c.loops;
    o.output = TempPath("out.vgm");
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(RunVgm(o), ExitOk) << c.song;
    ::testing::internal::GetCapturedStderr();
    const Vgm v = ReadVgm(ReadFile(o.output));
    ASSERT_EQ(v.error, "") << c.song;
    EXPECT_GE(v.version, 0x151u);
    EXPECT_EQ(v.clock, 3579545u);
    const auto expected = TraceTicks(path, c.loops);
    ASSERT_EQ(v.ticks.size(), expected.size()) << c.song;
    EXPECT_TRUE(v.ticks == expected) << c.song;
    uint64_t total = 0;
    for (size_t k = 0; k < v.waits.size(); ++k) {
      total += v.waits[k];
      // The running total must equal the rounded-down exact time at every tick. At 33 Hz the
      // totals are 1336, 2672 and 4009, so the waits run 1336, 1336, 1337; a constant 1336 would
      // fail at tick 3.
      ASSERT_EQ(total, (k + 1) * 44100 / c.tickRate) << c.song << " tick " << k + 1;
    }
    EXPECT_EQ(v.totalSamples, total);
    ASSERT_EQ(v.gd3.size(), 11u);
    Song song{};
    LoadSongFile(path.c_str(), &song);
    EXPECT_EQ(v.gd3[0], song.header.title);
    EXPECT_EQ(v.gd3[6], song.header.author);
    ReleaseSong(&song);
  }
}

TEST(Vgm, Errors) {
  PlaybackOptions o;
  o.file = TempPath("missing.d00");
  o.output = TempPath("x.vgm");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunVgm(o), ExitUnreadable);
  o.file = SharedSong("v4_notes.d00");
  o.subsong = 4;
  // Without the shared song only the missing-file check runs.
  if (Exists(o.file)) {
    EXPECT_EQ(RunVgm(o), ExitUsage);
  }
  ::testing::internal::GetCapturedStderr();
}

}  // namespace
