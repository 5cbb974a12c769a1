// The library's voice mask and stems: each stem is what the song renders with that voice alone, all
// voices together render today's samples, and the mask stays through seeks and subsong changes; the
// MIDI call gives its size, then as much of the file as fits.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli_support.h"
#include "pellidor/pellidor.h"

using namespace pellidor::testing;

namespace {

struct Case {
  std::string path;
  int32_t rate;
};

std::vector<Case> Cases() {
  return {{SharedSong("d01_samples.d01"), PELLIDOR_NATIVE_RATE},
          {CorpusSong("d_runnin.d00"), 44100},
          {SharedSong("v4_notes.d00"), 22050}};
}

constexpr int32_t kSeconds = 2;

pellidor_song* Open(const Case& c, uint32_t mask = PELLIDOR_VOICES_ALL) {
  pellidor_song* s = nullptr;
  EXPECT_EQ(pellidor_open_file(c.path.c_str(), c.rate, &s), PELLIDOR_OK);
  if (s) {
    EXPECT_EQ(pellidor_set_voice_mask(s, mask), PELLIDOR_OK);
  }
  return s;
}

std::vector<int16_t> Render(pellidor_song* s, int32_t frames) {
  std::vector<int16_t> out(static_cast<size_t>(frames));
  out.resize(static_cast<size_t>(std::max(pellidor_render(s, out.data(), frames), 0)));
  return out;
}

TEST(Voices, EachStemIsItsVoiceAloneAndAllVoicesAreTheMix) {
  for (const Case& c : Cases()) {
    SKIP_WITHOUT(c.path);
    SCOPED_TRACE(c.path);
    pellidor_song* plain = Open(c);
    pellidor_song* stemmed = Open(c);
    ASSERT_TRUE(plain && stemmed);
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(kSeconds * c.rate, pellidor_subsong_length_frames(plain, 0)));
    std::vector<std::vector<int16_t>> stems(PELLIDOR_VOICES, std::vector<int16_t>(static_cast<size_t>(n), 7));
    std::vector<int16_t> mix(static_cast<size_t>(n));
    for (int32_t at = 0, piece = 1; at < n; at += piece, piece = piece * 7 % 3001 + 1) {
      piece = std::min(piece, n - at);
      int16_t* table[PELLIDOR_VOICES];
      for (int v = 0; v < PELLIDOR_VOICES; ++v) table[v] = stems[v].data() + at;
      table[3] = nullptr;  // skipped: left as it was
      ASSERT_EQ(pellidor_render_voices(stemmed, mix.data() + at, piece, table), piece);
    }
    EXPECT_EQ(mix, Render(plain, n)) << "stems change the mix";
    EXPECT_TRUE(std::all_of(stems[3].begin(), stems[3].end(), [](int16_t v) { return v == 7; }));
    int sounding = 0;
    for (int v = 0; v < PELLIDOR_VOICES; ++v) {
      if (v == 3) continue;
      SCOPED_TRACE(pellidor_voice_name(v));
      if (std::none_of(stems[v].begin(), stems[v].end(), [](int16_t x) { return x != 0; })) continue;
      ++sounding;
      pellidor_song* alone = Open(c, 1u << v);
      EXPECT_EQ(Render(alone, n), stems[v]);
      pellidor_close(alone);
    }
    EXPECT_GE(sounding, 2);
    if (pellidor_is_d01(plain)) {
      EXPECT_TRUE(std::any_of(stems[9].begin(), stems[9].end(), [](int16_t x) { return x != 0; })) << "sample";
    }
    pellidor_close(plain);
    pellidor_close(stemmed);
  }
}

TEST(Voices, TheMaskStaysThroughSeeksAndSubsongs) {
  const Case c{CorpusSong("d_runnin.d00"), 44100};
  SKIP_WITHOUT(c.path);
  const uint32_t mask = PELLIDOR_VOICE_FM(3) | PELLIDOR_VOICE_FM(8);  // fm8: slots heard a frame late
  pellidor_song* a = Open(c, mask | 0xFFFF8000u);  // bits past the last voice are dropped
  pellidor_song* b = Open(c);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(pellidor_voice_mask(a), mask);
  EXPECT_EQ(pellidor_voice_mask(b), PELLIDOR_VOICES_ALL);
  // a's mask is set before the seek, b's after it: the same samples from the second on.
  for (pellidor_song* s : {a, b}) ASSERT_EQ(pellidor_seek_frame(s, 123457), PELLIDOR_OK);
  ASSERT_EQ(pellidor_set_voice_mask(b, mask), PELLIDOR_OK);
  std::vector<int16_t> x = Render(a, 20000), y = Render(b, 20000);
  ASSERT_EQ(x.size(), y.size());
  EXPECT_TRUE(std::equal(x.begin() + 1, x.end(), y.begin() + 1));
  EXPECT_TRUE(std::any_of(x.begin(), x.end(), [](int16_t v) { return v != 0; }));
  // Back to an earlier place (from a snapshot, as a seek may go): the same as a fresh handle's seek.
  Render(a, 200000);
  pellidor_song* fresh = Open(c, mask);
  for (pellidor_song* s : {a, fresh}) ASSERT_EQ(pellidor_seek_frame(s, 100003), PELLIDOR_OK);
  EXPECT_EQ(Render(a, 20000), Render(fresh, 20000));
  pellidor_close(fresh);
  // A new subsong keeps the mask: the same as a handle masked from its start.
  ASSERT_EQ(pellidor_select_subsong(a, 1), PELLIDOR_OK);
  EXPECT_EQ(pellidor_voice_mask(a), mask);
  fresh = Open(c, mask);
  ASSERT_EQ(pellidor_select_subsong(fresh, 1), PELLIDOR_OK);
  EXPECT_EQ(Render(a, 30000), Render(fresh, 30000));
  for (pellidor_song* s : {a, b, fresh}) pellidor_close(s);
}

TEST(Voices, MutingChangesNothingThatPlaysOn) {
  // Muted for a while, then heard again: once the mask is lifted (a block later at most), every voice
  // plays on where it would have been, the sampled voice too (d01_samples sounds a sample from 5680
  // to 7074, across the lift).
  for (const Case& c : Cases()) {
    SKIP_WITHOUT(c.path);
    SCOPED_TRACE(c.path);
    pellidor_song* plain = Open(c);
    pellidor_song* muted = Open(c, PELLIDOR_VOICES_ALL & ~(PELLIDOR_VOICE_SAMPLE | PELLIDOR_VOICE_FM(1)));
    ASSERT_TRUE(plain && muted);
    const int32_t quiet = 6000, settle = 1000, heard = c.rate / 2;
    Render(plain, quiet);
    Render(muted, quiet);
    ASSERT_EQ(pellidor_set_voice_mask(muted, PELLIDOR_VOICES_ALL), PELLIDOR_OK);
    Render(plain, settle);
    Render(muted, settle);
    const std::vector<int16_t> x = Render(plain, heard), y = Render(muted, heard);
    EXPECT_TRUE(std::any_of(x.begin(), x.end(), [](int16_t v) { return v != 0; }));
    EXPECT_EQ(x, y);
    pellidor_close(plain);
    pellidor_close(muted);
  }
}

TEST(Voices, NamesAndErrors) {
  const char* names[] = {"fm1", "fm2", "fm3", "fm4", "fm5", "fm6", "fm7", "fm8",
                         "fm9", "sample", "bd", "sd", "tt", "cy", "hh"};
  for (int v = 0; v < PELLIDOR_VOICES; ++v) EXPECT_STREQ(pellidor_voice_name(v), names[v]);
  EXPECT_EQ(pellidor_voice_name(-1), nullptr);
  EXPECT_EQ(pellidor_voice_name(PELLIDOR_VOICES), nullptr);
  EXPECT_EQ(pellidor_set_voice_mask(nullptr, 0), PELLIDOR_ERROR_ARGUMENT);
  EXPECT_EQ(pellidor_voice_mask(nullptr), 0u);
  int16_t buffer[4];
  EXPECT_EQ(pellidor_render_voices(nullptr, buffer, 4, nullptr), -PELLIDOR_ERROR_ARGUMENT);
}

TEST(Midi, SizeFirstThenAsMuchAsFits) {
  const Case c{SharedSong("v4_notes.d00"), 44100};
  SKIP_WITHOUT(c.path);
  pellidor_song* s = Open(c);
  ASSERT_TRUE(s);
  uint8_t small[40];
  EXPECT_EQ(pellidor_midi(nullptr, nullptr, 0), -PELLIDOR_ERROR_ARGUMENT);
  EXPECT_EQ(pellidor_midi(s, nullptr, 10), -PELLIDOR_ERROR_ARGUMENT);
  EXPECT_EQ(pellidor_midi(s, small, -1), -PELLIDOR_ERROR_ARGUMENT);
  const int32_t size = pellidor_midi(s, nullptr, 0);
  ASSERT_GT(size, 40);
  std::vector<uint8_t> whole(static_cast<size_t>(size) + 8, 0xEE);
  EXPECT_EQ(pellidor_midi(s, whole.data(), size + 8), size);
  EXPECT_EQ(whole[static_cast<size_t>(size)], 0xEE) << "written past the file";
  EXPECT_EQ(std::string(whole.begin(), whole.begin() + 4), "MThd");
  EXPECT_EQ(pellidor_midi(s, small, 40), size);
  EXPECT_TRUE(std::equal(small, small + 40, whole.begin()));
  // The song plays on undisturbed, and the loop count in force sets the file's length.
  std::vector<int16_t> before = Render(s, 1000);
  ASSERT_EQ(pellidor_set_loop_count(s, 3), PELLIDOR_OK);
  EXPECT_GT(pellidor_midi(s, nullptr, 0), size);
  pellidor_song* other = Open(c);
  EXPECT_EQ(Render(other, 1000), before);
  for (pellidor_song* h : {s, other}) pellidor_close(h);
}

}  // namespace
