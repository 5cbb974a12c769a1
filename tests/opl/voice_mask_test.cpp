// Voice mask and stems: the audible voices' shares summed before the clip and the DAC step, each stem
// exactly what the chip outputs with that voice alone, and the chip's state untouched by either.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/hooks.h"
#include "opl/ym3812.h"

namespace pellidor {
namespace {

using Writes = std::vector<std::pair<uint8_t, uint8_t>>;

// A channel's modulator and carrier, loud and instant, keyed on (the carrier only when additive).
Writes Voice(int channel, uint16_t fnum, int block, uint8_t connection = 0x06) {
  const int slot = (channel / 3) * 8 + (channel % 3);
  Writes w;
  for (int s : {slot, slot + 3})
    for (auto [reg, value] : Writes{{0x20, 0x01}, {0x40, 0x08}, {0x60, 0xF4}, {0x80, 0x24}, {0xE0, 0x00}})
      w.push_back({static_cast<uint8_t>(reg + s), value});
  w.push_back({static_cast<uint8_t>(0xC0 + channel), connection});
  w.push_back({static_cast<uint8_t>(0xA0 + channel), static_cast<uint8_t>(fnum)});
  w.push_back({static_cast<uint8_t>(0xB0 + channel), static_cast<uint8_t>(0x20 | block << 2 | fnum >> 8)});
  return w;
}

Writes Concat(std::initializer_list<Writes> parts) {
  Writes all;
  for (const Writes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

constexpr uint32_t Fm(int n) { return 1u << (n - 1); }
constexpr uint32_t kBd = 1u << 10, kSd = 1u << 11, kTt = 1u << 12, kCy = 1u << 13, kHh = 1u << 14;

struct Case {
  const char* what;
  int32_t rate;
  Writes writes;
  uint32_t sounding;  // voices whose stems hold sound
};

std::vector<Case> Cases() {
  // Loud enough together to clip: the masked sum must clip as the chip's does.
  const Writes melodic = Concat({Voice(0, 0x198, 4), Voice(4, 0x2B0, 3), Voice(7, 0x1C0, 4, 0x07)});
  // Rhythm mode first, so channels 6-8 never sound as melodic channels.
  const Writes rhythm = Concat({Writes{{0xBD, 0x20}}, Voice(1, 0x240, 4), Voice(6, 0x100, 2), Voice(7, 0x200, 3),
                                Voice(8, 0x150, 3), Writes{{0xB6, 0x09}, {0xB7, 0x0E}, {0xB8, 0x0D}, {0xBD, 0x3F}}});
  const uint32_t drums = kBd | kSd | kTt | kCy | kHh;
  return {{"melodic", kYm3812NativeRate, melodic, Fm(1) | Fm(5) | Fm(8)},
          {"rhythm mode", kYm3812NativeRate, rhythm, Fm(2) | drums},
          {"melodic, resampled", 44100, melodic, Fm(1) | Fm(5) | Fm(8)},
          {"rhythm mode, resampled", 22050, rhythm, Fm(2) | drums}};
}

Ym3812* Chip(const Case& c) {
  Ym3812* chip = Ym3812Create(c.rate);
  for (auto [reg, value] : c.writes) {
    Ym3812Write(chip, 0, reg);
    Ym3812Write(chip, 1, value);
  }
  return chip;
}

std::vector<int16_t> Render(Ym3812* chip, int32_t n) {
  std::vector<int16_t> out(n);
  Ym3812Render(chip, out.data(), n);
  return out;
}

TEST(VoiceMask, StemsAreTheVoicesAloneAndAllOfThemTheOutput) {
  InstallDefaultHooksOnce();
  constexpr int32_t n = 6000;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    Ym3812* plain = Chip(c);
    Ym3812* stemmed = Chip(c);
    std::vector<std::vector<int16_t>> stems(kYm3812Voices, std::vector<int16_t>(n, 0));
    int16_t* table[kYm3812Voices];
    ASSERT_EQ(Ym3812SetVoiceStems(stemmed, table), 0);
    // Uneven pieces, the stem pointers moving with them.
    std::vector<int16_t> out(n);
    for (int32_t at = 0, piece = 1; at < n; at += piece, piece = piece * 3 % 1001 + 1) {
      piece = std::min(piece, n - at);
      for (int v = 0; v < kYm3812Voices; ++v) table[v] = v == 9 ? nullptr : stems[v].data() + at;
      Ym3812Render(stemmed, out.data() + at, piece);
    }
    EXPECT_EQ(out, Render(plain, n)) << "stems change the output";
    for (int v = 0; v < kYm3812Voices; ++v) {
      SCOPED_TRACE(v);
      const bool any = std::any_of(stems[v].begin(), stems[v].end(), [](int16_t s) { return s != 0; });
      ASSERT_EQ(any, ((c.sounding >> v) & 1) != 0);
      if (!any) continue;
      Ym3812* alone = Chip(c);
      ASSERT_EQ(Ym3812SetVoiceMask(alone, 1u << v), 0);
      EXPECT_EQ(Render(alone, n), stems[v]);
      Ym3812Destroy(alone);
    }
    Ym3812Destroy(plain);
    Ym3812Destroy(stemmed);
  }
}

TEST(VoiceMask, MutesFromTheNextSampleAndLeavesTheChipAsItWas) {
  InstallDefaultHooksOnce();
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    const uint32_t kept = c.sounding & (Fm(1) | kHh | kCy);
    Ym3812* plain = Chip(c);
    Ym3812* masked = Chip(c);
    Ym3812* alone = Chip(c);
    ASSERT_EQ(Ym3812SetVoiceMask(alone, kept), 0);
    EXPECT_EQ(Render(masked, 700), Render(plain, 700));
    Render(alone, 700);
    // Mask after 700 samples: a chip masked from the start renders the same from the second word on
    // (the first takes slots 16-17 of the frame before as one voice's).
    ASSERT_EQ(Ym3812SetVoiceMask(masked, kept), 0);
    EXPECT_EQ(Ym3812SetVoiceMask(plain, kYm3812AllVoices), 0);
    const std::vector<int16_t> a = Render(masked, 3000), b = Render(alone, 3000), p = Render(plain, 3000);
    if (c.rate == kYm3812NativeRate) {
      EXPECT_TRUE(std::equal(a.begin() + 1, a.end(), b.begin() + 1));
      EXPECT_NE(a, p);
    } else {
      // Resampled, the filter's window still holds unmasked words for a while.
      EXPECT_TRUE(std::equal(a.begin() + 200, a.end(), b.begin() + 200));
    }
    // All voices again: the plain chip's samples (resampled: once the window has passed).
    ASSERT_EQ(Ym3812SetVoiceMask(masked, kYm3812AllVoices | 0x200), 0);
    const std::vector<int16_t> back = Render(masked, 3000), ref = Render(plain, 3000);
    const int32_t from = c.rate == kYm3812NativeRate ? 0 : 200;
    EXPECT_TRUE(std::equal(back.begin() + from, back.end(), ref.begin() + from));
    for (Ym3812* chip : {plain, masked, alone}) Ym3812Destroy(chip);
  }
}

}  // namespace
}  // namespace pellidor
