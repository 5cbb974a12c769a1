// D01: the sampled channel 9 (which events start which descriptor, what it never writes, how it
// ends), and the shared song pair driven through the replay into a sampled voice.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "sample/sample_file.h"
#include "sample/voice.h"
#include "song_fixture.h"

using namespace pellidor;
using namespace pellidor::testing;

namespace {

constexpr int kDescriptors = 8;

// What the port received on one step: register writes, and triggers as the descriptor's offset
// in the song image (-1 for a stop) with the sample data handed over.
struct Trigger {
  int tick;
  int descriptor;
  const uint8_t* samples;
  int32_t size;
};
struct Recorder {
  const uint8_t* song = nullptr;
  int tick = 0;  // 0 = init, -1 = start
  int writes = 0;
  std::vector<Trigger> triggers;
  ChipSink sink{this, [](void* c, int port, uint8_t) { static_cast<Recorder*>(c)->writes += port; },
                [](void*, int) -> uint8_t { return 0; },
                [](void* c, const uint8_t* d, const uint8_t* s, int32_t n) {
                  auto* r = static_cast<Recorder*>(c);
                  r->triggers.push_back({r->tick, d ? static_cast<int>(d - r->song) : -1, s, n});
                }};
};

// A D01 image whose sample table (kDescriptors records) is appended at its end.
struct D01Image {
  std::vector<uint8_t> bytes;
  int table;
  int Descriptor(int i) const { return table + 8 * i; }
};
D01Image Build(const SongFixture& f) {
  D01Image image{f.Build(), 0};
  image.table = static_cast<int>(image.bytes.size());
  image.bytes.resize(image.bytes.size() + 8 * kDescriptors, 0);
  image.bytes[117] = static_cast<uint8_t>(image.table);
  image.bytes[118] = static_cast<uint8_t>(image.table >> 8);
  return image;
}

// Channel 9 alone (speed 1: an event of duration 0 lasts two ticks, the first starts on tick 2).
SongFixture SampledChannel(std::vector<uint16_t> pattern, std::vector<uint16_t> order = {0, 0xFFFE},
                           uint8_t volume = 0) {
  SongFixture f(2);
  f.Channels(10);
  f.Instrument(kFixtureInstrument);
  f.Pattern(std::move(pattern));
  f.Track(0, 9, 1, volume, std::move(order));
  return f;
}

struct Played {
  Song song{};
  Recorder rec;
  Played(const std::vector<uint8_t>& bytes, int ticks, const std::vector<uint8_t>* samples = nullptr) {
    InstallDefaultHooksOnce();
    EXPECT_EQ(LoadSong(CreateImageFromMemory(bytes.data(), static_cast<int32_t>(bytes.size())), &song, "x.d01"),
              LoadOk);
    if (samples) song.sampleImage = CreateImageFromMemory(samples->data(), static_cast<int32_t>(samples->size()));
    rec.song = song.songImage->data;
    BindSong(&song, Emulator, &rec.sink);
    rec.tick = -1;
    StartSong(&song, 0);
    for (rec.tick = 1; rec.tick <= ticks; ++rec.tick)
      if (TickSong(&song)) ends.push_back(rec.tick);
  }
  ~Played() { ReleaseSong(&song); }
  // (tick, descriptor) of the triggers after the subsong started.
  std::vector<std::pair<int, int>> Starts() const {
    std::vector<std::pair<int, int>> out;
    for (const Trigger& t : rec.triggers)
      if (t.tick > 0) out.push_back({t.tick, t.descriptor});
    return out;
  }
  std::vector<int> ends;
};

TEST(D01, OnlyUntiedPitchedNotesStartTheSample) {
  struct Case {
    const char* what;
    uint16_t word;
    bool starts;
  } cases[] = {
      {"pitched", 0x0030, true},
      {"pitched, no transposition", 0x00B0, true},
      {"pitched past the note table", 0x007D, true},
      {"bit 14 is not read", 0x4030, true},
      {"bit 15 is not read", 0x8030, true},
      {"tie", 0x2030, false},
      {"key-off", 0x0000, false},
      {"hold", 0x007E, false},
      {"rest after a pitched note", 0x6000, false},
      {"longer rest", 0x6003, false},
  };
  for (const Case& c : cases) {
    D01Image image = Build(SampledChannel({0xC003, 0x0030, c.word, 0xFFFF}));
    Played p(image.bytes, 6);
    std::vector<std::pair<int, int>> want = {{2, image.Descriptor(3)}};
    if (c.starts) want.push_back({4, image.Descriptor(3)});
    EXPECT_EQ(p.Starts(), want) << c.what;
  }
}

TEST(D01, InstrumentCommandSelectsTheDescriptor) {
  struct Case {
    const char* what;
    std::vector<uint16_t> pattern;
    std::vector<int> descriptors;  // per started note; -1 = voice stopped
  } cases[] = {
      {"3 then 5", {0xC003, 0x0030, 0xC005, 0x0040}, {3, 5}},
      {"the last command before the note wins", {0xC001, 0xC002, 0x0030}, {2}},
      {"the instrument holds for later notes", {0xC004, 0x0030, 0x0031}, {4, 4}},
      {"no command: descriptor 0", {0x0030}, {0}},
      {"vibrato, slide, level, transposition change nothing", {0x7F05, 0xD010, 0x9010, 0xC006, 0x0030}, {6}},
      {"last descriptor inside the image", {0xC000 + kDescriptors - 1, 0x0030}, {kDescriptors - 1}},
      {"descriptor at the end of the image", {0xC000 + kDescriptors, 0x0030}, {-1}},
      {"largest instrument number", {0xCFFF, 0x0030}, {-1}},
  };
  for (Case& c : cases) {
    c.pattern.push_back(0xFFFF);
    D01Image image = Build(SampledChannel(c.pattern, {0x8003, 0, 0xFFFE}));
    Played p(image.bytes, 10);
    std::vector<std::pair<int, int>> want;
    for (size_t i = 0; i < c.descriptors.size(); ++i)
      want.push_back({2 + 2 * static_cast<int>(i), c.descriptors[i] < 0 ? -1 : image.Descriptor(c.descriptors[i])});
    EXPECT_EQ(p.Starts(), want) << c.what;
  }
}

TEST(D01, DescriptorStraddlingTheImageEndStopsTheVoice) {
  D01Image image = Build(SampledChannel({0xC001, 0x0030, 0xFFFF}));
  // Move the table so that descriptor 1 has only 4 of its 8 bytes inside.
  const int table = static_cast<int>(image.bytes.size()) - 12;
  image.bytes[117] = static_cast<uint8_t>(table);
  image.bytes[118] = static_cast<uint8_t>(table >> 8);
  Played p(image.bytes, 4);
  EXPECT_EQ(p.Starts(), (std::vector<std::pair<int, int>>{{2, -1}}));
}

TEST(D01, SampledChannelWritesNoRegister) {
  // Every kind of word on channel 9, and its end: only triggers reach the port.
  D01Image image = Build(SampledChannel({0x7F05, 0xD010, 0x9010, 0xC002, 0x0130, 0x2030, 0x0000, 0x007E, 0x6001, 0xFFFF},
                                        {0x8105, 0, 0xFFFE}));
  Played p(image.bytes, 0);
  const int afterStart = p.rec.writes;
  for (p.rec.tick = 1; p.rec.tick <= 40; ++p.rec.tick) TickSong(&p.song);
  EXPECT_EQ(p.rec.writes, afterStart);
  EXPECT_EQ(p.Starts(), (std::vector<std::pair<int, int>>{{2, image.Descriptor(2)}}));
  // The channel stopped at its end word without stopping the voice.
  EXPECT_EQ(p.song.state.channels[9].active, 0);
}

TEST(D01, ReadsTheNewHeaderWordsWhateverTheFirstByte) {
  // A first byte of 0 or 1 makes the loader take the old layout, but the D01 replay still reads its
  // tables from the new header's words (the subsong count at byte 9 included).
  D01Image image = Build(SampledChannel({0xC001, 0x0130, 0xC003, 0x0130, 0xFFFF}));
  Played intact(image.bytes, 8);
  for (uint8_t first : {0, 1}) {
    image.bytes[0] = first;
    Played old(image.bytes, 8);
    EXPECT_EQ(old.Starts(), intact.Starts());
    EXPECT_EQ(old.rec.writes, intact.rec.writes);
  }
  EXPECT_EQ(intact.Starts().size(), 2u);
}

TEST(D01, SubsongStartStopsTheVoiceUnlessChannelNineKeepsItsState) {
  struct Case {
    uint8_t volume;
    bool stops;
  } cases[] = {{0x00, true}, {0x3F, true}, {0x40, true}, {0x80, false}, {0xFF, false}};
  for (const Case& c : cases) {
    D01Image image = Build(SampledChannel({0x0030, 0xFFFF}, {0, 0xFFFE}, c.volume));
    Played p(image.bytes, 0);
    int stops = 0;
    for (const Trigger& t : p.rec.triggers) {
      EXPECT_EQ(t.descriptor, -1);
      stops += t.tick == -1;
    }
    EXPECT_EQ(p.rec.triggers.front().tick, 0);  // init stops the voice in any case
    EXPECT_EQ(stops, c.stops ? 1 : 0) << int(c.volume);
  }
}

TEST(D01, SongEndsWhenAllTenChannelsHaveEnded) {
  struct Case {
    const char* what;
    bool sampledTrack;
    std::vector<int> ends;
  } cases[] = {
      // Channel 0 passes its jump on every read-ahead after the first (ticks 3, 5, 7, ...).
      {"no track on channel 9: its bit is set on every tick", false, {3, 5, 7, 9, 11, 13, 15, 17, 19}},
      // Channel 9 reads four one-row events a pass: its jump comes on ticks 9 and 17.
      {"channel 9 loops every 8 ticks", true, {9, 17}},
  };
  for (const Case& c : cases) {
    SongFixture f(2);
    f.Channels(10);
    f.Instrument(kFixtureInstrument);
    f.Pattern({0x0030, 0xFFFF});
    f.Pattern({0x0030, 0x0030, 0x0030, 0x0030, 0xFFFF});
    f.Track(0, 0, 1, 0, {0, 0xFFFF, 0});
    if (c.sampledTrack) f.Track(0, 9, 1, 0, {1, 0xFFFF, 0});
    Played p(Build(f).bytes, 20);
    EXPECT_EQ(p.ends, c.ends) << c.what;
  }
}

TEST(D01, TriggersCarryTheSongsSampleData) {
  D01Image image = Build(SampledChannel({0x0030, 0xFFFF}));
  const std::vector<uint8_t> samples(500, 0x80);
  {
    Played p(image.bytes, 2, &samples);
    ASSERT_EQ(p.rec.triggers.back().tick, 2);
    EXPECT_EQ(p.rec.triggers.back().samples, p.song.sampleImage->data);
    EXPECT_EQ(p.rec.triggers.back().size, 500);
  }
  Played p(image.bytes, 2);
  ASSERT_EQ(p.rec.triggers.back().tick, 2);
  EXPECT_EQ(p.rec.triggers.back().samples, nullptr);
  EXPECT_EQ(p.rec.triggers.back().size, 0);
}

// The shared pair played through the replay into a voice, 630 samples a tick at 44100 Hz: after
// each start, output sample n (from 1) plays the byte at start + n x step + (n x fraction >> 16).
TEST(D01, SharedPairMixesEveryStartFromItsTick) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(PELLIDOR_SHARED_DIR) / "songs";
  if (!fs::exists(dir / "d01_samples.s01")) GTEST_SKIP() << "no shared songs";
  InstallDefaultHooksOnce();
  Song song{};
  ASSERT_EQ(LoadSongFile((dir / "d01_samples.d01").string().c_str(), &song), LoadOk);
  ASSERT_NE(song.sampleImage, nullptr);
  const uint8_t* bytes = song.sampleImage->data;

  constexpr int32_t kRate = 44100, kPerTick = kRate / 70, kTicks = 200;
  SampleVoice voice;
  SampleVoiceReset(&voice, kRate);
  struct Started {
    SampleVoice* voice;
    const uint8_t* descriptor;
    bool now;
  } started{&voice, nullptr, false};
  const ChipSink sink{&started, [](void*, int, uint8_t) {}, [](void*, int) -> uint8_t { return 0; },
                      [](void* c, const uint8_t* d, const uint8_t* s, int32_t n) {
                        auto* st = static_cast<Started*>(c);
                        SampleVoiceStart(st->voice, d, s, n);
                        st->descriptor = d;
                        st->now = true;
                      }};
  BindSong(&song, Emulator, &sink);
  StartSong(&song, 0);

  int starts = 0, heard = 0;
  uint64_t n = 0;
  uint32_t start = 0, limit = 0, step = 0, fraction = 0;
  std::vector<int16_t> block(kPerTick);
  for (int k = 1; k <= kTicks; ++k) {
    started.now = false;
    TickSong(&song);
    if (started.now && started.descriptor) {
      const uint8_t* d = started.descriptor;
      const uint32_t length = d[2] | d[3] << 8, tc = d[6] | d[7] << 8, r = 1000000 / (256 - tc);
      start = d[0] | d[1] << 8;
      limit = length > 40 ? length - 40 : 0;
      step = r / kRate;
      fraction = static_cast<uint32_t>((static_cast<uint64_t>(r % kRate) << 16) / kRate);
      n = 0;
      ++starts;
    } else if (started.now) {
      limit = 0;
    }
    std::fill(block.begin(), block.end(), 0);
    SampleVoiceMixInto(&voice, block.data(), kPerTick);
    for (int32_t j = 0; j < kPerTick; ++j) {
      ++n;
      const uint64_t position = n * step + ((n * fraction) >> 16);
      const int want = position < limit ? (bytes[start + position] - 128) * 256 : 0;
      ASSERT_EQ(block[static_cast<size_t>(j)], want) << "tick " << k << " sample " << j;
      heard += want != 0;
    }
  }
  EXPECT_GT(starts, 10);
  EXPECT_GT(heard, 1000);
  ReleaseSong(&song);
}

}  // namespace
