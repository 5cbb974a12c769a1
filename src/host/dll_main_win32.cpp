// The module's entry points: the one export the player looks up, and the load and unload work.
#include <windows.h>

#include "host/module.h"
#include "host/platform_win32.h"

extern "C" __declspec(dllexport) pellidor::In_Module* __cdecl winampGetInModule2() {
  return pellidor::ModuleRecord();
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(instance);
    pellidor::InstallHostPlatform(pellidor::Win32HostPlatform());
  } else if (reason == DLL_PROCESS_DETACH && !reserved) {
    // Unloaded while the process goes on: no window may keep a procedure of this module.
    pellidor::UnloadModule();
  }
  return TRUE;
}
