// The YM3812 instance: reset state, status and timers, CSM, waveform-select enable, writes between
// samples, continuity across calls, two instances side by side, the fact sheet's ymfm vectors.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "opl/opl_script.h"
#include "opl/ym3812.h"
#include "opl_test_files.h"
#include "base/hooks.h"

namespace pellidor {
namespace {

struct Chip {
  explicit Chip(int32_t rate = kYm3812NativeRate) : chip(Ym3812Create(rate)) {}
  ~Chip() { Ym3812Destroy(chip); }
  void W(uint8_t reg, uint8_t value) {
    Ym3812Write(chip, 0, reg);
    Ym3812Write(chip, 1, value);
  }
  std::vector<int16_t> R(int32_t n) {
    std::vector<int16_t> out(static_cast<size_t>(n));
    Ym3812Render(chip, out.data(), n);
    return out;
  }
  uint8_t Status() { return Ym3812Read(chip, 0); }
  Ym3812* chip;
};

bool AllZero(const std::vector<int16_t>& v) {
  for (int16_t s : v)
    if (s != 0) return false;
  return true;
}

// A plain FM voice on channel 0 with an instant attack.
void SetUpVoice(Chip& c) {
  c.W(0x20, 0x01);
  c.W(0x23, 0x01);
  c.W(0x40, 0x10);
  c.W(0x43, 0x00);
  c.W(0x60, 0xF4);
  c.W(0x63, 0xF4);
  c.W(0x80, 0x24);
  c.W(0x83, 0x24);
  c.W(0xC0, 0x06);
  c.W(0xA0, 0x98);
}

class Ym3812Test : public ::testing::Test {
 protected:
  void SetUp() override { InstallDefaultHooksOnce(); }
};

TEST_F(Ym3812Test, CreateChecksTheRate) {
  EXPECT_EQ(Ym3812Create(7999), nullptr);
  EXPECT_EQ(Ym3812Create(192001), nullptr);
  for (int32_t rate : {8000, 44100, 49716, 192000}) {
    Ym3812* chip = Ym3812Create(rate);
    ASSERT_NE(chip, nullptr) << rate;
    EXPECT_EQ(Ym3812OutputRate(chip), rate);
    Ym3812Destroy(chip);
  }
  Ym3812Destroy(nullptr);
}

int g_failAfter = 0;
void* FailingAllocate(int32_t size) { return g_failAfter-- > 0 ? DefaultMemoryHooks().allocate(size) : nullptr; }

TEST_F(Ym3812Test, CreateGivesNullWhenMemoryIsShort) {
  const MemoryHooks saved = CurrentMemoryHooks();
  MemoryHooks failing = saved;
  failing.allocate = FailingAllocate;
  InstallMemoryHooks(failing);
  for (int allowed = 0; allowed < 3; ++allowed) {
    g_failAfter = allowed;
    EXPECT_EQ(Ym3812Create(44100), nullptr) << allowed;  // the chip, the coefficients, the buffer
  }
  g_failAfter = 0;
  EXPECT_EQ(Ym3812Create(kYm3812NativeRate), nullptr);
  InstallMemoryHooks(saved);
}

TEST_F(Ym3812Test, ResetStateIsSilentWithClearStatus) {
  Chip c;
  EXPECT_EQ(c.Status(), 0x06);
  EXPECT_EQ(Ym3812Read(c.chip, 1), 0xFF);
  EXPECT_TRUE(AllZero(c.R(5000)));
  SetUpVoice(c);
  c.W(0xB0, 0x32);
  c.W(0x02, 0xFF);
  c.W(0x04, 0x01);
  EXPECT_FALSE(AllZero(c.R(100)));
  EXPECT_NE(c.Status(), 0x06);
  Ym3812Reset(c.chip);
  EXPECT_EQ(c.Status(), 0x06);
  EXPECT_TRUE(AllZero(c.R(5000)));
  // After a reset the chip renders exactly what a new one renders (after as many samples).
  Chip fresh;
  fresh.R(5000);
  SetUpVoice(c);
  SetUpVoice(fresh);
  c.W(0xB0, 0x32);
  fresh.W(0xB0, 0x32);
  EXPECT_EQ(c.R(3000), fresh.R(3000));
}

TEST_F(Ym3812Test, ResetClearsTheResamplerHistory) {
  Chip a(44100), b(44100);
  SetUpVoice(a);
  a.W(0xB0, 0x32);
  a.R(1000);
  Ym3812Reset(a.chip);
  SetUpVoice(a);
  SetUpVoice(b);
  a.W(0xB0, 0x32);
  b.W(0xB0, 0x32);
  EXPECT_EQ(a.R(2000), b.R(2000));
}

TEST_F(Ym3812Test, Timer1FlagsAfterItsPeriod) {
  Chip c;
  c.W(0x02, 0xFE);  // two ticks of 4 samples
  c.W(0x04, 0x01);
  c.R(7);
  EXPECT_EQ(c.Status(), 0x06);
  c.R(1);
  EXPECT_EQ(c.Status(), 0xC0 | 0x06);
  c.W(0x04, 0x80);  // IRQ reset clears the flags, the timer keeps running
  EXPECT_EQ(c.Status(), 0x06);
  c.R(8);
  EXPECT_EQ(c.Status(), 0xC6);
}

TEST_F(Ym3812Test, Timer2FlagsAfterItsPeriodAndPresetZeroIsTheLongest) {
  Chip c;
  c.W(0x03, 0xFF);  // one tick of 16 samples
  c.W(0x04, 0x02);
  c.R(15);
  EXPECT_EQ(c.Status(), 0x06);
  c.R(1);
  EXPECT_EQ(c.Status(), 0xA0 | 0x06);
  Chip d;
  d.W(0x02, 0x00);  // 256 ticks = 1024 samples
  d.W(0x04, 0x01);
  d.R(1023);
  EXPECT_EQ(d.Status(), 0x06);
  d.R(1);
  EXPECT_EQ(d.Status(), 0xC6);
}

TEST_F(Ym3812Test, TimersStartAlignedToTheirTicksAndStopHolds) {
  Chip c;
  c.R(2);           // the sample counter is at 2: the first tick comes 2 samples after the start
  c.W(0x02, 0xFF);
  c.W(0x04, 0x01);
  c.R(1);
  EXPECT_EQ(c.Status(), 0x06);
  c.R(1);
  EXPECT_EQ(c.Status(), 0xC6);
  // A stopped timer neither counts nor flags.
  Chip d;
  d.W(0x02, 0xFF);
  d.W(0x04, 0x00);
  d.R(100);
  EXPECT_EQ(d.Status(), 0x06);
}

TEST_F(Ym3812Test, MaskedTimerHoldsItsFlagAtZero) {
  Chip c;
  c.W(0x02, 0xFF);
  c.W(0x03, 0xFF);
  c.W(0x04, 0x43);  // mask timer 1, start both
  c.R(16);
  EXPECT_EQ(c.Status(), 0xA0 | 0x06);
  c.W(0x04, 0x63);  // masking timer 2 clears its flag
  EXPECT_EQ(c.Status(), 0x06);
  c.R(64);
  EXPECT_EQ(c.Status(), 0x06);
}

TEST_F(Ym3812Test, CsmKeysEverySlotOnForOneSample) {
  Chip c;
  SetUpVoice(c);
  c.W(0x08, 0x80);  // CSM; no channel key
  c.W(0x02, 0xFC);  // overflow after 4 ticks = 16 samples
  EXPECT_TRUE(AllZero(c.R(16)));
  c.W(0x04, 0x01);
  const std::vector<int16_t> before = c.R(16);
  EXPECT_TRUE(AllZero(before));
  const std::vector<int16_t> after = c.R(200);
  EXPECT_FALSE(AllZero(after));  // the pulse started an attack; the release follows
}

TEST_F(Ym3812Test, WaveformWritesNeedTheEnableBit) {
  // Waveform 1 written with 0x01 bit 5 clear is discarded: the note plays a sine, as without it.
  Chip withWrite, without, enabled;
  for (Chip* c : {&withWrite, &without, &enabled}) SetUpVoice(*c);
  withWrite.W(0xE3, 0x01);
  enabled.W(0x01, 0x20);
  enabled.W(0xE3, 0x01);
  for (Chip* c : {&withWrite, &without, &enabled}) c->W(0xB0, 0x32);
  const std::vector<int16_t> a = withWrite.R(2000), b = without.R(2000), e = enabled.R(2000);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, e);
  // A stored waveform stays when the bit is cleared later.
  Chip latched;
  SetUpVoice(latched);
  latched.W(0x01, 0x20);
  latched.W(0xE3, 0x01);
  latched.W(0x01, 0x00);
  latched.W(0xB0, 0x32);
  EXPECT_EQ(latched.R(2000), e);
}

TEST_F(Ym3812Test, WriteBeforeSampleNIsHeardAtSampleN) {
  for (int32_t k : {0, 1, 2, 3, 72, 255, 256, 257, 1000}) {
    Chip c;
    SetUpVoice(c);
    EXPECT_TRUE(AllZero(c.R(k))) << k;
    c.W(0xB0, 0x32);
    const std::vector<int16_t> out = c.R(4);
    EXPECT_NE(out[0], 0) << k;  // the reference's first key-on sample is already audible
  }
}

TEST_F(Ym3812Test, KeyOffKeyOnWithoutASampleBetweenDoesNotRetrigger) {
  Chip held, rewritten, gap;
  for (Chip* c : {&held, &rewritten, &gap}) {
    SetUpVoice(*c);
    c->W(0xB0, 0x32);
    c->R(3000);
  }
  rewritten.W(0xB0, 0x12);
  rewritten.W(0xB0, 0x32);
  gap.W(0xB0, 0x12);
  gap.R(1);
  gap.W(0xB0, 0x32);
  EXPECT_EQ(held.R(2000), rewritten.R(2000));
  EXPECT_NE(held.R(2000), gap.R(2000));
}

TEST_F(Ym3812Test, RenderIsContinuousAcrossCallsOfAnySize) {
  for (int32_t rate : {kYm3812NativeRate, 44100, 8000, 192000}) {
    Chip whole(rate), pieces(rate);
    for (Chip* c : {&whole, &pieces}) {
      SetUpVoice(*c);
      c->W(0xBD, 0xC0);
      c->W(0x20, 0xC1);
      c->W(0xB0, 0x32);
    }
    const std::vector<int16_t> a = whole.R(20000);
    std::vector<int16_t> b;
    const int32_t sizes[] = {1, 2, 3, 255, 256, 257, 1000, 7, 4096, 13};
    for (int32_t i = 0; static_cast<int32_t>(b.size()) < 20000; ++i) {
      const int32_t n = std::min<int32_t>(sizes[i % 10], 20000 - static_cast<int32_t>(b.size()));
      const std::vector<int16_t> part = pieces.R(n);
      b.insert(b.end(), part.begin(), part.end());
    }
    EXPECT_EQ(a, b) << rate;
  }
}

TEST_F(Ym3812Test, ModulatorHistoryFrozenByRhythmModeSeedsTheNextNote) {
  // Channel 7 plays with feedback 7, rhythm mode then freezes its modulator value (the reference
  // does not compute channels 7 and 8 as melodic channels there, nor channels whose operators are
  // all released and quiet). When it plays again, its feedback starts from that value, so the note
  // differs from the same note on a chip where channel 7 never played before.
  Chip played, fresh;
  for (Chip* c : {&played, &fresh}) {
    c->W(0x31, 0x21);  // slot 13 (modulator of channel 7), sustained
    c->W(0x34, 0x21);  // slot 16 (carrier)
    c->W(0x51, 0x00);
    c->W(0x54, 0x00);
    c->W(0x71, 0xF2);
    c->W(0x74, 0xF2);
    c->W(0x91, 0x0F);
    c->W(0x94, 0x0F);
    c->W(0xC7, 0x0E);  // feedback 7, FM
    c->W(0xA7, 0x80);
  }
  played.W(0xB7, 0x31);
  played.R(2000);
  played.W(0xB7, 0x11);
  for (Chip* c : {&played, &fresh}) {
    c->R(10);
    c->W(0xBD, 0x20);  // rhythm mode on, no drums
    c->R(30000);       // channel 7's operators release to silence
    c->W(0xBD, 0x00);
    c->R(5000);
    c->W(0xB7, 0x31);
  }
  const std::vector<int16_t> a = played.R(400), b = fresh.R(400);
  EXPECT_NE(a, b);
}

// A register program: writes and renders, used by the side-by-side test.
std::vector<std::pair<int, int>> Program() {
  std::vector<std::pair<int, int>> p;  // (reg, value), or (-1, samples)
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  p.push_back({0x01, 0x20});
  p.push_back({0xBD, 0xC0});
  for (int step = 0; step < 300; ++step) {
    const int kind = next() % 8;
    if (kind < 5) {
      static const int bases[] = {0x20, 0x40, 0x60, 0x80, 0xE0};
      p.push_back({bases[next() % 5] + static_cast<int>(next() % 0x16), static_cast<int>(next() & 0xFF)});
    } else if (kind == 5) {
      const int ch = next() % 9;
      p.push_back({0xA0 + ch, static_cast<int>(next() & 0xFF)});
      p.push_back({0xB0 + ch, static_cast<int>(next() & 0x3F)});
      p.push_back({0xC0 + ch, static_cast<int>(next() & 0x0F)});
    } else if (kind == 6) {
      p.push_back({0xBD, static_cast<int>(next() & 0xFF)});
    } else {
      p.push_back({-1, static_cast<int>(next() % 900)});
    }
  }
  return p;
}

TEST_F(Ym3812Test, TwoInstancesSideBySideGiveIdenticalSamples) {
  const auto program = Program();
  for (int32_t rate : {kYm3812NativeRate, 44100}) {
    Chip alone(rate), a(rate), b(rate);
    std::vector<int16_t> outAlone, outA, outB;
    for (const auto& [reg, value] : program) {
      if (reg >= 0) {
        alone.W(static_cast<uint8_t>(reg), static_cast<uint8_t>(value));
        continue;
      }
      const auto part = alone.R(value);
      outAlone.insert(outAlone.end(), part.begin(), part.end());
    }
    // a and b interleaved write by write and sample by sample.
    for (const auto& [reg, value] : program) {
      if (reg >= 0) {
        a.W(static_cast<uint8_t>(reg), static_cast<uint8_t>(value));
        b.W(static_cast<uint8_t>(reg), static_cast<uint8_t>(value));
        continue;
      }
      for (int i = 0; i < value; i += 100) {
        const int n = std::min(100, value - i);
        const auto pa = a.R(n);
        const auto pb = b.R(n);
        outA.insert(outA.end(), pa.begin(), pa.end());
        outB.insert(outB.end(), pb.begin(), pb.end());
      }
    }
    EXPECT_EQ(outA, outB) << rate;
    EXPECT_EQ(outA, outAlone) << rate;
    EXPECT_FALSE(AllZero(outA));
  }
}

// The ymfm profile of the fact sheet's test vectors (ym3812.md 17.1): samples 8 to 39, the sum and
// the sum of absolute values over all N samples.
struct Vector {
  std::vector<std::pair<int, std::vector<std::pair<uint8_t, uint8_t>>>> writes;  // before sample
  int32_t n;
  std::vector<int32_t> window;
  int64_t sum, sumAbs;
};

void CheckVector(const Vector& v) {
  Chip c;
  std::vector<int16_t> out;
  int32_t done = 0;
  for (const auto& [at, list] : v.writes) {
    const auto part = c.R(at - done);
    out.insert(out.end(), part.begin(), part.end());
    done = at;
    for (const auto& [reg, value] : list) c.W(reg, value);
  }
  const auto part = c.R(v.n - done);
  out.insert(out.end(), part.begin(), part.end());
  int64_t sum = 0, sumAbs = 0;
  for (int16_t s : out) {
    sum += s;
    sumAbs += s < 0 ? -s : s;
  }
  std::vector<int32_t> window(out.begin() + 8, out.begin() + 40);
  EXPECT_EQ(window, v.window);
  EXPECT_EQ(sum, v.sum);
  EXPECT_EQ(sumAbs, v.sumAbs);
}

TEST_F(Ym3812Test, FactSheetVectorT1) {
  CheckVector({{{0, {{0x01, 0x20}, {0x20, 0x01}, {0x23, 0xC1}, {0x40, 0x10}, {0x43, 0x00}, {0x60, 0xF4}, {0x63, 0xF2},
                     {0x80, 0x24}, {0x83, 0x25}, {0xC0, 0x0B}, {0xA0, 0x41}, {0x29, 0xE2}, {0x2C, 0x41}, {0x49, 0x1C},
                     {0x4C, 0x02}, {0x69, 0xC3}, {0x6C, 0xA4}, {0x89, 0x15}, {0x8C, 0x36}, {0xE9, 0x01}, {0xEC, 0x02},
                     {0xC4, 0x05}, {0xA4, 0x98}, {0xBD, 0xC0}}},
                {10, {{0xB0, 0x32}, {0xB4, 0x2D}}},
                {3000, {{0xB0, 0x12}, {0xB4, 0x0D}}}},
               5000,
               {0,    0,    238,  522,  820,  1148, 1488, 1840, 2176, 2504, 2800, 3064, 3304, 3512, 3720, 3896,
                4056, 4208, 4336, 4464, 4576, 4672, 4752, 4832, 4896, 4960, 4992, 5024, 5024, 5024, 5008, 4992},
               9148197,
               13844135});
}

TEST_F(Ym3812Test, FactSheetVectorT2Rhythm) {
  CheckVector({{{0, {{0x01, 0x20}, {0xBD, 0x20}, {0x30, 0x01}, {0x33, 0x01}, {0x50, 0x00}, {0x53, 0x00}, {0x70, 0xF6},
                     {0x73, 0xF6}, {0x90, 0xF6}, {0x93, 0xF6}, {0x31, 0x01}, {0x51, 0x00}, {0x71, 0xF8}, {0x91, 0xF6},
                     {0x32, 0x05}, {0x52, 0x00}, {0x72, 0xF7}, {0x92, 0xF6}, {0x34, 0x01}, {0x54, 0x00}, {0x74, 0xF8},
                     {0x94, 0xF6}, {0x35, 0x01}, {0x55, 0x00}, {0x75, 0xF5}, {0x95, 0xF6}, {0xC6, 0x04}, {0xA6, 0x57},
                     {0xB6, 0x09}, {0xA7, 0x03}, {0xB7, 0x0A}, {0xA8, 0x40}, {0xB8, 0x0B}}},
                {10, {{0xBD, 0x3F}}},
                {2500, {{0xBD, 0x20}}}},
               5000,
               {0,      0,      96,     -46,    358,   2128,  4928,   8352,   9952,   10112, 8016,
                6048,   3960,   720,    -14336, -15424, -15904, -15296, -14080, -11264, -10208, -8080,
                8384,   9312,   10304,  10688,  32767,  9152,   7264,   4736,   -11200, -15328},
               -27327375,
               37926105});
}

TEST_F(Ym3812Test, FactSheetVectorT3SlowEnvelope) {
  CheckVector({{{0, {{0x01, 0x20}, {0x08, 0x40}, {0x32, 0x12}, {0x35, 0x31}, {0x52, 0x1A}, {0x55, 0x40}, {0x72, 0x83},
                     {0x75, 0x53}, {0x92, 0x72}, {0x95, 0x74}, {0xC8, 0x0E}, {0xA8, 0xF1}, {0xB8, 0x3A}}},
                {30000, {{0xB8, 0x1A}}}},
               40000,
               std::vector<int32_t>(32, 0),
               -10290,
               3494820});
}

}  // namespace
}  // namespace pellidor
