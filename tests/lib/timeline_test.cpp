// The library's timeline: a seek to any sample gives exactly what the continuous render gives from
// it, and a subsong's length is the samples its render gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "pellidor/pellidor.h"
#include "slow_build.h"
#include "song_fixture.h"

using namespace pellidor::testing;

namespace {

// In slow builds (kSlowBuild) the tables take short songs.

struct Song {
  const char* path;  // under ../shared
  int loops;
};

std::string Shared(const char* path) { return std::string(PELLIDOR_SHARED_DIR) + "/" + path; }

bool Exists(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

std::vector<int16_t> RenderAll(pellidor_song* s) {
  std::vector<int16_t> out, buffer(4096);
  for (int32_t n; (n = pellidor_render(s, buffer.data(), 4096)) > 0;) out.insert(out.end(), buffer.begin(), buffer.begin() + n);
  return out;
}

// Up to count samples from the position on (fewer at the end).
std::vector<int16_t> Render(pellidor_song* s, int64_t count) {
  std::vector<int16_t> out(static_cast<size_t>(count));
  int64_t done = 0;
  while (done < count) {
    const int32_t n = pellidor_render(s, out.data() + done, static_cast<int32_t>(std::min<int64_t>(count - done, 1000)));
    if (n <= 0) break;
    done += n;
  }
  out.resize(static_cast<size_t>(done));
  return out;
}

pellidor_song* Open(const Song& song, int32_t rate) {
  pellidor_song* s = nullptr;
  if (pellidor_open_file(Shared(song.path).c_str(), rate, &s) != PELLIDOR_OK) return nullptr;
  pellidor_set_loop_count(s, song.loops);
  return s;
}

// A v4 and a v2 corpus song, and a D01 song with its samples (two passes of 37 ticks).
const Song kSongs[] = {{"corpus/d_runnin.d00", 2}, {"corpus/d_runnin_v2.d00", 2}, {"songs/d01_samples.d01", 3}};

// How a seek is reached: on a freshly opened song, after reading a little before the target (a
// forward seek), after reading past it (a backward one), in bounded steps, or once the seeks are
// prepared (on a song rendered a little meanwhile).
enum Approach { Fresh, Forward, Backward, Stepped, Prepared };

TEST(Timeline, SeeksLandOnTheContinuousRender) {
  for (const Song& song : kSongs) {
    if (kSlowBuild && song.loops != 3) continue;  // the D01 song alone
    if (!Exists(Shared(song.path))) GTEST_SKIP() << "no " << song.path;
    for (const int32_t rate : {44100, 48000}) {
      pellidor_song* s = Open(song, rate);
      ASSERT_NE(s, nullptr) << song.path;
      const std::vector<int16_t> all = RenderAll(s);
      const int64_t length = static_cast<int64_t>(all.size());
      ASSERT_EQ(pellidor_subsong_length_frames(s, 0), length) << song.path << " " << rate;
      pellidor_set_loop_count(s, 1);
      const int64_t pass = pellidor_subsong_length_frames(s, 0);
      pellidor_close(s);
      const int64_t perTick = rate / pellidor_tick_rate(s = Open(song, rate));
      pellidor_close(s);
      const int64_t targets[] = {0,           perTick / 2,  perTick,        perTick * 7,   perTick * 7 + 1,
                                 perTick * 40, length / 2,   pass - perTick - 3, pass - 1,  pass,
                                 pass + 5,     length - 1,   length};
      for (const Approach approach : {Fresh, Forward, Backward, Stepped, Prepared}) {
        s = Open(song, rate);
        if (approach == Prepared) {
          int64_t at = 0;
          for (int r = 0; r == 0; at += 999) {
            r = pellidor_prepare_seeks(s, rate * 7);
            ASSERT_GE(r, 0);
            const std::vector<int16_t> got = Render(s, 999);  // what renders meanwhile is unchanged
            ASSERT_TRUE(std::equal(got.begin(), got.end(), all.begin() + at)) << song.path << " at " << at;
          }
        }
        for (const int64_t target : targets) {
          const std::string where = std::string(song.path) + " at " + std::to_string(rate) + " Hz, sample " +
                                    std::to_string(target) + ", approach " + std::to_string(approach);
          if (approach == Fresh) {
            // The first seek after opening renders its way there: a few far targets are enough.
            if (target > perTick * 40 && target != pass - 1 && target != length - 1) continue;
            pellidor_close(s);
            s = Open(song, rate);
          } else if (approach == Forward) {
            ASSERT_EQ(pellidor_seek_frame(s, std::max<int64_t>(0, target - 3 * perTick - 11)), PELLIDOR_OK);
            Render(s, 2 * perTick);
          } else if (approach == Backward) {
            ASSERT_EQ(pellidor_seek_frame(s, target + 5000), PELLIDOR_OK);
            Render(s, 700);
          }
          if (approach == Stepped) {
            ASSERT_EQ(pellidor_seek_frame_begin(s, target), PELLIDOR_OK);
            EXPECT_EQ(pellidor_position_frame(s), target) << where;
            int r, steps = 0;
            while ((r = pellidor_seek_continue(s, 4096)) == 0) ++steps;
            ASSERT_EQ(r, 1) << where;
          } else {
            ASSERT_EQ(pellidor_seek_frame(s, target), PELLIDOR_OK);
          }
          EXPECT_EQ(pellidor_position_frame(s), target) << where;
          const int64_t window = std::min<int64_t>(rate / 2, length - target);
          const std::vector<int16_t> got = Render(s, rate / 2);
          ASSERT_EQ(static_cast<int64_t>(got.size()), window) << where;
          EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin() + target)) << where;
        }
        pellidor_close(s);
      }
    }
  }
}

// What the chip keeps beside its state (the stems' filter history) is made anew before the target,
// also when the target lies on a snapshot's point: every block start over two points.
TEST(Timeline, StemsAfterASeekAreTheContinuousStems) {
  const Song song = kSongs[0];
  if (!Exists(Shared(song.path))) GTEST_SKIP() << "no " << song.path;
  pellidor_song *a = Open(song, 44100), *b = Open(song, 44100);
  const int32_t n = 80000, window = 700, block = 630;  // one tick a block at 70 Hz
  std::vector<std::vector<int16_t>> whole(PELLIDOR_VOICES, std::vector<int16_t>(n)), part = whole;
  int16_t* wholeVoices[PELLIDOR_VOICES];
  int16_t* partVoices[PELLIDOR_VOICES];
  for (int v = 0; v < PELLIDOR_VOICES; ++v) {
    wholeVoices[v] = whole[v].data();
    partVoices[v] = part[v].data();
  }
  std::vector<int16_t> mix(n);
  ASSERT_EQ(pellidor_render_voices(a, mix.data(), n, wholeVoices), n);
  ASSERT_EQ(pellidor_render_voices(b, mix.data(), n, partVoices), n);
  // Points lie 53 blocks (750 ms rounded up) apart here; slow builds take the blocks around one.
  const int32_t from = kSlowBuild ? 50 * block : 30 * block, to = kSlowBuild ? 57 * block : n - window;
  for (int32_t target = from; target <= to; target += block) {
    // From far away first, so that nothing the chip kept is near the target.
    ASSERT_EQ(pellidor_seek_frame(b, n - window), PELLIDOR_OK);
    ASSERT_EQ(pellidor_render_voices(b, mix.data(), window, partVoices), window);
    ASSERT_EQ(pellidor_seek_frame(b, target), PELLIDOR_OK);
    ASSERT_EQ(pellidor_render_voices(b, mix.data(), window, partVoices), window);
    for (int v = 0; v < PELLIDOR_VOICES; ++v)
      EXPECT_TRUE(std::equal(part[v].begin(), part[v].begin() + window, whole[v].begin() + target))
          << pellidor_voice_name(v) << " after a seek to " << target;
  }
  pellidor_close(a);
  pellidor_close(b);
}

TEST(Timeline, StepsBoundTheWorkAndRenderingFinishesAPendingSeek) {
  const Song song = kSongs[0];
  if (!Exists(Shared(song.path))) GTEST_SKIP() << "no " << song.path;
  pellidor_song* s = Open(song, 44100);
  const std::vector<int16_t> all = Render(s, 44100 * 12);
  const int64_t target = 44100 * 11 + 17;
  // From the start: 11 s of 1024-sample steps take hundreds of calls; back, from a snapshot, few.
  pellidor_close(s);
  s = Open(song, 44100);
  int steps = 0;
  ASSERT_EQ(pellidor_seek_frame_begin(s, target), PELLIDOR_OK);
  while (pellidor_seek_continue(s, 1024) == 0) ++steps;
  EXPECT_GT(steps, 300);
  EXPECT_EQ(Render(s, 100), std::vector<int16_t>(all.begin() + target, all.begin() + target + 100));
  ASSERT_EQ(pellidor_seek_frame_begin(s, target - 44100 * 5), PELLIDOR_OK);
  steps = 0;
  while (pellidor_seek_continue(s, 1024) == 0) ++steps;
  EXPECT_LT(steps, 60);
  // A render during a pending seek finishes it first.
  ASSERT_EQ(pellidor_seek_frame_begin(s, 1234), PELLIDOR_OK);
  EXPECT_EQ(pellidor_position_frame(s), 1234);
  EXPECT_EQ(Render(s, 100), std::vector<int16_t>(all.begin() + 1234, all.begin() + 1334));
  EXPECT_EQ(pellidor_seek_continue(s, 1024), 1);  // nothing pending
  EXPECT_EQ(pellidor_seek_continue(s, -1), -PELLIDOR_ERROR_ARGUMENT);
  EXPECT_EQ(pellidor_seek_frame_begin(s, -1), PELLIDOR_ERROR_ARGUMENT);
  EXPECT_EQ(pellidor_seek_frame_begin(nullptr, 0), PELLIDOR_ERROR_ARGUMENT);
  pellidor_close(s);
}

// Prepared, a seek anywhere takes a few steps from a snapshot, also into the passes a higher loop
// count adds; the preparation runs in bounded steps and then says it is done.
TEST(Timeline, PreparedSeeksStartFromASnapshot) {
  const Song song = kSongs[0];
  if (kSlowBuild) GTEST_SKIP() << "three passes of a long song: the table's D01 song covers this build";
  if (!Exists(Shared(song.path))) GTEST_SKIP() << "no " << song.path;
  pellidor_song* s = Open(Song{song.path, 3}, 44100);
  const std::vector<int16_t> all = RenderAll(s);
  pellidor_close(s);
  s = Open(Song{song.path, 1}, 44100);
  const int64_t pass = pellidor_subsong_length_frames(s, 0);
  auto stepsTo = [&](int64_t target) {
    int steps = 0;
    EXPECT_EQ(pellidor_seek_frame_begin(s, target), PELLIDOR_OK);
    while (pellidor_seek_continue(s, 1024) == 0) ++steps;
    EXPECT_EQ(Render(s, 300), std::vector<int16_t>(all.begin() + target, all.begin() + target + 300)) << target;
    return steps;
  };
  int calls = 1;
  while (pellidor_prepare_seeks(s, 44100) == 0) ++calls;
  EXPECT_GT(calls, 10);
  EXPECT_EQ(pellidor_prepare_seeks(s, 0), 1);
  EXPECT_LT(stepsTo(pass - 400), 60);
  pellidor_set_loop_count(s, 3);
  const int64_t length = static_cast<int64_t>(all.size());
  EXPECT_GT(stepsTo(length - 44100 * 20), 300);  // past the snapshots: rendered to, step by step
  EXPECT_EQ(pellidor_prepare_seeks(s, 1024), 0);    // the new passes are still to prepare
  while (pellidor_prepare_seeks(s, 1 << 20) == 0) {
  }
  EXPECT_LT(stepsTo(length - 1000), 60);
  EXPECT_LT(stepsTo(pass + 44100 * 61), 60);
  pellidor_set_loop_count(s, 2);  // fewer passes: nothing more to prepare
  EXPECT_EQ(pellidor_prepare_seeks(s, 0), 1);
  EXPECT_EQ(pellidor_prepare_seeks(s, -1), -PELLIDOR_ERROR_ARGUMENT);
  EXPECT_EQ(pellidor_prepare_seeks(nullptr, 0), -PELLIDOR_ERROR_ARGUMENT);
  pellidor_close(s);
}

TEST(Timeline, MillisecondsRoundToSamples) {
  const Song song = kSongs[0];
  if (!Exists(Shared(song.path))) GTEST_SKIP() << "no " << song.path;
  pellidor_song* s = Open(song, 44100);
  struct Case {
    int32_t ms;
    int64_t frame;
    int32_t back;  // pellidor_position_ms there
  } cases[] = {{0, 0, 0}, {1, 44, 1}, {-7, 0, 0}, {1001, 44144, 1001}, {12345, 544415, 12345}};
  for (const Case& c : cases) {
    ASSERT_EQ(pellidor_seek(s, c.ms), PELLIDOR_OK);
    EXPECT_EQ(pellidor_position_frame(s), c.frame) << c.ms;
    EXPECT_EQ(pellidor_position_ms(s), c.back) << c.ms;
    EXPECT_EQ(pellidor_frame_of_ms(s, c.ms), c.frame) << c.ms;
    EXPECT_EQ(pellidor_ms_of_frame(s, c.frame), c.back) << c.ms;
  }
  // Far beyond any song, and nothing for what is not positive or not a song.
  EXPECT_EQ(pellidor_frame_of_ms(s, int64_t{1} << 40), ((int64_t{1} << 40) * 44100 + 500) / 1000);
  EXPECT_GT(pellidor_frame_of_ms(s, INT64_MAX), 0);
  EXPECT_GT(pellidor_ms_of_frame(s, INT64_MAX), 0);
  EXPECT_EQ(pellidor_ms_of_frame(s, -5), 0);
  EXPECT_EQ(pellidor_frame_of_ms(nullptr, 1000), 0);
  // 45 samples are 1.02 ms: round, not truncate.
  ASSERT_EQ(pellidor_seek_frame(s, 67), PELLIDOR_OK);
  EXPECT_EQ(pellidor_position_ms(s), 2);
  pellidor_close(s);
}

// Every corpus song (short shared songs in slow builds), subsongs 0 and 1, one to three passes, at two
// rates: the length in samples is what the render gives. Each (song, subsong, rate) is rendered once with three passes; the one- and
// two-pass ends are then reached by exact seeks, on the same playback with the loop count lowered.
TEST(Timeline, LengthsAreTheRenderedSamples) {
  const char* corpus[] = {"d_ddtbl3", "d_ddtbl3_v2", "d_e1m3", "d_e1m8",   "d_e1m8_v2",  "d_e2m8",
                          "d_e2m8_v2", "d_e3m7",     "d_e3m9", "d_evil",   "d_in_cit",   "d_runnin",
                          "d_runnin_v2", "d_shawn3", "d_stalks", "d_theda2"};
  struct Case {
    std::string path;
    int subsong;
    int32_t rate;
  };
  const char* shortSongs[] = {"v4_notes.d00", "v2_levels.d00", "d01_samples.d01"};
  std::vector<Case> cases;
  if (kSlowBuild) {
    for (const char* name : shortSongs)
      for (int subsong : {0, 1})
        for (int32_t rate : {44100, 48000}) cases.push_back({Shared("songs/") + name, subsong, rate});
  } else {
    for (const char* name : corpus)
      for (int subsong : {0, 1})
        for (int32_t rate : {44100, 48000}) cases.push_back({Shared("corpus/") + name + ".d00", subsong, rate});
  }
  if (!Exists(cases[0].path)) GTEST_SKIP() << "no corpus";
  std::atomic<size_t> next{0};
  std::vector<std::string> failures(cases.size());
  auto work = [&] {
    for (size_t i; (i = next++) < cases.size();) {
      const Case& c = cases[i];
      std::string& failure = failures[i];
      pellidor_song* s;
      if (pellidor_open_file(c.path.c_str(), c.rate, &s) != PELLIDOR_OK) {
        failure = "cannot open";
        continue;
      }
      if (c.subsong < pellidor_subsong_count(s)) {
        pellidor_select_subsong(s, c.subsong);
        pellidor_set_loop_count(s, 3);
        const int64_t three = pellidor_subsong_length_frames(s, c.subsong);
        int64_t rendered = 0;
        std::vector<int16_t> buffer(8192);
        for (int32_t n; (n = pellidor_render(s, buffer.data(), 8192)) > 0;) rendered += n;
        if (rendered != three) failure += " 3 passes: " + std::to_string(rendered) + " of " + std::to_string(three);
        for (int loops : {1, 2}) {
          pellidor_set_loop_count(s, loops);
          const int64_t length = pellidor_subsong_length_frames(s, c.subsong);
          pellidor_seek_frame(s, length - 1);
          const int32_t last = pellidor_render(s, buffer.data(), 8192);
          if (last != 1 || pellidor_render(s, buffer.data(), 1) != 0 || pellidor_position_frame(s) != length)
            failure += " " + std::to_string(loops) + " passes: " + std::to_string(last) + " after " + std::to_string(length - 1);
          const int64_t ms = (length * 1000 + c.rate / 2) / c.rate;
          if (pellidor_subsong_length_ms(s, c.subsong) != ms) failure += " ms of " + std::to_string(loops);
        }
      }
      pellidor_close(s);
    }
  };
  const unsigned threads = std::max(1u, std::min(6u, std::thread::hardware_concurrency()));
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(failures[i], "") << cases[i].path << " subsong " << cases[i].subsong << " at " << cases[i].rate;
}

// Seek bounds: no overflow, the end stays the end however often it is asked for, taps take the same
// argument errors as the render.
TEST(Timeline, SeekBounds) {
  SongFixture f(4, 70);
  f.Instrument({0xF1, 0x53, 0x05, 0x01, 0x00, 0xF2, 0x74, 0x1C, 0x01, 0x00, 0x06});
  f.Pattern({0x0130, 0x0230, 0xFFFF});
  f.Track(0, 0, 4, 0, {0, 0xFFFE});
  const std::vector<uint8_t> bytes = f.Build();
  pellidor_song* s;
  ASSERT_EQ(pellidor_open_memory(bytes.data(), bytes.size(), "short.d00", 44100, &s), PELLIDOR_OK);
  const int64_t length = pellidor_subsong_length_frames(s, 0);
  ASSERT_GT(length, 0);
  EXPECT_EQ(static_cast<int64_t>(RenderAll(s).size()), length);
  for (int repeat = 0; repeat < 4; ++repeat) {
    for (const int64_t far : {INT64_MAX, INT64_MAX / 1000, length}) {
      ASSERT_EQ(pellidor_seek_frame(s, far), PELLIDOR_OK);
      EXPECT_EQ(pellidor_position_frame(s), length);
      int16_t buffer[16];
      EXPECT_EQ(pellidor_render(s, buffer, 16), 0);
    }
    ASSERT_EQ(pellidor_seek(s, INT32_MAX), PELLIDOR_OK);
    EXPECT_EQ(pellidor_position_frame(s), length);
    EXPECT_EQ(pellidor_position_ms(s), (length * 1000 + 22050) / 44100);
  }
  // At the end of one pass, with two now: a seek forward goes on where the first pass stopped.
  pellidor_set_loop_count(s, 1);
  const int64_t one = pellidor_subsong_length_frames(s, 0);
  ASSERT_EQ(pellidor_seek_frame(s, 0), PELLIDOR_OK);
  EXPECT_EQ(static_cast<int64_t>(RenderAll(s).size()), one);
  pellidor_set_loop_count(s, 2);
  ASSERT_EQ(pellidor_seek_frame(s, length - 1), PELLIDOR_OK);
  EXPECT_EQ(RenderAll(s).size(), 1u);
  int16_t buffer[16];
  int16_t* taps[PELLIDOR_TAP_CHANNELS] = {buffer};
  ASSERT_EQ(pellidor_seek_frame(s, 0), PELLIDOR_OK);
  EXPECT_EQ(pellidor_render_taps(s, buffer, -1, taps), -PELLIDOR_ERROR_ARGUMENT);
  EXPECT_EQ(pellidor_render(s, buffer, -1), -PELLIDOR_ERROR_ARGUMENT);
  pellidor_close(s);
}

}  // namespace
