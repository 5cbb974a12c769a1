#include "engine/settings.h"

namespace pellidor {

void Settings::SetLoopCount(int32_t count) { loopCount = count <= 0 ? 1 : count > 10 ? 10 : count; }

void Settings::SetThreadPriority(int32_t priority) { threadPriority = priority < -2 || priority > 2 ? 0 : priority; }

int32_t PlaybackSampleRate(const Settings& settings) {
  const int32_t rate = settings.sampleRate;
  return rate <= 0 || rate > kMaximumSampleRate ? kDefaultSampleRate : rate;
}

}  // namespace pellidor
