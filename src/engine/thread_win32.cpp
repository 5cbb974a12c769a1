// Win32 threads (the Windows build's thread model has no std::thread). The priorities -2..2 are the
// platform's own relative levels, lowest to highest.
#include <windows.h>

#include "engine/thread.h"
#include "base/hooks.h"

namespace pellidor {

struct Thread {
  HANDLE handle;
  ThreadBody body;
  void* argument;
};

namespace {

DWORD WINAPI Run(LPVOID context) {
  auto* t = static_cast<Thread*>(context);
  return static_cast<DWORD>(t->body(t->argument));
}

}  // namespace

Thread* SpawnThread(ThreadBody body, void* argument, int32_t priority) {
  auto* t = static_cast<Thread*>(MemAllocate(sizeof(Thread)));
  if (!t) return nullptr;
  t->body = body;
  t->argument = argument;
  t->handle = ::CreateThread(nullptr, 0, Run, t, 0, nullptr);
  if (!t->handle) {
    MemFree(t);
    return nullptr;
  }
  ::SetThreadPriority(t->handle, priority >= -2 && priority <= 2 ? priority : THREAD_PRIORITY_NORMAL);
  return t;
}

void JoinThread(Thread* t) {
  if (!t) return;
  ::WaitForSingleObject(t->handle, INFINITE);
  ::CloseHandle(t->handle);
  MemFree(t);
}

void SleepMilliseconds(int32_t milliseconds) { ::Sleep(static_cast<DWORD>(milliseconds)); }

}  // namespace pellidor
