// A small thread layer: Win32 threads in the Windows build, standard threads elsewhere.
#pragma once
#include <cstdint>

namespace pellidor {

struct Thread;
using ThreadBody = int (*)(void* argument);

// Starts body(argument) at once, at a relative priority of -2 (lowest) to 2 (highest) as the platform
// allows (other values run at normal priority). Null when no thread can be started.
Thread* SpawnThread(ThreadBody body, void* argument, int32_t priority);
// Waits without a time limit until the thread has ended, then releases the handle. Null is ignored.
void JoinThread(Thread* thread);
void SleepMilliseconds(int32_t milliseconds);

}  // namespace pellidor
