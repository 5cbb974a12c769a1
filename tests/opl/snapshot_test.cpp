// Chip snapshots: a chip restored from a snapshot renders what the chip it was taken of renders from
// then on, with writes still waiting in its queue and at rates that go through the resampler.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "base/hooks.h"
#include "opl/ym3812.h"
#include "opl/ym3812_snapshot.h"
#include "slow_build.h"

namespace pellidor {
namespace {

using pellidor::testing::kSlowBuild;  // slow builds run fewer rounds of random traffic

void Write(Ym3812* chip, int reg, int value) {
  Ym3812Write(chip, 0, static_cast<uint8_t>(reg));
  Ym3812Write(chip, 1, static_cast<uint8_t>(value));
}

// Nine channels keyed on with feedback, vibrato and tremolo, in rhythm mode for a while: a burst of
// more than a hundred writes, which reach the registers one a sample or so.
void Burst(Ym3812* chip, int variant) {
  Write(chip, 0x01, 0x20);
  Write(chip, 0xBD, 0xC0 | (variant & 1 ? 0x3F : 0));
  for (int c = 0; c < 9; ++c) {
    const int op = c % 3 + 8 * (c / 3);
    Write(chip, 0x20 + op, 0xC1 + c % 4);
    Write(chip, 0x23 + op, 0x21);
    Write(chip, 0x40 + op, 0x10 + c);
    Write(chip, 0x43 + op, 0x04);
    Write(chip, 0x60 + op, 0xF3);
    Write(chip, 0x63 + op, 0xA5 + variant);
    Write(chip, 0x80 + op, 0x35);
    Write(chip, 0x83 + op, 0x47);
    Write(chip, 0xE0 + op, c % 4);
    Write(chip, 0xC0 + c, 0x0E);
    Write(chip, 0xA0 + c, 0x40 + 13 * c + variant);
    Write(chip, 0xB0 + c, 0x31 + (c % 3) * 4);
  }
}

// Two native-rate chips get the same traffic; then one renders count samples, the other skips them
// with Ym3812SkipState: both hold the same state, byte for byte.
void ExpectSameStateAfter(const std::function<void(Ym3812*)>& traffic, int32_t count) {
  Ym3812* chip = Ym3812Create(kYm3812NativeRate);
  Ym3812* skipped = Ym3812Create(kYm3812NativeRate);
  ASSERT_TRUE(chip && skipped);
  traffic(chip);
  traffic(skipped);
  std::vector<int16_t> scratch(static_cast<size_t>(count));
  Ym3812Render(chip, scratch.data(), count);
  Ym3812SkipState(skipped, scratch.data(), count);
  std::vector<uint8_t> a(static_cast<size_t>(Ym3812SnapshotCapacity(chip))), b(a.size());
  const int32_t bytes = Ym3812SaveSnapshot(chip, a.data());
  EXPECT_EQ(Ym3812SaveSnapshot(skipped, b.data()), bytes);
  EXPECT_TRUE(std::equal(a.begin(), a.begin() + bytes, b.begin()));
  Ym3812Destroy(chip);
  Ym3812Destroy(skipped);
}

std::vector<int16_t> Render(Ym3812* chip, int32_t count) {
  std::vector<int16_t> out(static_cast<size_t>(count));
  Ym3812Render(chip, out.data(), count);
  return out;
}

TEST(ChipSnapshot, ARestoredChipGoesOnAsTheOriginal) {
  InstallDefaultHooksOnce();
  struct Case {
    int32_t rate;
    int32_t before;  // samples rendered between the burst and the snapshot
  } cases[] = {{kYm3812NativeRate, 0}, {kYm3812NativeRate, 40}, {kYm3812NativeRate, 3000},
               {44100, 0}, {44100, 37}, {48000, 5000}, {8000, 3}, {192000, 777}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.before << " samples before");
    Ym3812* chip = Ym3812Create(c.rate);
    Ym3812* other = Ym3812Create(c.rate);
    ASSERT_TRUE(chip && other);
    Burst(chip, 0);
    Render(chip, 9000);
    Burst(chip, 1);  // rhythm mode, and a queue still full of writes when few samples follow
    Render(chip, c.before);
    std::vector<uint8_t> snapshot(static_cast<size_t>(Ym3812SnapshotCapacity(chip)));
    const int32_t bytes = Ym3812SaveSnapshot(chip, snapshot.data());
    ASSERT_GT(bytes, 0);
    ASSERT_LE(bytes, Ym3812SnapshotCapacity(chip));
    // The other chip has a history of its own, which the restore replaces whole.
    Burst(other, 2);
    Render(other, 1234);
    Ym3812RestoreSnapshot(other, snapshot.data());
    const std::vector<int16_t> expected = Render(chip, 20000), got = Render(other, 20000);
    EXPECT_EQ(got, expected);
    // Writes after the restore land alike.
    Burst(chip, 3);
    Burst(other, 3);
    EXPECT_EQ(Render(other, 5000), Render(chip, 5000));
    Ym3812Destroy(chip);
    Ym3812Destroy(other);
  }
}

// Random traffic over every register, with gaps of 0 to 700 samples: one chip renders each gap, the
// other moves through it with Ym3812SkipState. After the same render of kYm3812FreshOutputs samples both
// chips are the same, byte for byte, and render the same from there.
TEST(ChipSnapshot, TheStateSkipLeavesTheStateARenderLeaves) {
  InstallDefaultHooksOnce();
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % range;
  };
  static constexpr int kRegisters[] = {0x01, 0x04, 0x08, 0xBD, 0x20, 0x40, 0x60, 0x80, 0xE0, 0xA0, 0xB0, 0xC0};
  for (const int32_t rate : {kYm3812NativeRate, 44100, 8000, 192000}) {
    for (int round = 0; round < (kSlowBuild ? 6 : 25); ++round) {
      SCOPED_TRACE(::testing::Message() << rate << " Hz, round " << round);
      Ym3812* chip = Ym3812Create(rate);
      Ym3812* skipped = Ym3812Create(rate);
      ASSERT_TRUE(chip && skipped);
      Burst(chip, round & 1);
      Burst(skipped, round & 1);
      for (int c = 0; c < 9; ++c) {  // some channels without feedback
        if (next(2)) continue;
        const int value = static_cast<int>(next(2));
        Write(chip, 0xC0 + c, value);
        Write(skipped, 0xC0 + c, value);
      }
      std::vector<int16_t> scratch(701);
      std::pair<int, int> written[8];
      for (int k = 0; k < 80; ++k) {
        const int base = kRegisters[next(12)];
        // Operator registers over all 32 offsets, channel registers over all 16 nibbles.
        int reg = base >= 0xA0 && base < 0xD0 ? base + static_cast<int>(next(16))
                  : base >= 0x20             ? base + static_cast<int>(next(32))
                                             : base;
        int value = static_cast<int>(next(256));
        if (base == 0xBD && next(4)) value &= 0xDF;  // rhythm mode now and then
        if (base == 0x08 && next(4)) value &= 0x7F;  // CSM now and then
        if (base == 0x04 && next(2)) value = 0x01 | 0x02 * (value & 1);
        if (base == 0x01) value &= 0x20;
        if (k > 0 && next(3) == 0) {  // a write again, as a replay makes them every tick
          const auto [r, v] = written[next(static_cast<uint32_t>(std::min(k, 8)))];
          reg = r;
          value = v;
        }
        written[k % 8] = {reg, value};
        Write(chip, reg, value);
        Write(skipped, reg, value);
        if (base == 0x04) {
          Write(chip, 0x02, value);
          Write(skipped, 0x02, value);
        }
        const int32_t gap = next(3) ? static_cast<int32_t>(next(701)) : static_cast<int32_t>(next(3));
        Ym3812Render(chip, scratch.data(), gap);
        Ym3812SkipState(skipped, scratch.data(), gap);
      }
      Ym3812Render(chip, scratch.data(), kYm3812FreshOutputs);
      Ym3812Skip(skipped, scratch.data(), kYm3812FreshOutputs);
      // Both states saved again through one chip, which keeps its own buffer pointers.
      std::vector<uint8_t> a(static_cast<size_t>(Ym3812SnapshotCapacity(chip))), b(a.size());
      Ym3812* through = Ym3812Create(rate);
      ASSERT_TRUE(through);
      Ym3812SaveSnapshot(chip, a.data());
      Ym3812RestoreSnapshot(through, a.data());
      const int32_t bytes = Ym3812SaveSnapshot(through, a.data());
      Ym3812SaveSnapshot(skipped, b.data());
      Ym3812RestoreSnapshot(through, b.data());
      ASSERT_EQ(Ym3812SaveSnapshot(through, b.data()), bytes);
      EXPECT_TRUE(std::equal(a.begin(), a.begin() + bytes, b.begin()));
      Ym3812Destroy(through);
      EXPECT_EQ(Render(skipped, 3000), Render(chip, 3000));
      Ym3812Destroy(chip);
      Ym3812Destroy(skipped);
    }
  }
}

// Key-ons landing in the first, the last two or a middle frame of a skip, on channels with and
// without feedback (channel 6's carrier is kept for a rhythm switch).
TEST(ChipSnapshot, TheStateSkipKeepsKeyOnsAtEveryFrame) {
  InstallDefaultHooksOnce();
  for (const int channel : {0, 4, 6}) {
    for (const int feedback : {0x00, 0x0E}) {
      for (const int32_t length : {1, 2, 3, 4, 600}) {
        for (int32_t lands = 0; lands < 4 && lands < length; ++lands) {
          SCOPED_TRACE(::testing::Message() << "channel " << channel << ", feedback " << feedback << ", key-on at "
                                          << lands << " of " << length);
          ExpectSameStateAfter(
              [&](Ym3812* c) {
                Burst(c, 0);
                Write(c, 0xC0 + channel, feedback);
                Render(c, 3000);
                Write(c, 0xB0 + channel, 0x11);  // key off
                Render(c, 5000);
                for (int32_t k = 0; k < lands; ++k) Write(c, 0x05, 0);  // takes the bus, stores nothing
                Write(c, 0xB0 + channel, 0x31);
              },
              length);
        }
      }
    }
  }
}

// A channel register written again through its late alias (0xA9-0xAB and the like store into the
// late view at once) right after the plain write, before the late view caught up with it.
TEST(ChipSnapshot, TheStateSkipKeepsLateAliases) {
  InstallDefaultHooksOnce();
  const int pairs[][2] = {{0xA0, 0xA9}, {0xA2, 0xAB}, {0xB1, 0xBA}, {0xC0, 0xC9}, {0xC2, 0xCB}};
  for (const auto& pair : pairs) {
    SCOPED_TRACE(::testing::Message() << std::hex << pair[0] << " then " << pair[1]);
    ExpectSameStateAfter(
        [&](Ym3812* c) {
          Burst(c, 0);
          Render(c, 3000);
          Write(c, pair[0], 0x2B);
          Write(c, pair[1], 0x2B);
        },
        600);
  }
}

}  // namespace
}  // namespace pellidor
