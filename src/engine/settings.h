// The persistent playback configuration and the rules of its setters.
#pragma once
#include <cstdint>

namespace pellidor {

inline constexpr int32_t kDefaultSampleRate = 44100;
inline constexpr uint8_t kFileAssociateFlag = 1;  // flags bit 0
inline constexpr uint8_t kInfiniteFlag = 2;       // flags bit 1

struct Settings {
  int32_t sampleRate = kDefaultSampleRate;  // not validated; see PlaybackSampleRate
  int32_t threadPriority = 0;               // -2..2, the platform's relative thread priority levels
  int32_t channelMask = 1023;               // stored and loaded, read by nothing else
  int32_t loopCount = 2;                    // passes per song, 1..10
  uint8_t flags = kFileAssociateFlag;

  // 0 or less becomes 1, above 10 becomes 10. A running playback reads the count (SharedLoopCount)
  // at its next end report, so the store is atomic.
  void SetLoopCount(int32_t count);
  // Outside -2..2 becomes 0 (normal), not the nearer bound.
  void SetThreadPriority(int32_t priority);
};

// loopCount as the playback thread reads it while the host's thread may change it.
int32_t SharedLoopCount(const Settings& settings);

// The rate a playback runs at: sampleRate, or the default 44100 when the chip cannot render it
// (outside 8000..192000, so also 0 and below).
int32_t PlaybackSampleRate(const Settings& settings);

}  // namespace pellidor
