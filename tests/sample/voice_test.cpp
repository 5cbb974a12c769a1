// The sampled voice: stepping, the unplayed tail, saturation, bounds, the pool, and the shared
// sample pair mixed descriptor by descriptor.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "sample/voice.h"
#include "base/hooks.h"

using namespace pellidor;

namespace {

std::vector<uint8_t> Descriptor(uint32_t start, uint32_t length, uint32_t tc) {
  return {static_cast<uint8_t>(start), static_cast<uint8_t>(start >> 8), static_cast<uint8_t>(length),
          static_cast<uint8_t>(length >> 8), 0xAA, 0xAA, static_cast<uint8_t>(tc), static_cast<uint8_t>(tc >> 8)};
}

// Mixes count samples of a fresh voice onto a buffer holding `floor` everywhere.
std::vector<int16_t> Play(const std::vector<uint8_t>& d, const std::vector<uint8_t>& samples, int32_t rate,
                          int32_t count, int16_t floor = 0, SampleVoice* keep = nullptr) {
  SampleVoice local;
  SampleVoice* v = keep ? keep : &local;
  SampleVoiceReset(v, rate);
  SampleVoiceStart(v, d.data(), samples.data(), static_cast<int32_t>(samples.size()));
  std::vector<int16_t> out(static_cast<size_t>(count), floor);
  SampleVoiceMixInto(v, out.data(), count);
  return out;
}

int Heard(const std::vector<int16_t>& out) {
  int n = 0;
  for (int16_t s : out) n += s != 0;
  return n;
}

// Sample rate 1000000 / (256 - tc) equal to the output rate 10000: one byte per output sample.
constexpr uint32_t kOneToOne = 156;

TEST(SampleVoice, StepFromTimeConstantAndOutputRate) {
  struct Case {
    uint32_t tc;
    int32_t rate;
    uint32_t step;
    uint16_t fraction;
  } cases[] = {
      {195, 44100, 0, 24361},  // 16393 Hz
      {0, 44100, 0, 5804},     // 3906 Hz
      {255, 44100, 22, 44285}, // 1000000 Hz
      {255, 48000, 20, 54613},
      {255, 11025, 90, 46068},
      {166, 11025, 1, 511},    // 11111 Hz
      {kOneToOne, 10000, 1, 0},
  };
  std::vector<uint8_t> samples(200, 0x80);
  for (const Case& c : cases) {
    SampleVoice v;
    Play(Descriptor(0, 100, c.tc), samples, c.rate, 1, 0, &v);
    EXPECT_EQ(v.step, c.step) << c.tc << " at " << c.rate;
    EXPECT_EQ(v.stepFraction, c.fraction) << c.tc << " at " << c.rate;
    EXPECT_EQ(v.triggered, 0);
  }
}

TEST(SampleVoice, PositionAdvancesBeforeTheRead) {
  std::vector<uint8_t> samples(100);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(0x80 + i);
  // Same rate: byte 0 is skipped.
  std::vector<int16_t> out = Play(Descriptor(0, 100, kOneToOne), samples, 10000, 3);
  EXPECT_EQ(out, (std::vector<int16_t>{1 * 256, 2 * 256, 3 * 256}));
  // Half the output rate (5000 Hz, step 0 + 32768): every byte twice from byte 0 on.
  out = Play(Descriptor(0, 100, 56), samples, 10000, 4);
  EXPECT_EQ(out, (std::vector<int16_t>{0, 1 * 256, 1 * 256, 2 * 256}));
  // Start counts from the first byte of the file.
  out = Play(Descriptor(10, 90, kOneToOne), samples, 10000, 2);
  EXPECT_EQ(out, (std::vector<int16_t>{11 * 256, 12 * 256}));
}

TEST(SampleVoice, LastFortyBytesAreNeverPlayed) {
  struct Case {
    uint32_t length;
    uint32_t tc;
    int heard;
  } cases[] = {
      {1000, kOneToOne, 959},  // positions 1..959
      {1000, 56, 1919},        // half rate: position 0 once, 1..959 twice
      {42, kOneToOne, 1},
      {41, kOneToOne, 0},
      {40, kOneToOne, 0},
      {3, kOneToOne, 0},
      {0, kOneToOne, 0},
  };
  std::vector<uint8_t> samples(1200, 0xFF);
  for (const Case& c : cases) {
    SampleVoice v;
    std::vector<int16_t> out = Play(Descriptor(0, c.length, c.tc), samples, 10000, 3000, 0, &v);
    EXPECT_EQ(Heard(out), c.heard) << c.length << " tc " << c.tc;
    // Once finished it stays silent, however long it is mixed.
    std::vector<int16_t> later(5000, 0);
    SampleVoiceMixInto(&v, later.data(), 5000);
    EXPECT_EQ(Heard(later), 0) << c.length;
  }
}

TEST(SampleVoice, SumsSaturate) {
  struct Case {
    uint8_t byte;
    int16_t below, sum;
  } cases[] = {
      {0xFF, 30000, 32767}, {0x00, -30000, -32768}, {0x00, 30000, 30000 - 32768}, {0xFF, -30000, -30000 + 32512},
      {0x80, 1234, 1234},   {0xC0, 0, 16384},       {0x7F, 32767, 32767 - 256},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> samples(100, c.byte);
    EXPECT_EQ(Play(Descriptor(0, 100, kOneToOne), samples, 10000, 1, c.below)[0], c.sum) << int(c.byte);
  }
}

TEST(SampleVoice, DescriptorsPastTheSampleFilePlayOnlyWhatLiesInside) {
  std::vector<uint8_t> samples(300, 0xFF);
  struct Case {
    const char* what;
    uint32_t start, length;
    int heard;
  } cases[] = {
      {"inside", 100, 150, 109},
      {"end past the file", 100, 65535, 199},  // positions 1..199
      {"start at the end", 300, 100, 0},
      {"start past the end", 0xFFFF, 0xFFFF, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Heard(Play(Descriptor(c.start, c.length, kOneToOne), samples, 10000, 70000)), c.heard) << c.what;
}

TEST(SampleVoice, LongFastSamplesEndInsteadOfWrappingToTheirStart) {
  // 1000000 Hz at 11025 Hz: 90 bytes a step; near the top of the 16-bit range a wrapping
  // position would start the sample over.
  std::vector<uint8_t> samples(70000, 0xFF);
  std::vector<int16_t> out = Play(Descriptor(0, 0xFFFF, 255), samples, 11025, 2000);
  const int heard = Heard(out);
  EXPECT_EQ(heard, 722);  // the last read is at 65487; the next step passes 65535 - 40
  for (size_t i = static_cast<size_t>(heard); i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
}

TEST(SampleVoice, RatesThatCannotBeFormedAreSilent) {
  std::vector<uint8_t> samples(300, 0xFF);
  struct Case {
    uint32_t tc;
    int32_t rate;
  } cases[] = {{256, 44100}, {257, 44100}, {0xFFFF, 44100}, {kOneToOne, 0}, {kOneToOne, -44100}};
  for (const Case& c : cases) {
    SampleVoice v;
    EXPECT_EQ(Heard(Play(Descriptor(0, 200, c.tc), samples, c.rate, 100, 0, &v)), 0) << c.tc << " " << c.rate;
    EXPECT_EQ(v.descriptor, nullptr);
  }
}

TEST(SampleVoice, StartsAndStops) {
  std::vector<uint8_t> samples(300, 0xFF);
  const std::vector<uint8_t> d = Descriptor(0, 200, kOneToOne);
  SampleVoice v;
  SampleVoiceReset(&v, 10000);
  std::vector<int16_t> out(10, 0);
  SampleVoiceMixInto(&v, out.data(), 10);  // never started
  EXPECT_EQ(Heard(out), 0);

  // Mixing in pieces continues where the last piece stopped.
  SampleVoiceStart(&v, d.data(), samples.data(), 300);
  std::vector<int16_t> pieces(200, 0);
  for (int at = 0; at < 200; at += 7) SampleVoiceMixInto(&v, pieces.data() + at, std::min(7, 200 - at));
  EXPECT_EQ(pieces, Play(d, samples, 10000, 200));

  // A null start silences; a null buffer changes nothing, so a start survives it.
  SampleVoiceStart(&v, d.data(), samples.data(), 300);
  SampleVoiceStart(&v, nullptr, nullptr, 0);
  out.assign(10, 0);
  SampleVoiceMixInto(&v, out.data(), 10);
  EXPECT_EQ(Heard(out), 0);
  SampleVoiceStart(&v, d.data(), nullptr, 300);
  SampleVoiceMixInto(&v, out.data(), 10);
  EXPECT_EQ(Heard(out), 0);
  SampleVoiceStart(&v, d.data(), samples.data(), 300);
  SampleVoiceMixInto(&v, nullptr, 10);
  EXPECT_EQ(v.triggered, 1);
  SampleVoiceMixInto(&v, out.data(), 10);
  EXPECT_EQ(Heard(out), 10);
}

TEST(SampleVoicePool, CreatesOnceAndIgnoresMissingVoices) {
  InstallDefaultHooksOnce();
  std::vector<uint8_t> samples(300, 0xFF);
  const std::vector<uint8_t> d = Descriptor(0, 200, kOneToOne);
  auto heardOn = [&](int32_t n) {
    std::vector<int16_t> out(10, 0);
    SampleVoiceTrigger(n, d.data(), samples.data(), 300);
    SampleVoiceMix(n, out.data(), 10);
    return Heard(out);
  };
  EXPECT_EQ(heardOn(0), 0);  // no pool
  ASSERT_EQ(SampleVoiceInit(1, 10000), 0);
  EXPECT_EQ(SampleVoiceInit(1, 10000), -1);
  EXPECT_EQ(heardOn(0), 10);
  EXPECT_EQ(heardOn(1), 0);
  EXPECT_EQ(heardOn(-1), 0);
  SampleVoiceRelease();
  EXPECT_EQ(heardOn(0), 0);

  ASSERT_EQ(SampleVoiceInit(5, 10000), 0);  // room for two
  EXPECT_EQ(heardOn(1), 10);
  EXPECT_EQ(heardOn(2), 0);
  SampleVoiceRelease();

  ASSERT_EQ(SampleVoiceInit(0, 10000), 0);
  EXPECT_EQ(heardOn(0), 0);
  EXPECT_EQ(SampleVoiceInit(1, 10000), -1);
  SampleVoiceRelease();
  SampleVoiceRelease();  // twice is harmless
}

TEST(SampleVoicePool, ShortMemoryLeavesNoPool) {
  InstallDefaultHooksOnce();
  const MemoryHooks saved = CurrentMemoryHooks();
  static int allowed;
  MemoryHooks failing = saved;
  failing.allocate = [](int32_t size) -> void* { return allowed-- > 0 ? DefaultMemoryHooks().allocate(size) : nullptr; };
  for (int budget : {0, 1}) {
    allowed = budget;
    InstallMemoryHooks(failing);
    const int r = SampleVoiceInit(2, 44100);
    InstallMemoryHooks(saved);
    EXPECT_EQ(r, -1) << budget;
    // The pool is empty and can be created once memory is there.
    ASSERT_EQ(SampleVoiceInit(2, 44100), 0) << budget;
    SampleVoiceRelease();
  }
}

// The shared sample file mixed with the descriptors of its song: each output sample equals the
// byte at start + n * step + (n * stepFraction >> 16) after n output samples, until length - 40.
TEST(SampleVoice, SharedSamplePairMixesByClosedForm) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(PELLIDOR_SHARED_DIR) / "songs";
  if (!fs::exists(dir / "d01_samples.s01")) GTEST_SKIP() << "no shared songs";
  auto read = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  };
  const std::vector<uint8_t> song = read(dir / "d01_samples.d01"), samples = read(dir / "d01_samples.s01");
  const uint32_t table = song[117] | song[118] << 8;
  for (int32_t rate : {44100, 22050, 11025}) {
    for (uint32_t i : {0u, 2u, 3u, 5u}) {
      const uint8_t* d = song.data() + table + 8 * i;
      ASSERT_LE(table + 8 * i + 8, song.size());
      const uint32_t start = d[0] | d[1] << 8, length = d[2] | d[3] << 8, tc = d[6] | d[7] << 8;
      ASSERT_LE(start + length, samples.size()) << "descriptor " << i;
      const uint64_t r = 1000000 / (256 - tc), step = r / rate, fraction = (r % rate) * 65536 / rate;
      const int32_t count = 8000;
      std::vector<int16_t> out = Play(std::vector<uint8_t>(d, d + 8), samples, rate, count);
      int heard = 0;
      for (int32_t j = 0; j < count; ++j) {
        const uint64_t n = static_cast<uint64_t>(j) + 1, position = n * step + ((n * fraction) >> 16);
        const int want = position < length - 40 ? (samples[start + position] - 128) * 256 : 0;
        ASSERT_EQ(out[static_cast<size_t>(j)], want) << "descriptor " << i << " at " << rate << " sample " << j;
        heard += position < length - 40;
      }
      EXPECT_GT(heard, 100);
    }
  }
}

}  // namespace
