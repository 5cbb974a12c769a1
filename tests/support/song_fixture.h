// Builds small new-layout song images for tests, and records what a song writes.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "song/song.h"

namespace pellidor::testing {

class SongFixture {
 public:
  explicit SongFixture(int version, int tickRate = 70) : version_(version), tickRate_(tickRate) {}

  // Returns the pattern number.
  int Pattern(std::vector<uint16_t> words) {
    patterns_.push_back(std::move(words));
    return static_cast<int>(patterns_.size() - 1);
  }
  int Instrument(std::vector<uint8_t> bytes) {
    bytes.resize(16);
    instruments_.push_back(std::move(bytes));
    return static_cast<int>(instruments_.size() - 1);
  }
  // An 8-byte record of the effect table (spfx or level pulse).
  void Effect(std::vector<uint8_t> bytes) { effects_.push_back(std::move(bytes)); }
  // Track of channel c in subsong s: first word's low byte = speed, then the order list.
  void Track(int s, int c, uint8_t speed, uint8_t volume, std::vector<uint16_t> order) {
    if (s >= static_cast<int>(subsongs_.size())) subsongs_.resize(s + 1);
    subsongs_[s].push_back({c, speed, volume, std::move(order)});
  }
  void Subsongs(int count) { subsongCount_ = count; }
  void Title(std::string t) { title_ = std::move(t); }
  void Comments(std::string text) { comments_ = std::move(text); }
  void Channels(int n) { channels_ = n; }

  std::vector<uint8_t> Build() const {
    // Reserved up front: growing the 132-byte header in place makes GCC 12 report a false
    // -Warray-bounds inside std::vector's copy.
    std::vector<uint8_t> b;
    b.reserve(4096);
    b.resize(132, 0);
    std::memcpy(b.data(), kSignature, 6);
    b[7] = static_cast<uint8_t>(version_);
    b[8] = static_cast<uint8_t>(tickRate_);
    int count = subsongCount_ >= 0 ? subsongCount_ : static_cast<int>(subsongs_.size());
    b[9] = static_cast<uint8_t>(count);
    std::memcpy(&b[11], title_.data(), std::min<size_t>(title_.size(), 32));
    auto put = [&](size_t at, uint32_t w) {
      b[at] = static_cast<uint8_t>(w);
      b[at + 1] = static_cast<uint8_t>(w >> 8);
    };
    auto words = [&](const std::vector<uint16_t>& ws) {
      size_t at = b.size();
      for (uint16_t w : ws) {
        b.push_back(static_cast<uint8_t>(w));
        b.push_back(static_cast<uint8_t>(w >> 8));
      }
      return at;
    };
    const size_t subsongTable = b.size();
    b.resize(b.size() + 32 * std::max<size_t>(subsongs_.size(), 1), 0);
    const size_t patternTable = b.size();
    b.resize(b.size() + 2 * patterns_.size(), 0);
    for (size_t p = 0; p < patterns_.size(); ++p) put(patternTable + 2 * p, static_cast<uint32_t>(words(patterns_[p])));
    const int volumeAt = channels_ == 10 ? 20 : 18;
    for (size_t s = 0; s < subsongs_.size(); ++s) {
      for (const auto& t : subsongs_[s]) {
        std::vector<uint16_t> track{t.speed};
        track.insert(track.end(), t.order.begin(), t.order.end());
        put(subsongTable + 32 * s + 2 * t.channel, static_cast<uint32_t>(words(track)));
        b[subsongTable + 32 * s + volumeAt + t.channel] = t.volume;
      }
    }
    const size_t instruments = b.size();
    for (const auto& i : instruments_) b.insert(b.end(), i.begin(), i.end());
    const size_t effects = b.size();
    for (const auto& e : effects_) b.insert(b.end(), e.begin(), e.end());
    const size_t info = b.size();
    b.insert(b.end(), comments_.begin(), comments_.end());
    b.push_back(0xFF);
    b.push_back(0xFF);
    put(107, static_cast<uint32_t>(subsongTable));
    put(109, static_cast<uint32_t>(patternTable));
    put(111, static_cast<uint32_t>(instruments));
    put(113, static_cast<uint32_t>(info));
    put(115, static_cast<uint32_t>(effects));
    put(117, 0);
    return b;
  }

 private:
  struct TrackSpec {
    int channel;
    uint8_t speed, volume;
    std::vector<uint16_t> order;
  };
  int version_, tickRate_;
  int subsongCount_ = -1;
  int channels_ = 9;
  std::string title_ = "Fixture";
  std::string comments_;
  std::vector<std::vector<uint16_t>> patterns_;
  std::vector<std::vector<uint8_t>> instruments_;
  std::vector<std::vector<uint8_t>> effects_;
  std::vector<std::vector<TrackSpec>> subsongs_;
};

// Register writes and sample triggers, as (register, value) pairs; a trigger is register -1.
// The instrument most fixtures play: a plain two-operator FM sound.
inline const std::vector<uint8_t> kFixtureInstrument = {0xF1, 0x53, 0x05, 0x01, 0x00, 0xF2, 0x74, 0x1C, 0x01, 0x00, 0x06};

// kFixtureInstrument followed by more record bytes.
inline std::vector<uint8_t> FixtureInstrumentWith(std::vector<uint8_t> more) {
  std::vector<uint8_t> bytes = kFixtureInstrument;
  bytes.insert(bytes.end(), more.begin(), more.end());
  return bytes;
}

// Speed 128 on the accumulator: every tick a row boundary, never a read-ahead, so the song never
// reports its end and its length scan reaches the cap.
inline SongFixture EndlessSong(int tickRate) {
  SongFixture f(4, tickRate);
  f.Instrument(kFixtureInstrument);
  f.Pattern({0x0130, 0x0230, 0xFFFF});
  f.Track(0, 0, 128, 0, {0, 0xFFFF, 0});
  return f;
}

struct Recording {
  std::vector<std::pair<int, int>> writes;
  uint8_t latch = 0;
  ChipSink sink{this, Write, Read, Trigger};

  static void Write(void* c, int port, uint8_t v) {
    auto* r = static_cast<Recording*>(c);
    if (port == 0)
      r->latch = v;
    else
      r->writes.push_back({r->latch, v});
  }
  static uint8_t Read(void*, int) { return 0; }
  static void Trigger(void* c, const uint8_t* d, const uint8_t*, int32_t) {
    static_cast<Recording*>(c)->writes.push_back({-1, d ? 1 : 0});
  }
  // Value last written to reg, or -1.
  int Last(int reg) const {
    for (auto it = writes.rbegin(); it != writes.rend(); ++it)
      if (it->first == reg) return it->second;
    return -1;
  }
  bool Wrote(int reg) const { return Last(reg) >= 0; }
};

// A song loaded from fixture bytes and bound to a recording port.
struct LoadedFixture {
  Song song{};
  Recording rec;
  explicit LoadedFixture(const std::vector<uint8_t>& bytes, const char* name = "fixture.d00") {
    InstallDefaultHooksOnce();
    result = LoadSong(CreateImageFromMemory(bytes.data(), static_cast<int32_t>(bytes.size())), &song, name);
    if (result == LoadOk) BindSong(&song, Emulator, &rec.sink);
  }
  ~LoadedFixture() { ReleaseSong(&song); }
  // Runs n ticks; returns the 1-based ticks that reported the end.
  std::vector<int> Ticks(int n) {
    std::vector<int> ends;
    for (int k = 1; k <= n; ++k)
      if (TickSong(&song)) ends.push_back(k);
    return ends;
  }
  int result;
};

}  // namespace pellidor::testing
