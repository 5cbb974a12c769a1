// The YM3812 instance: reset state, status and timers, CSM, waveform-select enable, the bus that
// spreads bursts of writes, key-on latency, continuity across calls, two instances side by side,
// channel taps.
#include <gtest/gtest.h>

#include <algorithm>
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
  c.W(0x04, 0x80);  // IRQ reset clears the flags once stored (next frame), the timer keeps running
  EXPECT_EQ(c.Status(), 0xC6);
  c.R(1);
  EXPECT_EQ(c.Status(), 0x06);
  c.R(7);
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

TEST_F(Ym3812Test, Timer1StartsAtTheEndOfItsWritesFrameAndStopHolds) {
  // The start bit is latched at the end of the frame the write lands in, after that frame's tick: a
  // start stored before frame 3 (whose end is a tick) loads the preset for frame 4 and first counts
  // at the end of frame 7.
  Chip c;
  c.R(2);
  c.W(0x02, 0xFF);  // stored before frame 2
  c.W(0x04, 0x01);  // stored before frame 3
  c.R(5);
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
  c.R(1);
  EXPECT_EQ(c.Status(), 0x06);
  c.R(64);
  EXPECT_EQ(c.Status(), 0x06);
}

TEST_F(Ym3812Test, CsmKeysEverySlotOnForOneFrameAtTimer1sStartAndOverflows) {
  // Each load of timer 1's counter (its start, and the frame after each overflow) keys every slot on
  // for one frame while 0x08 bit 7 is set.
  Chip c, plain;
  for (Chip* k : {&c, &plain}) {
    SetUpVoice(*k);
    k->W(0x02, 0x80);  // overflow after 128 ticks = 512 frames
  }
  c.W(0x08, 0x80);  // CSM; no channel key
  EXPECT_TRUE(AllZero(c.R(16)));
  EXPECT_TRUE(AllZero(plain.R(16)));
  c.W(0x04, 0x01);
  plain.W(0x04, 0x01);
  EXPECT_TRUE(AllZero(plain.R(2000)));
  const std::vector<int16_t> start = c.R(400);
  EXPECT_FALSE(AllZero(start));  // the start's pulse began an attack; the release follows
  Chip d;  // the same, stopped before its overflow
  SetUpVoice(d);
  d.W(0x02, 0x80);
  d.W(0x08, 0x80);
  d.R(16);
  d.W(0x04, 0x01);
  d.R(400);
  d.W(0x04, 0x00);
  EXPECT_NE(c.R(1600), d.R(1600));  // the overflow's pulse retriggers
}

TEST_F(Ym3812Test, WaveformWritesNeedTheEnableBit) {
  // Waveform 1 written with 0x01 bit 5 clear is discarded: the note plays a sine, as without it.
  Chip withWrite, without, enabled, latched;
  for (Chip* c : {&withWrite, &without, &enabled, &latched}) SetUpVoice(*c);
  withWrite.W(0xE3, 0x01);
  enabled.W(0x01, 0x20);
  enabled.W(0xE3, 0x01);
  // A stored waveform stays when the bit is cleared later.
  latched.W(0x01, 0x20);
  latched.W(0xE3, 0x01);
  latched.W(0x01, 0x00);
  for (Chip* c : {&withWrite, &without, &enabled, &latched}) {
    c->R(100);  // every write stored
    c->W(0xB0, 0x32);
  }
  const std::vector<int16_t> a = withWrite.R(2000), b = without.R(2000), e = enabled.R(2000);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, e);
  EXPECT_EQ(latched.R(2000), e);
}

TEST_F(Ym3812Test, KeyOnIsHeardAfterTheFrameItLandsIn) {
  // An instant attack keyed on in frame n: the carriers of channels 0-5 are heard from output word
  // n + 1, those of channels 6-8 (slots 15-17, a word late) from n + 2.
  const struct {
    int channel;
    int32_t delay;
  } cases[] = {{0, 1}, {4, 1}, {5, 1}, {6, 2}, {8, 2}};
  for (const auto& k : cases) {
    Chip c;
    const int mod = (k.channel / 3) * 8 + k.channel % 3;  // register offset of the modulator
    c.W(static_cast<uint8_t>(0x20 + mod + 3), 0x01);
    c.W(static_cast<uint8_t>(0x40 + mod), 0x3F);
    c.W(static_cast<uint8_t>(0x40 + mod + 3), 0x00);
    c.W(static_cast<uint8_t>(0x60 + mod + 3), 0xF0);
    c.W(static_cast<uint8_t>(0xA0 + k.channel), 0x98);
    c.R(100);  // every write stored
    c.W(static_cast<uint8_t>(0xB0 + k.channel), 0x32);  // stored in the next frame
    const std::vector<int16_t> out = c.R(4);
    int32_t first = 0;
    while (first < 4 && out[static_cast<size_t>(first)] == 0) ++first;
    EXPECT_EQ(first, k.delay) << "channel " << k.channel;
  }
}

TEST_F(Ym3812Test, KeyOffAndKeyOnWrittenTogetherRestartTheNoteAFrameApart) {
  // On the bus a key-off and a key-on written at once land a frame apart, so the note restarts.
  Chip held, rewritten, gap;
  for (Chip* c : {&held, &rewritten, &gap}) {
    SetUpVoice(*c);
    c->W(0xB0, 0x32);
    c->R(3000);
  }
  rewritten.W(0xB0, 0x12);
  rewritten.W(0xB0, 0x32);
  gap.W(0xB0, 0x12);
  std::vector<int16_t> b = gap.R(1);
  gap.W(0xB0, 0x32);
  const std::vector<int16_t> rest = gap.R(2000);
  b.insert(b.end(), rest.begin(), rest.end());
  const std::vector<int16_t> a = rewritten.R(2001);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, held.R(2001));
}

// Nine additive channels holding sine notes, every operator at full level: any change of an
// operator's level, a channel's F-number or the rhythm bit is heard in the frame it takes effect.
void SetUpNineNotes(Chip& c) {
  c.W(0x01, 0x20);
  for (int ch = 0; ch < 9; ++ch) {
    const int mod = (ch / 3) * 8 + ch % 3;
    for (int op : {mod, mod + 3}) {
      c.W(static_cast<uint8_t>(0x20 + op), 0x21);
      c.W(static_cast<uint8_t>(0x40 + op), 0x00);
      c.W(static_cast<uint8_t>(0x60 + op), 0xF0);
      c.W(static_cast<uint8_t>(0x80 + op), 0x00);
    }
    c.W(static_cast<uint8_t>(0xC0 + ch), 0x01);
    c.W(static_cast<uint8_t>(0xA0 + ch), static_cast<uint8_t>(0x20 + 23 * ch));
    c.W(static_cast<uint8_t>(0xB0 + ch), 0x31);
  }
}

struct Write {
  uint8_t reg, value;
};

constexpr int32_t kBurstAt = 400;  // the setup's writes are all stored by then

// The writes given to the chip one by one, each at the frame where it lands.
std::vector<int16_t> RenderPlaced(const std::vector<Write>& writes, const std::vector<int32_t>& frames, int32_t total) {
  Chip c;
  SetUpNineNotes(c);
  std::vector<int16_t> out = c.R(kBurstAt);
  for (size_t i = 0; i < writes.size(); ++i) {
    const auto part = c.R(frames[i] - static_cast<int32_t>(out.size()));
    out.insert(out.end(), part.begin(), part.end());
    c.W(writes[i].reg, writes[i].value);
  }
  const auto rest = c.R(total - static_cast<int32_t>(out.size()));
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

TEST_F(Ym3812Test, BusStoresEachWriteOfABurstAtItsSlotsPosition) {
  // A burst written at frame 400. A write lands at the first frame from then and after the previous
  // write's whose store point (operator register of slot q: 18n - 18 + q; channel c: 18n + c; other:
  // 18n + 1) is 8 cycles or more after the previous one's.
  const struct {
    const char* name;
    std::vector<Write> burst;
    std::vector<int32_t> frames;
  } cases[] = {
      {"operators below 6, 6-8 and from 9: a frame apart", {{0x40, 0x10}, {0x49, 0x10}, {0x4C, 0x10}, {0x43, 0x10}},
       {400, 401, 402, 403}},
      {"channel, then an operator of slot 0: two frames", {{0xA1, 0x99}, {0x40, 0x20}, {0xA7, 0x55}}, {400, 402, 403}},
      {"rhythm bit, then operators of slots 8 and 9", {{0xBD, 0x20}, {0x4A, 0x20}, {0x4B, 0x20}}, {400, 402, 403}},
      {"rhythm bit, then an operator of slot 9: one frame", {{0xBD, 0x20}, {0x4B, 0x20}}, {400, 401}},
      {"aliased channel address (0xA9 is 0xA0)", {{0x48, 0x08}, {0xA9, 0x77}}, {400, 401}},
  };
  for (const auto& k : cases) {
    Chip c;
    SetUpNineNotes(c);
    std::vector<int16_t> burst = c.R(kBurstAt);
    for (const Write& w : k.burst) c.W(w.reg, w.value);
    const auto rest = c.R(400);
    burst.insert(burst.end(), rest.begin(), rest.end());
    EXPECT_EQ(burst, RenderPlaced(k.burst, k.frames, 800)) << k.name;
    std::vector<int32_t> late = k.frames;
    ++late.back();
    EXPECT_NE(burst, RenderPlaced(k.burst, late, 800)) << k.name << ": the last write is heard where it lands";
  }
}

TEST_F(Ym3812Test, BusKeepsALongBurstInOrderAcrossTicksAndRenderCalls) {
  // 300 level writes at once reach slot 1 a frame apart, past the next tick's writes, which queue
  // behind them; render calls of any size see the same frames.
  std::vector<Write> writes;
  std::vector<int32_t> frames;
  for (int i = 0; i < 300; ++i) {
    writes.push_back({0x41, static_cast<uint8_t>(i % 64)});
    frames.push_back(kBurstAt + i);
  }
  writes.push_back({0xA4, 0x40});  // written at the next tick, lands after the last of the burst
  frames.push_back(kBurstAt + 300);
  constexpr int32_t kTick = kBurstAt + 60, kTotal = 1300;
  const std::vector<int16_t> placed = RenderPlaced(writes, frames, kTotal);
  for (int32_t piece : {kTotal, 7, 1}) {
    Chip c;
    SetUpNineNotes(c);
    std::vector<int16_t> out = c.R(kBurstAt);
    for (int i = 0; i < 300; ++i) c.W(writes[static_cast<size_t>(i)].reg, writes[static_cast<size_t>(i)].value);
    while (out.size() < kTotal) {
      if (out.size() == kTick) c.W(0xA4, 0x40);
      const int32_t left = kTotal - static_cast<int32_t>(out.size());
      const int32_t toTick = out.size() < kTick ? kTick - static_cast<int32_t>(out.size()) : left;
      const auto part = c.R(std::min({piece, left, toTick}));
      out.insert(out.end(), part.begin(), part.end());
    }
    EXPECT_EQ(out, placed) << "pieces of " << piece;
  }
}

TEST_F(Ym3812Test, BurstLongerThanTheWriteQueueEndsWithItsLastValues) {
  // 3000 writes without a render: each gets its frame on the bus as ever (the last about 3100 frames
  // on), but only the newest 1024 wait for it, the older ones are stored at once. Once all have
  // landed the chip sounds as one that got only the last values.
  Chip flooded, direct;
  for (Chip* c : {&flooded, &direct}) {
    SetUpNineNotes(*c);
    c->R(kBurstAt);
  }
  for (int i = 0; i < 3000; ++i) flooded.W(static_cast<uint8_t>(0x40 + i % 0x16), static_cast<uint8_t>(i & 0x3F));
  for (int i = 3000 - 0x16; i < 3000; ++i) direct.W(static_cast<uint8_t>(0x40 + i % 0x16), static_cast<uint8_t>(i & 0x3F));
  flooded.R(3500);
  direct.R(3500);
  EXPECT_EQ(flooded.R(500), direct.R(500));
}

TEST_F(Ym3812Test, ResetDropsTheWritesStillOnTheBus) {
  Chip c, fresh;
  SetUpNineNotes(c);  // some 90 writes, most still queued
  c.R(10);
  Ym3812Reset(c.chip);
  EXPECT_TRUE(AllZero(c.R(200)));
  Ym3812Reset(c.chip);
  SetUpVoice(c);
  SetUpVoice(fresh);
  c.W(0xB0, 0x32);
  fresh.W(0xB0, 0x32);
  EXPECT_EQ(c.R(500), fresh.R(500));  // the first write after a reset lands as on a new chip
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

// Channel taps: one channel's share is the whole output word before the DAC; with several channels
// the shares add up to it; taps change nothing in the mix; at another rate each output sample gets
// the shares of the native frame nearest to it, as late as the resampler's window makes the sound.
struct Taps {
  std::vector<std::vector<int16_t>> data = std::vector<std::vector<int16_t>>(9);
  int16_t* pointers[9] = {};
  explicit Taps(int32_t n, int skip = -1) {
    for (int c = 0; c < 9; ++c) {
      data[static_cast<size_t>(c)].assign(static_cast<size_t>(n), 0x5A5A);
      if (c != skip) pointers[c] = data[static_cast<size_t>(c)].data();
    }
  }
};

// The DAC word of an accumulator value.
int16_t Dac(int32_t v) {
  v = v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
  const int32_t s = v ^ (v >> 31);
  int32_t low = 0;
  for (int bits = 512, mask = 1; bits <= 16384; bits <<= 1, mask = mask * 2 + 1)
    if (s >= bits) low = mask;
  return static_cast<int16_t>(v & ~low);
}

TEST_F(Ym3812Test, ChannelTapsAreEachChannelsShareOfTheOutputWord) {
  constexpr int32_t kN = 6000;
  // Channel 8 alone: its share is the word; the other taps stay 0, a null one untouched.
  {
    Chip c;
    Taps taps(kN, 3);
    Ym3812SetChannelTaps(c.chip, taps.pointers);
    c.W(0x32, 0x01);
    c.W(0x35, 0x01);
    c.W(0x52, 0x00);
    c.W(0x55, 0x00);
    c.W(0x72, 0xF4);
    c.W(0x75, 0xF4);
    c.W(0xC8, 0x0E);
    c.W(0xA8, 0x98);
    c.W(0xB8, 0x32);
    const std::vector<int16_t> out = c.R(kN);
    for (int32_t i = 0; i < kN; ++i) {
      ASSERT_EQ(Dac(taps.data[8][static_cast<size_t>(i)]), out[static_cast<size_t>(i)]) << i;
      for (int ch = 0; ch < 8; ++ch)
        ASSERT_EQ(taps.data[static_cast<size_t>(ch)][static_cast<size_t>(i)], ch == 3 ? 0x5A5A : 0);
    }
  }
  // Nine channels, then rhythm mode with every drum: the shares add up to the word; the mix is the
  // one rendered without taps.
  Chip tapped, plain;
  Taps taps(2 * kN);
  Ym3812SetChannelTaps(tapped.chip, taps.pointers);
  std::vector<int16_t> out, reference;
  for (Chip* c : {&tapped, &plain}) {
    SetUpNineNotes(*c);
    for (uint8_t op : {0x10, 0x11, 0x12, 0x13, 0x14, 0x15}) c->W(static_cast<uint8_t>(0x40 + op), 0x08);
    std::vector<int16_t>& o = c == &tapped ? out : reference;
    o = c->R(kN);
    c->W(0xBD, 0x3F);
    int16_t* second[9];  // the taps of a call start at its first output
    for (int ch = 0; ch < 9; ++ch) second[ch] = taps.pointers[ch] + kN;
    Ym3812SetChannelTaps(tapped.chip, second);
    const auto part = c->R(kN);
    o.insert(o.end(), part.begin(), part.end());
  }
  EXPECT_EQ(out, reference);
  for (size_t i = 0; i < out.size(); ++i) {
    int32_t sum = 0;
    for (int ch = 0; ch < 9; ++ch) sum += taps.data[static_cast<size_t>(ch)][i];
    ASSERT_EQ(Dac(sum), out[i]) << i;
  }
}

TEST_F(Ym3812Test, ChannelTapsAtAnotherRatePickTheNearestNativeFrame) {
  constexpr int32_t kNative = 20000;
  Chip native, resampled(44100);
  Taps nativeTaps(kNative);
  const int32_t outputs = static_cast<int32_t>(int64_t{kNative} * 44100 * 72 / kYm3812Clock) - 200;
  Taps taps(outputs);
  Ym3812SetChannelTaps(native.chip, nativeTaps.pointers);
  Ym3812SetChannelTaps(resampled.chip, taps.pointers);
  for (Chip* c : {&native, &resampled}) SetUpNineNotes(*c);
  native.R(kNative);
  std::vector<int16_t> out;
  while (static_cast<int32_t>(out.size()) < outputs) {
    int16_t* at[9];
    for (int ch = 0; ch < 9; ++ch) at[ch] = taps.pointers[ch] + out.size();
    Ym3812SetChannelTaps(resampled.chip, at);
    const auto part = resampled.R(std::min(333, outputs - static_cast<int32_t>(out.size())));
    out.insert(out.end(), part.begin(), part.end());
  }
  auto nearest = [](int32_t k) { return (int64_t{k} * kYm3812Clock * 2 + 72 * 44100) / (2 * 72 * 44100); };
  // The delay: where channel 0's first sound appears in each.
  int32_t heard = 0;
  while (taps.data[0][static_cast<size_t>(heard)] == 0) ++heard;
  int32_t frame = 0;
  while (nativeTaps.data[0][static_cast<size_t>(frame)] == 0) ++frame;
  const int64_t delay = nearest(heard) - frame;
  EXPECT_GT(delay, 0);
  EXPECT_LT(delay, 400);
  for (int32_t k = 0; k < outputs; ++k) {
    const int64_t at = nearest(k) - delay;
    for (int ch = 0; ch < 9; ++ch)
      ASSERT_EQ(taps.data[static_cast<size_t>(ch)][static_cast<size_t>(k)],
                at < 0 ? 0 : nativeTaps.data[static_cast<size_t>(ch)][static_cast<size_t>(at)])
          << "output " << k << " channel " << ch;
  }
  Ym3812SetChannelTaps(resampled.chip, nullptr);  // off again: nothing more is written
  taps.data[0][0] = 0x1234;
  resampled.R(100);
  EXPECT_EQ(taps.data[0][0], 0x1234);
}

}  // namespace
}  // namespace pellidor
