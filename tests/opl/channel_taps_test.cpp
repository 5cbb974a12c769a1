// Channel taps: each channel's share of the output beside it, at the output rate, and only while asked;
// the output itself stays the same samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "base/hooks.h"
#include "opl/ym3812.h"

namespace pellidor {
namespace {

using Writes = std::vector<std::pair<uint8_t, uint8_t>>;

// Operator registers for slots s and s + 3 (a channel's modulator and carrier), loud and instant.
Writes Voice(int channel, uint16_t fnum, int block) {
  const int slot = (channel / 3) * 8 + (channel % 3);
  Writes w;
  for (int s : {slot, slot + 3})
    for (auto [reg, value] : Writes{{0x20, 0x01}, {0x40, 0x08}, {0x60, 0xF4}, {0x80, 0x24}, {0xE0, 0x00}})
      w.push_back({static_cast<uint8_t>(reg + s), value});
  w.push_back({static_cast<uint8_t>(0xC0 + channel), 0x06});
  w.push_back({static_cast<uint8_t>(0xA0 + channel), static_cast<uint8_t>(fnum)});
  w.push_back({static_cast<uint8_t>(0xB0 + channel), static_cast<uint8_t>(0x20 | block << 2 | fnum >> 8)});
  return w;
}

struct Case {
  const char* what;
  int32_t rate;
  Writes writes;
  uint32_t sounding;  // channels (bit c) whose taps must hold sound; all others must stay 0
};

Writes Concat(std::initializer_list<Writes> parts) {
  Writes all;
  for (const Writes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

std::vector<Case> Cases() {
  const Writes melodic = Concat({Voice(0, 0x198, 4), Voice(4, 0x2B0, 3)});
  // Rhythm mode: channels 6-8 as bass drum, hi-hat and snare, tom-tom and cymbal, all keyed.
  const Writes rhythm = Concat({Voice(1, 0x240, 4), Voice(6, 0x100, 2), Voice(7, 0x200, 3), Voice(8, 0x150, 3),
                                Writes{{0xB6, 0x09}, {0xB7, 0x0E}, {0xB8, 0x0D}, {0xBD, 0x3F}}});
  return {{"two voices", kYm3812NativeRate, melodic, 0x11},
          {"rhythm mode", kYm3812NativeRate, rhythm, 0x1C2},
          {"two voices, resampled", 44100, melodic, 0x11},
          {"rhythm mode, resampled", 22050, rhythm, 0x1C2}};
}

TEST(ChannelTaps, ShareTheOutputOnlyWhileAsked) {
  InstallDefaultHooksOnce();
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    Ym3812* plain = Ym3812Create(c.rate);
    Ym3812* tapped = Ym3812Create(c.rate);
    for (auto [reg, value] : c.writes)
      for (Ym3812* chip : {plain, tapped}) {
        Ym3812Write(chip, 0, reg);
        Ym3812Write(chip, 1, value);
      }
    // Some output before tapping starts, then pieces of uneven size.
    std::vector<int16_t> a(700), b(700);
    Ym3812Render(plain, a.data(), 700);
    Ym3812Render(tapped, b.data(), 700);
    ASSERT_EQ(a, b);
    constexpr int32_t n = 6000;
    std::vector<std::vector<int16_t>> taps(9, std::vector<int16_t>(n, 0));
    int16_t* table[9];
    for (int ch = 0; ch < 9; ++ch) table[ch] = taps[ch].data();
    table[3] = nullptr;  // skipped
    Ym3812SetChannelTaps(tapped, table);
    std::vector<int16_t> expected(n), out(n);
    Ym3812Render(plain, expected.data(), n);
    for (int32_t at = 0, piece = 1; at < n; at += piece, piece = piece * 3 % 1001 + 1) {
      piece = std::min(piece, n - at);
      for (int ch = 0; ch < 9; ++ch) table[ch] = ch == 3 ? nullptr : taps[ch].data() + at;
      Ym3812SetChannelTaps(tapped, table);
      Ym3812Render(tapped, out.data() + at, piece);
    }
    EXPECT_EQ(out, expected);
    for (int ch = 0; ch < 9; ++ch) {
      const bool any = std::any_of(taps[ch].begin(), taps[ch].end(), [](int16_t v) { return v != 0; });
      EXPECT_EQ(any, ((c.sounding >> ch) & 1) != 0) << "channel " << ch;
    }
    if (c.rate == kYm3812NativeRate) {
      // Unresampled, the taps add up to the output but for the low bits the output stage drops. The
      // first tapped sample also holds slots 15-17 of the untapped frame before it.
      for (int32_t i = 1; i < n; ++i) {
        int32_t sum = 0;
        for (int ch = 0; ch < 9; ++ch) sum += taps[ch][i];
        ASSERT_LT(std::abs(std::clamp(sum, -32768, 32767) - out[i]), 64) << "sample " << i;
      }
    }
    // Once taps are off, the buffers are left alone.
    Ym3812SetChannelTaps(tapped, nullptr);
    std::fill(taps[0].begin(), taps[0].end(), 7);
    Ym3812Render(tapped, out.data(), 500);
    EXPECT_TRUE(std::all_of(taps[0].begin(), taps[0].end(), [](int16_t v) { return v == 7; }));
    Ym3812Destroy(plain);
    Ym3812Destroy(tapped);
  }
}

}  // namespace
}  // namespace pellidor
