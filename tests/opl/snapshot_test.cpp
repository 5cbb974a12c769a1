// Chip snapshots: a chip restored from a snapshot renders what the chip it was taken of renders from
// then on, with writes still waiting in its queue and at rates that go through the resampler.
#include <gtest/gtest.h>

#include <vector>

#include "base/hooks.h"
#include "opl/ym3812.h"
#include "opl/ym3812_snapshot.h"

namespace pellidor {
namespace {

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
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.before << " samples before");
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

}  // namespace
}  // namespace pellidor
