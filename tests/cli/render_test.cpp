// render: well-formed WAV files holding exactly the chip's samples of every tick, at any rate and at the
// chip's own; subsongs, start, fade, the cap for songs that never end, and the exit codes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "cli/commands.h"
#include "cli/playback_commands.h"
#include "cli_support.h"
#include "engine/render_loop.h"
#include "engine/scan.h"
#include "opl/ym3812.h"
#include "song_fixture.h"
#include "sample/sample_file.h"

using namespace pellidor;
using namespace pellidor::cli;
using namespace pellidor::testing;

namespace {

struct ReferenceSink {
  Ym3812* chip;
  SampleVoice voice;
  bool d01;
  static void Write(void* c, int port, uint8_t v) { Ym3812Write(static_cast<ReferenceSink*>(c)->chip, port, v); }
  static uint8_t Read(void* c, int port) { return Ym3812Read(static_cast<ReferenceSink*>(c)->chip, port); }
  static void Trigger(void* c, const uint8_t* d, const uint8_t* s, int32_t n) {
    auto* r = static_cast<ReferenceSink*>(c);
    if (r->d01) SampleVoiceStart(&r->voice, d, s, n);
  }
};

// The song played tick by tick straight into a chip of its own (one tick per block), for loops passes.
std::vector<int16_t> ReferenceRender(const std::string& path, int32_t rate, int32_t loops, int32_t subsong = 0) {
  InstallDefaultHooksOnce();
  Song song{};
  EXPECT_EQ(LoadSongFile(path.c_str(), &song), 0);
  BlockSize size;
  EXPECT_TRUE(ComputeBlockSize(rate, song.header.tickRate, &size));
  EXPECT_EQ(size.ticksPerBlock, 1);
  ReferenceSink r{Ym3812Create(rate), {}, song.isD01 != 0};
  SampleVoiceReset(&r.voice, rate);
  const ChipSink sink{&r, ReferenceSink::Write, ReferenceSink::Read, ReferenceSink::Trigger};
  BindSong(&song, Emulator, &sink);
  StartSong(&song, subsong);
  std::vector<int16_t> out;
  for (int ends = 0; ends < loops;) {
    ends += TickSong(&song) != 0;
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(size.samplesPerTick));
    Ym3812Render(r.chip, out.data() + at, size.samplesPerTick);
    if (r.d01) SampleVoiceMixInto(&r.voice, out.data() + at, size.samplesPerTick);
  }
  Ym3812Destroy(r.chip);
  ReleaseSong(&song);
  return out;
}

Wav Render(PlaybackOptions o, int expectedExit = ExitOk) {
  if (o.output.empty()) o.output = TempPath("render.wav");
  o.quiet = true;
  EXPECT_EQ(RunRender(o), expectedExit) << o.file;
  return ParseWav(ReadFile(o.output));
}

TEST(Render, SamplesAreTheChipsOfEveryTickAtAnyRateAndNative) {
  struct Case {
    const char* song;
    const char* rate;
    uint32_t hz;
    int loops;
  } cases[] = {{"v4_notes.d00", "44100", 44100, 2},        {"v2_levels.d00", "native", 49716, 1},
               {"d01_samples.d01", "native", 49716, 2},    {"v1_pulse.d00", "48000", 48000, 1},
               {"d01_endmask.d01", "44100", 44100, 1}};
  for (const Case& c : cases) {
    const std::string path = SharedSong(c.song);
    SKIP_WITHOUT(path);
    PlaybackOptions o;
    o.file = path;
    o.rate = c.rate;
    o.loops = c.loops;
    const Wav w = Render(o);
    EXPECT_TRUE(w.wellFormed) << c.song;
    EXPECT_EQ(w.rate, c.hz) << c.song;
    const std::vector<int16_t> expected = ReferenceRender(path, static_cast<int32_t>(c.hz), c.loops);
    ASSERT_EQ(w.samples.size(), expected.size()) << c.song;
    EXPECT_TRUE(w.samples == expected) << c.song;
  }
}

// Two subsongs of 150 and 200 notes of four ticks at 66 Hz (9 and 12 seconds a pass).
std::string TwoSubsongs() {
  SongFixture f(4, 66);
  f.Instrument(kFixtureInstrument);
  for (int s = 0; s < 2; ++s) {
    std::vector<uint16_t> pattern(static_cast<size_t>(150 + 50 * s), 0x0130);
    pattern.push_back(0xFFFF);
    f.Track(s, 0, 64, 0, {static_cast<uint16_t>(f.Pattern(pattern)), 0xFFFF, 0});
  }
  const std::vector<uint8_t> bytes = f.Build();
  const std::string path = TempPath("two_subsongs.d00");
  FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return path;
}

TEST(Render, AllSubsongsStartAndFade) {
  PlaybackOptions o;
  o.file = TwoSubsongs();
  o.loops = 1;
  o.rate = "11025";
  const Wav one = Render(o);
  ASSERT_TRUE(one.wellFormed);
  EXPECT_EQ(one.samples.size(), 601u * 167);  // the end on tick 601 of 167 samples: no padded last block

  // Every subsong in turn: subsong 0, then subsong 1.
  o.all = true;
  o.output = TempPath("all.wav");
  const Wav all = Render(o);
  o.all = false;
  o.subsong = 1;
  o.output = TempPath("second.wav");
  const Wav second = Render(o);
  ASSERT_EQ(all.samples.size(), one.samples.size() + second.samples.size());
  EXPECT_TRUE(std::equal(one.samples.begin(), one.samples.end(), all.samples.begin()));

  // A start position skips its samples without sound: 6 s at 11025 Hz.
  o.subsong = 0;
  o.startMs = 6000;
  o.output = TempPath("start.wav");
  const Wav started = Render(o);
  EXPECT_EQ(one.samples.size() - started.samples.size(), 6u * 11025);

  // The fade leaves everything before its last 2 seconds alone and ends in silence.
  o.startMs = 0;
  o.fadeSeconds = 2;
  o.output = TempPath("fade.wav");
  const Wav faded = Render(o);
  ASSERT_EQ(faded.samples.size(), one.samples.size());
  const size_t fadeAt = one.samples.size() - 2 * 11025;
  EXPECT_TRUE(std::equal(one.samples.begin(), one.samples.begin() + fadeAt, faded.samples.begin()));
  bool quieter = true, changed = false;
  for (size_t i = fadeAt; i < one.samples.size(); ++i) {
    quieter &= std::abs(faded.samples[i]) <= std::abs(one.samples[i]);
    changed |= faded.samples[i] != one.samples[i];
  }
  EXPECT_TRUE(quieter);
  EXPECT_TRUE(changed);
}

TEST(Render, ASongThatNeverEndsStopsAtTheScanCap) {
  // Speed 128 at 255 Hz never reports its end: 42000 ticks of 31 samples at 8000 Hz, cut inside the
  // last block (19 ticks).
  SongFixture f(4, 255);
  f.Instrument(kFixtureInstrument);
  f.Pattern({0x0130, 0x0230, 0xFFFF});
  f.Track(0, 0, 128, 0, {0, 0xFFFF, 0});
  const std::vector<uint8_t> bytes = f.Build();
  PlaybackOptions o;
  o.file = TempPath("endless.d00");
  FILE* file = std::fopen(o.file.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  o.loops = 1;
  o.rate = "8000";
  ::testing::internal::CaptureStderr();
  const Wav w = Render(o);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("does not report its end"), std::string::npos) << err;
  EXPECT_TRUE(w.wellFormed);
  EXPECT_EQ(w.samples.size(), static_cast<size_t>(kScanCap) * 31);
}

// A song that never reports its end within the scan (as the cap test above), at tickRate Hz.
std::string EndlessSong(int tickRate, const std::string& name) {
  const std::string path = TempPath(name);
  WriteFile(path, pellidor::testing::EndlessSong(tickRate).Build());
  return path;
}

TEST(Render, ANeverEndingSongIsBoundedByMaxLengthAndAStartInsideItsCutRendersTheRest) {
  // At 1 tick a second the cap is 42000 s per pass; --max-length cuts it first.
  struct Case {
    int maxMinutes, loops;
    int32_t startMs;
    size_t samples;  // at 8000 Hz
    bool byMaximum;
  } cases[] = {
      {1, 1, 0, 60u * 8000, true},
      {1, 10, 30000, 30u * 8000, true},
  };
  PlaybackOptions o;
  o.file = EndlessSong(1, "slow_endless.d00");
  o.rate = "8000";
  for (const Case& c : cases) {
    o.maxMinutes = c.maxMinutes;
    o.loops = c.loops;
    o.startMs = c.startMs;
    ::testing::internal::CaptureStderr();
    const Wav w = Render(o);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(w.wellFormed);
    EXPECT_EQ(w.samples.size(), c.samples) << c.maxMinutes << " " << c.startMs;
    EXPECT_EQ(err.find("(--max-length)") != std::string::npos, c.byMaximum) << err;
  }
  // The cap of 42000 ticks comes first at 70 Hz: at 8000 Hz 42000 x 114 samples, 9:58.5. A start at
  // 598 s lands on sample 4784000 and renders the last 4000.
  o.file = EndlessSong(70, "endless70.d00");
  o.maxMinutes = 30;
  o.loops = 1;
  o.startMs = 598000;
  ::testing::internal::CaptureStderr();
  const Wav tail = Render(o);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(tail.samples.size(), 4000u) << err;
  EXPECT_NE(err.find("stopping after 9:58.5"), std::string::npos) << err;
  EXPECT_EQ(err.find("(--max-length)"), std::string::npos) << err;
}

TEST(Render, AStartPastTheEndOfANeverEndingSongIsRefusedNotACrash) {
  // The cut of a never-ending song is 42000 ticks at one pass; a start past it once underflowed a size.
  const std::string song = SharedSong("v2_speeds.d00");
  SKIP_WITHOUT(song);
  for (int32_t start : {600000, 700000, 0x7FFFFFFF}) {
    PlaybackOptions o;
    o.file = song;
    o.loops = 1;
    o.startMs = start;
    ::testing::internal::CaptureStderr();
    Render(o, ExitUsage);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("is at or past the end of subsong 0 (10:00.0)"), std::string::npos) << err;
  }
}

TEST(Render, ExitCodes) {
  const std::string song = SharedSong("v4_notes.d00");
  SKIP_WITHOUT(song);
  const std::string text = TempPath("not_a_song.d00");
  if (FILE* f = std::fopen(text.c_str(), "wb")) {
    std::fputs("hello, this is not a song", f);
    std::fclose(f);
  }
  struct Case {
    std::string file, rate, output;
    int subsong, exit;
  } cases[] = {
      {TempPath("missing.d00"), "44100", "", 0, ExitUnreadable},
      {text, "44100", "", 0, ExitInvalid},
      {song, "7999", "", 0, ExitUsage},
      {song, "192001", "", 0, ExitUsage},
      {song, "44.1k", "", 0, ExitUsage},
      {song, "44100", "", 1, ExitUsage},
      {song, "44100", "/nonexistent-folder/x.wav", 0, ExitUnreadable},
  };
  for (const Case& c : cases) {
    PlaybackOptions o;
    o.file = c.file;
    o.rate = c.rate;
    o.subsong = c.subsong;
    o.output = c.output.empty() ? TempPath("exit.wav") : c.output;
    o.quiet = true;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(RunRender(o), c.exit) << c.file << " " << c.rate << " " << c.output;
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;  // one line
  }
}

}  // namespace
