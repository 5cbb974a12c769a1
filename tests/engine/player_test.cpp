// The Player on the deterministic host: play results, subsongs, lengths, rates, stopping, threads, and
// no allocation inside the render loop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/thread.h"
#include "test_host.h"

using namespace pellidor;
using namespace pellidor::testing;

namespace {

// Drives a Player against a TestHost, which stands in for the output and records calls, samples
// and end notices for the tests to read. Fixture sets callerDriven, so the tests built on it
// advance playback themselves with RunPass on their own thread. The PlayerThread tests leave it
// unset: Play then starts a real thread, and Stop has to end it. A play opens the output and a
// stop closes it, and many checks are about how often and in which order that happens.
struct Fixture {
  TestHost host;
  // Declared after host because it takes a pointer into it; members are destroyed in reverse
  // order, so the host outlives the player.
  Player player{&host.calls};
  Fixture() {
    InstallDefaultHooksOnce();
    player.callerDriven = true;
  }
};

TEST(Player, PlayResults) {
  Fixture f;
  EXPECT_EQ(f.player.Play(TempPath("missing.d00").c_str()), PlayUnreadable);
  std::vector<uint8_t> shortFile = LoopingSong(70).Build();
  // Cuts a valid song down to 131 bytes, so the file can be read but is refused as a song, unlike
  // the missing file above.
  shortFile.resize(131);
  EXPECT_EQ(f.player.Play(WriteSongFile("short.d00", shortFile).c_str()), PlayInvalid);
  EXPECT_TRUE(f.host.log.empty());  // the output is not touched

  // With this latency the host refuses to open. The song itself is valid, so the checks below show
  // that a failed start leaves no length, no playing flag and no Close for an output that never
  // opened.
  f.host.latency = -1;
  EXPECT_EQ(f.player.Play(WriteSongFile("loop.d00", LoopingSong(70).Build()).c_str()), PlayOutputRefused);
  EXPECT_EQ(f.player.GetLength(), 0);
  EXPECT_FALSE(f.player.playing.load());
  EXPECT_EQ(f.host.Count("Close"), 0);
}

TEST(Player, PlayAnnouncesTheStreamAndStopClosesIt) {
  Fixture f;
  ASSERT_EQ(f.player.Play(WriteSongFile("loop.d00", LoopingSong(70).Build()).c_str()), PlayStarted);
  // The whole log is compared, so an additional call or a changed order fails as well as a missing
  // one.
  EXPECT_EQ(f.host.log, (std::vector<std::string>{"Open 44100 1 16", "SetInfo 706 44 1 1", "SAVSAInit 500 44100",
                                                  "VSASetInfo 44100 1", "Volume -666"}));
  f.player.SetVolume(200);
  f.player.SetPan(-20);
  f.host.outputTime = 1234;
  EXPECT_EQ(f.player.GetOutputTime(), 1234);
  f.player.Stop();
  f.player.Stop();  // the second does nothing
  EXPECT_EQ(f.host.log, (std::vector<std::string>{"Open 44100 1 16", "SetInfo 706 44 1 1", "SAVSAInit 500 44100",
                                                  "VSASetInfo 44100 1", "Volume -666", "Volume 200", "Pan -20",
                                                  "Close", "SAVSADeInit"}));
  EXPECT_EQ(f.player.song.songImage, nullptr);
  EXPECT_EQ(f.player.GetLength(), 0);
  EXPECT_EQ(f.host.ends, 0);  // a stop posts no end notice
}

TEST(Player, LengthIsTheScannedSecondsTimesTheLoopCount) {
  // 400 notes of four ticks: the first end report on tick 1601, 1600 ticks = 22 s at 70 Hz.
  for (int loops : {1, 2, 10}) {
    Fixture f;
    f.player.settings.SetLoopCount(loops);
    ASSERT_EQ(f.player.Play(WriteSongFile("long.d00", LoopingSong(70, 400).Build()).c_str()), PlayStarted);
    // The seconds are cut to a whole number before they are multiplied: 1600 / 70 = 22.86 becomes
    // 22, and two loops give 44000 ms, not 45714.
    EXPECT_EQ(f.player.GetLength(), 22 * loops * 1000);
  }
}

TEST(Player, SubsongsKeptAndNot) {
  // Subsong k has 2 + 10k notes, so its length tells which one plays.
  SongFixture song(4, 10);
  song.Instrument(kFixtureInstrument);
  for (int s = 0; s < 3; ++s) {
    std::vector<uint16_t> pattern(static_cast<size_t>(2 + 10 * s), 0x0130);
    pattern.push_back(0xFFFF);
    song.Track(s, 0, 64, 0, {static_cast<uint16_t>(song.Pattern(pattern)), 0xFFFF, 0});
  }
  const std::string path = WriteSongFile("subsongs.d00", song.Build());
  // Subsong 2 has 22 notes of four ticks, 88 ticks or 8.8 s, cut to 8 s and doubled to 16000 ms.
  // Subsong 0 lasts 0.8 s and so reports 0. The last three rows fall back to subsong 0: one isn't
  // kept, and 3 and -1 don't exist.
  struct Case {
    int current;
    bool keep;
    int plays;
    int lengthMs;  // (8 + 40k) ticks at 10 Hz, whole seconds, two passes
  } cases[] = {{2, true, 2, 16000}, {1, true, 1, 8000}, {2, false, 0, 0}, {3, true, 0, 0}, {-1, true, 0, 0}};
  for (const Case& c : cases) {
    Fixture f;
    f.player.currentSubsong = c.current;
    f.player.keepSubsong = c.keep;
    ASSERT_EQ(f.player.Play(path.c_str()), PlayStarted);
    EXPECT_EQ(f.player.currentSubsong, c.plays) << c.current << c.keep;
    EXPECT_EQ(f.player.playback.subsong, c.plays) << c.current << c.keep;
    EXPECT_EQ(f.player.GetLength(), c.lengthMs) << c.current << c.keep;
    // Play uses the flag up, so a request to keep the subsong holds for one play only.
    EXPECT_FALSE(f.player.keepSubsong);
    f.player.Stop();
    EXPECT_EQ(f.player.currentSubsong, c.plays);  // survives Stop
  }
}

// The limits themselves are accepted: 8000 and 192000 play as set, while 7999 and 192001 fall back
// to 44100.
TEST(Player, SampleRatesTheChipCannotRenderPlayAtTheDefault) {
  struct Case {
    int32_t setting, plays;
  } cases[] = {{0, 44100}, {-22050, 44100}, {192001, 44100}, {7999, 44100}, {8000, 8000}, {192000, 192000},
               {48000, 48000}};
  for (const Case& c : cases) {
    Fixture f;
    f.player.settings.sampleRate = c.setting;
    ASSERT_EQ(f.player.Play(WriteSongFile("loop.d00", LoopingSong(70).Build()).c_str()), PlayStarted);
    EXPECT_EQ(f.host.openRate, c.plays) << c.setting;
    EXPECT_EQ(f.player.settings.sampleRate, c.setting);  // the setting itself is kept
    // One pass shows that playback also runs at the chosen rate, not just that the output was
    // opened with it.
    EXPECT_EQ(RunPass(&f.player), PassContinue) << c.setting;
  }
}

TEST(Player, PlayWhilePlayingStopsFirstAndStartsUnpaused) {
  Fixture f;
  const std::string path = WriteSongFile("loop.d00", LoopingSong(70).Build());
  ASSERT_EQ(f.player.Play(path.c_str()), PlayStarted);
  RunPass(&f.player);
  f.player.SetPaused(true);
  // Drops the calls of the first play, so index 0 below is the first call the second Play makes.
  f.host.log.clear();
  ASSERT_EQ(f.player.Play(path.c_str()), PlayStarted);
  EXPECT_EQ(f.host.log[0], "Close");
  EXPECT_EQ(f.host.log[1], "SAVSADeInit");
  EXPECT_EQ(f.host.log[2], "Open 44100 1 16");
  EXPECT_FALSE(f.player.IsPaused());
  EXPECT_EQ(f.player.playback.ticks, 0);
  EXPECT_EQ(RunPass(&f.player), PassContinue);
}

TEST(Player, PauseWithNothingPlayingLeavesTheClosedOutputAlone) {
  // Covers a player that has never played and one that has been stopped; neither may pass a pause
  // on to the host.
  for (bool playedBefore : {false, true}) {
    Fixture f;
    if (playedBefore) {
      ASSERT_EQ(f.player.Play(WriteSongFile("loop.d00", LoopingSong(70).Build()).c_str()), PlayStarted);
      f.player.Stop();
    }
    f.host.log.clear();
    EXPECT_EQ(f.player.SetPaused(true), 0);
    EXPECT_EQ(f.player.SetPaused(false), 0);
    EXPECT_TRUE(f.host.log.empty()) << playedBefore;
  }
}

// The two setters treat values outside their range differently. The loop count goes to the nearest
// limit, so 11 becomes 10 and -5 becomes 1. The priority goes to 0, so 3 does not become 2, nor -3
// become -2.
TEST(Settings, SettersClamp) {
  struct Case {
    int32_t in, loops, priority;
  } cases[] = {{0, 1, 0}, {-5, 1, 0}, {1, 1, 1}, {2, 2, 2}, {-2, 1, -2}, {3, 3, 0}, {10, 10, 0}, {11, 10, 0},
               {-3, 1, 0}};
  for (const Case& c : cases) {
    Settings s;
    s.SetLoopCount(c.in);
    s.SetThreadPriority(c.in);
    EXPECT_EQ(s.loopCount, c.loops) << c.in;
    EXPECT_EQ(s.threadPriority, c.priority) << c.in;
  }
  Settings defaults;
  EXPECT_EQ(defaults.sampleRate, 44100);
  EXPECT_EQ(defaults.channelMask, 1023);
  EXPECT_EQ(defaults.loopCount, 2);
  EXPECT_EQ(defaults.flags, kFileAssociateFlag);
}

// The threaded playback: the output is full, so the thread waits in its 50 ms steps until told.
TEST(PlayerThread, StopEndsAPausedOrWaitingThreadAndStopTwiceIsHarmless) {
  for (int priority : {-2, 0, 2}) {
    for (bool pause : {false, true}) {
      TestHost host;
      Player player{&host.calls};
      InstallDefaultHooksOnce();
      player.settings.SetThreadPriority(priority);
      // Set before Play, because the thread starts there and would otherwise find room and begin
      // to write.
      host.room = 0;
      ASSERT_EQ(player.Play(WriteSongFile("loop.d00", LoopingSong(70).Build()).c_str()), PlayStarted);
      ASSERT_NE(player.threadHandle, nullptr);
      if (pause) {
        player.SetPaused(true);
        // Wait until the thread is inside its pause (its Flush at the output time).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (host.Count("Flush") == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        // The wait above ends after 10 seconds at the latest, so a thread that never pauses fails
        // here instead of hanging the test.
        ASSERT_EQ(host.Count("Flush"), 1);
      }
      player.Stop();  // returns only once the thread has ended
      EXPECT_EQ(player.threadHandle, nullptr);
      EXPECT_FALSE(player.playback.open);
      EXPECT_EQ(host.Count("Close"), 1);
      player.Stop();
      EXPECT_EQ(host.Count("Close"), 1);
      EXPECT_EQ(host.ends, 0);
    }
  }
}

TEST(PlayerThread, ASongEndsByItselfWithOneNotice) {
  TestHost host;
  Player player{&host.calls};
  InstallDefaultHooksOnce();
  player.settings.SetLoopCount(1);
  ASSERT_EQ(player.Play(WriteSongFile("loop.d00", LoopingSong(70).Build()).c_str()), PlayStarted);
  // The thread leaves its loop after the end notice; Stop joins it.
  JoinThread(player.threadHandle);
  // The thread has been joined already; clearing the handle keeps Stop from joining it again.
  player.threadHandle = nullptr;
  EXPECT_EQ(host.ends, 1);
  // One tick at 70 Hz is 44100 / 70 = 630 samples, so nine ticks give 5670. The tick that reports
  // the end is rendered too.
  EXPECT_EQ(host.samples.size(), 9u * 630);  // the end report comes on tick 9
  EXPECT_TRUE(player.playing.load());         // until the host stops
  player.Stop();
  EXPECT_EQ(host.Count("Close"), 1);
}

TEST(RenderLoop, AllocatesNothingAfterItsStart) {
  // Static, because the counting hook below is a lambda without captures and can reach only
  // variables of static storage.
  static std::atomic<int> allocations{0};
  static const MemoryHooks real = DefaultMemoryHooks();
  InstallDefaultHooksOnce();
  const MemoryHooks saved = CurrentMemoryHooks();
  // Starts as a copy of the real hooks, so only allocate is replaced and the others keep working
  // on the same memory.
  MemoryHooks counting = real;
  counting.allocate = [](int32_t size) {
    ++allocations;
    return real.allocate(size);
  };
  InstallMemoryHooks(counting);
  {
    Fixture f;
    ASSERT_EQ(f.player.Play(WriteSongFile("loop.d00", LoopingSong(70, 20).Build()).c_str()), PlayStarted);
    const int atStart = allocations.load();
    // Proves that the counting hook is in use; otherwise the comparison below could hold with both
    // counts at zero.
    EXPECT_GT(atStart, 0);
    for (int i = 0; i < 200; ++i) RunPass(&f.player);
    // Seeks and pauses are mixed in between the plain passes, because they must not allocate
    // either.
    f.player.SetSeekTarget(100);
    RunPass(&f.player);
    f.player.SetSeekTarget(5000);
    RunPass(&f.player);
    f.player.SetPaused(true);
    RunPass(&f.player);
    RunPass(&f.player);
    f.player.SetPaused(false);
    for (int i = 0; i < 200; ++i) RunPass(&f.player);
    // Compared before Stop, so the rule covers what runs between the start and the stop, not the
    // clean-up.
    EXPECT_EQ(allocations.load(), atStart);
    f.player.Stop();
  }
  // Restored only after the inner scope has destroyed the player, so everything it allocated is
  // released under the hooks it was allocated with.
  InstallMemoryHooks(saved);
}

}  // namespace
