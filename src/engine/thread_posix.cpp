// POSIX threads (error codes rather than exceptions, and no heap block outside the memory hooks).
// Linux keeps a nice value per thread, so a priority becomes the thread's own nice value:
// -2 → +10, -1 → +5, 1 → -5, 2 → -10. Lowering always works; raising needs CAP_SYS_NICE (or an
// RLIMIT_NICE allowance) and otherwise leaves the thread at normal priority.
#include <errno.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "engine/thread.h"
#include "base/hooks.h"

namespace pellidor {

struct Thread {
  pthread_t id;
  ThreadBody body;
  void* argument;
  int32_t priority;
};

namespace {

[[maybe_unused]] int NiceValue(int32_t priority) {  // used where threads take a nice value (Linux)
  static constexpr int kNice[5] = {10, 5, 0, -5, -10};
  return priority >= -2 && priority <= 2 ? kNice[priority + 2] : 0;
}

void* Run(void* context) {
  auto* t = static_cast<Thread*>(context);
#ifdef __linux__
  if (const int nice = NiceValue(t->priority))
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice);
#endif
  t->body(t->argument);
  return nullptr;
}

}  // namespace

Thread* SpawnThread(ThreadBody body, void* argument, int32_t priority) {
  auto* t = static_cast<Thread*>(MemAllocate(sizeof(Thread)));
  if (!t) return nullptr;
  *t = Thread{pthread_t{}, body, argument, priority};
  if (pthread_create(&t->id, nullptr, Run, t) != 0) {
    MemFree(t);
    return nullptr;
  }
  return t;
}

void JoinThread(Thread* t) {
  if (!t) return;
  pthread_join(t->id, nullptr);
  MemFree(t);
}

void SleepMilliseconds(int32_t milliseconds) {
  timespec duration{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&duration, &duration) != 0 && errno == EINTR) {
  }
}

}  // namespace pellidor
