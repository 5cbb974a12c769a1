/*
 * Clamps what the setters take and lets a playback read the loop count while another thread
 * changes it. Relaxed atomics suffice because the count publishes no other data; both branches
 * keep the field a plain int32_t.
 */
#include "engine/settings.h"

#include <atomic>

#include "opl/ym3812.h"

namespace pellidor {

#if defined(__cpp_lib_atomic_ref)
void Settings::SetLoopCount(int32_t count) {
  std::atomic_ref<int32_t>(loopCount).store(count <= 0 ? 1 : count > 10 ? 10 : count, std::memory_order_relaxed);
}

int32_t SharedLoopCount(const Settings& settings) {
  // The const is cast away only to form the atomic_ref; nothing is written through it.
  return std::atomic_ref<int32_t>(const_cast<int32_t&>(settings.loopCount)).load(std::memory_order_relaxed);
}
#else
// A standard library without atomic_ref (emscripten's): the compiler's own atomics.
void Settings::SetLoopCount(int32_t count) {
  __atomic_store_n(&loopCount, count <= 0 ? 1 : count > 10 ? 10 : count, __ATOMIC_RELAXED);
}

int32_t SharedLoopCount(const Settings& settings) { return __atomic_load_n(&settings.loopCount, __ATOMIC_RELAXED); }
#endif

void Settings::SetThreadPriority(int32_t priority) { threadPriority = priority < -2 || priority > 2 ? 0 : priority; }

int32_t PlaybackSampleRate(const Settings& settings) {
  const int32_t rate = settings.sampleRate;
  return rate < kYm3812MinRate || rate > kYm3812MaxRate ? kDefaultSampleRate : rate;
}

}  // namespace pellidor
