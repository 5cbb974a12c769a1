// The plug-in's own file opens on Win32: songs and sample files only from regular files, never from a
// named pipe or a device, whatever they would deliver.
#include <windows.h>

#include <cstdio>
#include <string>

#include "base/hooks.h"
#include "host/platform_win32.h"

namespace {

constexpr const wchar_t* kPipe = L"\\\\.\\pipe\\pellidor-platform-test";
constexpr const char* kPipeName = "\\\\.\\pipe\\pellidor-platform-test";
volatile LONG stop = 0;

// Hands a few bytes to each client, until stopped.
DWORD WINAPI Serve(void*) {
  while (!stop) {
    HANDLE pipe = CreateNamedPipeW(kPipe, PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES,
                                   4096, 4096, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return 1;
    if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
      DWORD written = 0;
      WriteFile(pipe, "JCH&\x02\x66", 6, &written, nullptr);
      FlushFileBuffers(pipe);
      DisconnectNamedPipe(pipe);
    }
    CloseHandle(pipe);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const pellidor::HostPlatform platform = pellidor::Win32HostPlatform();
  pellidor::InstallMemoryHooks(*platform.memoryHooks);
  const pellidor::FileHooks* files = platform.fileHooks;
  HANDLE server = CreateThread(nullptr, 0, Serve, nullptr, 0, nullptr);
  Sleep(100);
  int failed = 0;
  auto expect = [&](const char* name, bool opens) {
    void* h = files->open(name);
    const bool ok = (h != nullptr) == opens;
    std::printf("%s: %s %s\n", ok ? "ok" : "FAILED", name, opens ? "opens" : "is refused");
    if (h) files->close(h);
    failed += !ok;
  };
  expect(kPipeName, false);
  expect("\\\\.\\NUL", false);
  expect("NUL", false);
  expect("CON", false);
  if (argc > 1) expect(argv[1], true);  // a regular file
  InterlockedExchange(&stop, 1);
  HANDLE client = CreateFileW(kPipe, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (client != INVALID_HANDLE_VALUE) CloseHandle(client);
  WaitForSingleObject(server, 5000);
  std::printf("%d failed\n", failed);
  return failed ? 1 : 0;
}
