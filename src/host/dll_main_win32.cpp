// The module's entry points: the input record the player looks up, the extended file information and
// decoding exports of newer players, and the load and unload work.
#include <windows.h>

#include <cstdint>

#include "host/extended.h"
#include "host/module.h"
#include "host/platform_win32.h"

// The wide exports below cast wchar_t pointers to uint16_t pointers, which is only sound while
// both have the same size. A target with a 4-byte wchar_t stops the build here instead of
// misreading names.
static_assert(sizeof(wchar_t) == sizeof(uint16_t));
// C linkage keeps the C++ parameter types out of the exported names, so the player can look them
// up by name.
#define EXPORT extern "C" __declspec(dllexport)

EXPORT pellidor::In_Module* __cdecl winampGetInModule2() { return pellidor::ModuleRecord(); }

EXPORT int __cdecl winampGetExtendedFileInfo(const char* file, const char* field, char* out, int outLength) {
  return pellidor::ExtendedFileInfoAnsi(file, field, out, outLength);
}
EXPORT int __cdecl winampGetExtendedFileInfoW(const wchar_t* file, const char* field, wchar_t* out, int outLength) {
  return pellidor::ExtendedFileInfoWide(reinterpret_cast<const uint16_t*>(file), field,
                                        reinterpret_cast<uint16_t*>(out), outLength);
}

EXPORT void* __cdecl winampGetExtendedRead_open(const char* file, int* size, int* bitsPerSample, int* channels,
                                                int* sampleRate) {
  return pellidor::ExtendedReadOpenAnsi(file, size, bitsPerSample, channels, sampleRate);
}
EXPORT void* __cdecl winampGetExtendedRead_openW(const wchar_t* file, int* size, int* bitsPerSample, int* channels,
                                                 int* sampleRate) {
  return pellidor::ExtendedReadOpenWide(reinterpret_cast<const uint16_t*>(file), size, bitsPerSample, channels,
                                        sampleRate);
}
EXPORT size_t __cdecl winampGetExtendedRead_getData(void* handle, char* destination, size_t length, int* killswitch) {
  return pellidor::ExtendedReadData(handle, destination, length, killswitch);
}
EXPORT int __cdecl winampGetExtendedRead_setTime(void* handle, int ms) {
  return pellidor::ExtendedReadSetTime(handle, ms);
}
EXPORT void __cdecl winampGetExtendedRead_close(void* handle) { pellidor::ExtendedReadClose(handle); }

// Thread notifications fall through both branches. On a detach, a non-null reserved means the
// process itself is ending: the other threads are already gone, perhaps in the middle of holding a
// lock, so the unload work is skipped.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(instance);
    // The platform has to be in place first, because LoadModule installs the file and memory hooks
    // from what Platform() returns.
    pellidor::InstallHostPlatform(pellidor::Win32HostPlatform());
    pellidor::LoadModule(instance);
  } else if (reason == DLL_PROCESS_DETACH && !reserved) {
    // Unloaded while the process goes on: no window may keep a procedure of this module.
    pellidor::UnloadModule();
  }
  // A FALSE on attach would make the load fail, so the module loads whatever happened above.
  return TRUE;
}
