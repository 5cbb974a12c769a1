#include "engine/settings.h"

#include <atomic>

#include "opl/ym3812.h"

namespace pellidor {

void Settings::SetLoopCount(int32_t count) {
  std::atomic_ref<int32_t>(loopCount).store(count <= 0 ? 1 : count > 10 ? 10 : count, std::memory_order_relaxed);
}

int32_t SharedLoopCount(const Settings& settings) {
  return std::atomic_ref<int32_t>(const_cast<int32_t&>(settings.loopCount)).load(std::memory_order_relaxed);
}

void Settings::SetThreadPriority(int32_t priority) { threadPriority = priority < -2 || priority > 2 ? 0 : priority; }

int32_t PlaybackSampleRate(const Settings& settings) {
  const int32_t rate = settings.sampleRate;
  return rate < kYm3812MinRate || rate > kYm3812MaxRate ? kDefaultSampleRate : rate;
}

}  // namespace pellidor
