// The render loop on the deterministic host: block sizes, passes, the end of the song, room, seeks
// and pauses, all driven pass by pass without a thread.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/scan.h"
#include "test_host.h"

using namespace pellidor;
using namespace pellidor::testing;

namespace {

TEST(BlockSize, ShortestWholeNumberOfTicksOverFiveHundredSeventySix) {
  struct Case {
    int32_t rate, tickRate;
    BlockSize expected;
  } cases[] = {
      {44100, 70, {630, 1, 630}}, {44100, 100, {441, 2, 882}}, {22050, 70, {315, 2, 630}},
      {11025, 70, {157, 4, 628}}, {8000, 50, {160, 4, 640}},   {9600, 50, {192, 4, 768}},
      {48000, 18, {2666, 1, 2666}}, {255, 255, {1, 577, 577}},
  };
  for (const Case& c : cases) {
    BlockSize s;
    ASSERT_TRUE(ComputeBlockSize(c.rate, c.tickRate, &s)) << c.rate << "/" << c.tickRate;
    EXPECT_EQ(s.samplesPerTick, c.expected.samplesPerTick) << c.rate << "/" << c.tickRate;
    EXPECT_EQ(s.ticksPerBlock, c.expected.ticksPerBlock) << c.rate << "/" << c.tickRate;
    EXPECT_EQ(s.blockSamples, c.expected.blockSamples) << c.rate << "/" << c.tickRate;
  }
  // No samples per tick: no block size.
  for (auto [rate, tickRate] : {std::pair{44100, 0}, {69, 70}, {0, 70}, {-44100, 70}}) {
    BlockSize s{1, 1, 1};
    EXPECT_FALSE(ComputeBlockSize(rate, tickRate, &s)) << rate << "/" << tickRate;
    EXPECT_EQ(s.blockSamples, 0);
  }
}

// A caller-driven Player on the test host.
struct Driven {
  TestHost host;
  Player player{&host.calls};
  explicit Driven(int loops = 2) {
    InstallDefaultHooksOnce();
    player.callerDriven = true;
    player.settings.SetLoopCount(loops);
  }
  int Play(const SongFixture& f, const char* name = "loop.d00") {
    return player.Play(WriteSongFile(name, f.Build()).c_str());
  }
  // Runs passes until one gives `until` (at most limit passes); returns how many ran.
  int RunUntil(PassResult until, int limit = 100000) {
    for (int n = 1; n <= limit; ++n)
      if (RunPass(&player) == until) return n;
    return -1;
  }
  int64_t Ticks() const { return player.playback.ticks; }
};

TEST(RenderLoop, OneTickPerBlockAtSeventyHertz) {
  Driven d;
  ASSERT_EQ(d.Play(LoopingSong(70)), PlayStarted);
  EXPECT_EQ(d.host.log.front(), "Open 44100 1 16");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(RunPass(&d.player), PassContinue);
  EXPECT_EQ(d.host.writes, (std::vector<int>{1260, 1260, 1260}));
  EXPECT_EQ(d.host.visTimes, (std::vector<int>{0, 0, 14, 14, 28, 28}));  // SA and VSA, written time
  EXPECT_EQ(d.Ticks(), 3);
  EXPECT_FLOAT_EQ(d.player.positionMs.load(), 42.0f);
  EXPECT_TRUE(std::any_of(d.host.samples.begin(), d.host.samples.end(), [](int16_t s) { return s != 0; }));
}

TEST(RenderLoop, LastEndReportSilencesTheRestOfItsBlock) {
  // 100 Hz: two ticks of 441 samples per block; the ends come on ticks 9 and 17, each the first tick
  // of a block.
  for (int loops : {1, 2}) {
    Driven d(loops);
    ASSERT_EQ(d.Play(LoopingSong(100)), PlayStarted);
    d.host.stillPlaying = 1;
    const int blocks = d.RunUntil(PassDraining) - 1;
    const int endTick = loops == 1 ? 9 : 17;
    EXPECT_EQ(d.Ticks(), endTick) << loops;
    ASSERT_EQ(blocks, (endTick + 1) / 2) << loops;
    ASSERT_EQ(d.host.samples.size(), static_cast<size_t>(blocks) * 882) << loops;
    ASSERT_EQ(d.host.writes.back(), 882 * 2);
    const auto secondHalf = d.host.samples.end() - 441;
    EXPECT_TRUE(std::all_of(secondHalf, d.host.samples.end(), [](int16_t s) { return s == 0; })) << loops;
    EXPECT_TRUE(std::any_of(secondHalf - 441, secondHalf, [](int16_t s) { return s != 0; })) << loops;

    // Draining: no more ticks or writes until the output is empty; then one end notice.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(RunPass(&d.player), PassDraining);
    EXPECT_EQ(d.Ticks(), endTick);
    EXPECT_EQ(d.host.ends, 0);
    d.host.stillPlaying = 0;
    EXPECT_EQ(RunPass(&d.player), PassEnded);
    EXPECT_EQ(RunPass(&d.player), PassEnded);
    EXPECT_EQ(d.host.ends, 1);
    EXPECT_EQ(d.host.samples.size(), static_cast<size_t>(blocks) * 882);
  }
}

TEST(RenderLoop, TheEndTestReadsTheLoopCountInForceNow) {
  // The ends come on ticks 9, 17, 25, 33; the count changes (as the Configuration dialog does) after
  // `at` ticks of a running playback.
  const struct {
    int32_t atPlay, at, changeTo;
    int64_t endTick;
  } cases[] = {
      {2, 0, 2, 17}, {10, 10, 2, 17}, {1, 4, 3, 25}, {10, 20, 1, 25},
  };
  for (const auto& c : cases) {
    Driven d(c.atPlay);
    ASSERT_EQ(d.Play(LoopingSong(70)), PlayStarted);
    d.host.stillPlaying = 1;
    while (d.Ticks() < c.at) ASSERT_EQ(RunPass(&d.player), PassContinue);
    d.player.settings.SetLoopCount(c.changeTo);
    d.RunUntil(PassDraining);
    EXPECT_EQ(d.Ticks(), c.endTick) << c.atPlay << " then " << c.changeTo << " after " << c.at;
    EXPECT_EQ(d.player.GetLength(), 0);  // the length stays as Play computed it: 0 s × atPlay
  }
}

TEST(RenderLoop, WaitsForRoomForAWholeBlockDoubledWithAnActiveDsp) {
  struct Case {
    bool dsp, doubles;
    int needed, written;
  } cases[] = {{false, false, 1260, 1260}, {true, false, 2520, 1260}, {true, true, 2520, 2520}};
  for (const Case& c : cases) {
    Driven d;
    ASSERT_EQ(d.Play(LoopingSong(70)), PlayStarted);
    d.host.dspActive = c.dsp;
    d.host.dspDoubles = c.doubles;
    d.host.room = c.needed - 1;
    EXPECT_EQ(RunPass(&d.player), PassWaitRoom);
    EXPECT_TRUE(d.host.writes.empty());
    EXPECT_EQ(d.Ticks(), 0);
    d.host.room = c.needed;
    EXPECT_EQ(RunPass(&d.player), PassContinue);
    EXPECT_EQ(d.host.writes, (std::vector<int>{c.written})) << c.dsp << c.doubles;
  }
}

TEST(RenderLoop, SeeksReplaySilentlyForwardsAndFromTheStartBackwards) {
  Driven d;
  ASSERT_EQ(d.Play(LoopingSong(70, 200)), PlayStarted);
  d.RunUntil(PassContinue);  // one block: tick 1

  // Forwards from 14.3 ms to 100 ms: ticks 2..7 (7 × 1000 / 70 = 100), one flush at the end.
  d.player.SetSeekTarget(100);
  EXPECT_EQ(RunPass(&d.player), PassContinue);
  EXPECT_EQ(d.host.flushes, (std::vector<int>{100}));
  EXPECT_EQ(d.player.seekTarget.load(), -1);
  EXPECT_EQ(d.Ticks(), 8);  // seven skipped, then the pass's block
  EXPECT_EQ(d.host.writes.size(), 2u);

  // Backwards: the subsong restarts and replays from 0.
  d.host.flushes.clear();
  d.player.SetSeekTarget(30);
  EXPECT_EQ(RunPass(&d.player), PassContinue);
  EXPECT_EQ(d.host.flushes, (std::vector<int>{42}));
  EXPECT_EQ(d.Ticks(), 4);

  // A target just behind the position (57 ms at 57.14) restarts as well.
  d.host.flushes.clear();
  d.player.SetSeekTarget(57);
  EXPECT_EQ(RunPass(&d.player), PassContinue);
  EXPECT_EQ(d.host.flushes, (std::vector<int>{57}));
  EXPECT_EQ(d.Ticks(), 5);
}

TEST(RenderLoop, SeekPastTheLastPassDrainsAndASeekAfterTheEndPlaysAgain) {
  Driven d(2);
  ASSERT_EQ(d.Play(LoopingSong(70)), PlayStarted);
  d.host.stillPlaying = 1;
  d.player.SetSeekTarget(600000);
  EXPECT_EQ(RunPass(&d.player), PassDraining);
  EXPECT_EQ(d.Ticks(), 17);  // the second end report ends the seek
  EXPECT_TRUE(d.host.writes.empty());

  // While draining, a seek clears the end and plays from its target.
  d.player.SetSeekTarget(0);
  EXPECT_EQ(RunPass(&d.player), PassContinue);
  EXPECT_EQ(d.Ticks(), 1);
  EXPECT_EQ(d.host.writes.size(), 1u);

  d.host.stillPlaying = 0;
  d.player.SetSeekTarget(600000);
  EXPECT_EQ(RunPass(&d.player), PassEnded);
  EXPECT_EQ(d.host.ends, 1);
}

TEST(RenderLoop, ASongThatNeverEndsStopsAfterTheScanCapTimesTheLoopCount) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "a single thread rendering 126000 ticks; the seeks into the cut below run here";
#endif
  // 255 Hz at 8000 Hz: 31 samples per tick, 19 ticks per block, so the cut falls inside a block.
  for (int loops : {1, 2}) {
    Driven d(loops);
    d.player.settings.sampleRate = 8000;
    ASSERT_EQ(d.Play(EndlessSong(255)), PlayStarted);
    d.host.stillPlaying = 1;
    const int64_t limit = int64_t{kScanCap} * loops;
    ASSERT_GT(d.RunUntil(PassDraining, static_cast<int>(limit)), 0) << loops;
    EXPECT_EQ(d.Ticks(), limit);
    EXPECT_EQ(d.host.samples.size(), static_cast<size_t>(limit * 31));
    EXPECT_EQ(d.host.writes.back(), static_cast<int>(limit % 19) * 31 * 2);
    d.host.stillPlaying = 0;
    EXPECT_EQ(RunPass(&d.player), PassEnded);
    EXPECT_EQ(d.host.ends, 1);
  }
}

TEST(RenderLoop, SeeksIntoAndPastTheCutOfASongThatNeverEnds) {
  // 255 Hz at 8000 Hz, one pass: the cut after tick 42000, at 164705 ms.
  Driven d(1);
  d.player.settings.sampleRate = 8000;
  ASSERT_EQ(d.Play(EndlessSong(255)), PlayStarted);
  d.host.stillPlaying = 1;
  d.player.SetSeekTarget(INT32_MAX);
  EXPECT_EQ(RunPass(&d.player), PassDraining);
  EXPECT_EQ(d.Ticks(), kScanCap);
  EXPECT_EQ(d.host.flushes, (std::vector<int>{164705}));
  EXPECT_TRUE(d.host.writes.empty());

  // 164000 ms is tick 41820: the rest of the pass is 180 ticks.
  d.player.SetSeekTarget(164000);
  ASSERT_GT(d.RunUntil(PassDraining, 100), 0);
  EXPECT_EQ(d.Ticks(), kScanCap);
  EXPECT_EQ(d.host.samples.size(), 180u * 31);
  d.host.stillPlaying = 0;
  EXPECT_EQ(RunPass(&d.player), PassEnded);
  EXPECT_EQ(d.host.ends, 1);
}

// A playback opened without the scan finds the cut itself, at the same tick, with the same samples.
TEST(RenderLoop, AnUnscannedPlaybackEndsWhereTheScannedOneDoes) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "renders 84000 ticks four times";
#endif
  InstallDefaultHooksOnce();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  for (const Case& c : {Case{"never ends", EndlessSong(255).Build()}, Case{"ends", LoopingSong(70, 50).Build()}}) {
    for (int loops : {1, 2}) {
      int64_t ticks[2], samples[2];
      for (int scanned = 0; scanned < 2; ++scanned) {
        Song song{};
        ASSERT_EQ(LoadSong(CreateImageFromMemory(c.bytes.data(), static_cast<int32_t>(c.bytes.size())), &song, "x.d00"),
                  0);
        SongHeader header;
        const int32_t scan =
            scanned ? ScanImageTicks(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), nullptr, &header, 0) : -1;
        Playback pb{};
        ASSERT_EQ(OpenPlayback(&pb, &song, 8000, 0, loops, scan), PlaybackOk);
        samples[scanned] = 0;
        while (!pb.endReached) {
          RenderBlock(&pb);
          samples[scanned] += pb.blockFill;
        }
        ticks[scanned] = pb.ticks;
        ClosePlaybackResources(&pb);
        ReleaseSong(&song);
      }
      EXPECT_EQ(ticks[0], ticks[1]) << c.what << ", " << loops << " loops";
      EXPECT_EQ(samples[0], samples[1]) << c.what << ", " << loops << " loops";
    }
  }
}

TEST(RenderLoop, ASeekEndsBetweenTwoTicksWhenThePlaybackStops) {
  static Playback pb;
  static std::atomic<bool> running;
  Song song{};
  const auto bytes = EndlessSong(70).Build();
  InstallDefaultHooksOnce();
  ASSERT_EQ(LoadSong(CreateImageFromMemory(bytes.data(), static_cast<int32_t>(bytes.size())), &song, "x.d00"), 0);
  ASSERT_EQ(OpenPlayback(&pb, &song, 44100, 0, 2, kScanCap), PlaybackOk);
  // The writes of the tenth tick clear the flag, as a Stop on the host's thread would.
  pb.sink.write = [](void*, int, uint8_t) {
    if (pb.ticks == 9) running.store(false);
  };
  running.store(true);
  EXPECT_FALSE(SeekPlayback(&pb, INT32_MAX, &running));
  EXPECT_EQ(pb.ticks, 10);
  running.store(true);
  EXPECT_TRUE(SeekPlayback(&pb, 1000, &running));  // backwards: from the start to tick 70
  EXPECT_EQ(pb.ticks, 70);
  ClosePlaybackResources(&pb);
  ReleaseSong(&song);
}

TEST(RenderLoop, PauseFlushesOnceAndHoldsThePosition) {
  Driven d;
  ASSERT_EQ(d.Play(LoopingSong(70, 50)), PlayStarted);
  d.RunUntil(PassContinue);
  d.RunUntil(PassContinue);
  d.host.outputTime = 9;
  EXPECT_EQ(d.player.SetPaused(true), 0);
  EXPECT_TRUE(d.player.IsPaused());
  EXPECT_EQ(RunPass(&d.player), PassPaused);
  d.player.SetSeekTarget(500);  // waits for the end of the pause
  for (int i = 0; i < 4; ++i) EXPECT_EQ(RunPass(&d.player), PassPaused);
  EXPECT_EQ(d.host.flushes, (std::vector<int>{9}));  // what had not been heard is dropped
  EXPECT_EQ(d.Ticks(), 2);
  EXPECT_FLOAT_EQ(d.player.positionMs.load(), 28.0f);
  EXPECT_EQ(d.host.writes.size(), 2u);

  d.player.SetPaused(false);
  EXPECT_FALSE(d.player.IsPaused());
  EXPECT_EQ(RunPass(&d.player), PassContinue);
  EXPECT_EQ(d.player.seekTarget.load(), -1);
  EXPECT_EQ(d.Ticks(), 36);  // 35 skipped up to 500 ms, then one block
  EXPECT_EQ(d.host.Count("Pause 1"), 1);
  EXPECT_EQ(d.host.Count("Pause 0"), 1);
  EXPECT_EQ(d.host.writes.size(), 3u);
}

TEST(RenderLoop, NoSamplesPerTickEndsAtOnce) {
  // Tick rate 0: nothing can be rendered; the host is told the song has ended.
  Driven d;
  ASSERT_EQ(d.Play(LoopingSong(0)), PlayStarted);
  EXPECT_EQ(d.host.ends, 1);
  EXPECT_EQ(d.player.GetLength(), 0);
  EXPECT_EQ(RunPass(&d.player), PassEnded);
  EXPECT_EQ(d.host.ends, 1);
  EXPECT_TRUE(d.host.writes.empty());
  d.player.Stop();
  EXPECT_EQ(d.host.Count("Close"), 1);
}

TEST(RenderLoop, FailedChipCreationEndsAtOnce) {
  // The block buffer is the playback's first allocation, the chip its next: let only the first succeed.
  static int allowed;
  static const MemoryHooks real = DefaultMemoryHooks();
  InstallDefaultHooksOnce();
  const MemoryHooks saved = CurrentMemoryHooks();
  Song song{};
  const auto bytes = LoopingSong(70).Build();
  ASSERT_EQ(LoadSong(CreateImageFromMemory(bytes.data(), static_cast<int32_t>(bytes.size())), &song, "x.d00"), 0);
  MemoryHooks failing = real;
  failing.allocate = [](int32_t size) { return allowed-- > 0 ? real.allocate(size) : nullptr; };
  for (int first : {0, 1}) {
    allowed = first;
    InstallMemoryHooks(failing);
    Playback pb{};
    const int32_t r = OpenPlayback(&pb, &song, 44100, 0, 2, 0);
    InstallMemoryHooks(saved);
    EXPECT_EQ(r, first ? PlaybackNoChip : PlaybackNoMemory);
    EXPECT_FALSE(pb.open);
    EXPECT_EQ(pb.block, nullptr);
    EXPECT_EQ(pb.chip, nullptr);
  }
  ReleaseSong(&song);
}

}  // namespace
