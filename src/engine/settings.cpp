#include "engine/settings.h"

#include "opl/ym3812.h"

namespace pellidor {

void Settings::SetLoopCount(int32_t count) { loopCount = count <= 0 ? 1 : count > 10 ? 10 : count; }

void Settings::SetThreadPriority(int32_t priority) { threadPriority = priority < -2 || priority > 2 ? 0 : priority; }

int32_t PlaybackSampleRate(const Settings& settings) {
  const int32_t rate = settings.sampleRate;
  return rate < kYm3812MinRate || rate > kYm3812MaxRate ? kDefaultSampleRate : rate;
}

}  // namespace pellidor
