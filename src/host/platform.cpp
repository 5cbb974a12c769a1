/*
 * Keeps one process-wide table of host operations and hands it out by reference. The table starts
 * with stubs that do nothing and report failure, so callers can call through it before anything is
 * installed. InstallHostPlatform copies the whole struct over it, so a reference taken earlier
 * from Platform() sees the new pointers too.
 */
#include "host/platform.h"

namespace pellidor {

HostPlatform InertHostPlatform() {
  // Value-initialization leaves memoryHooks and fileHooks null. An operation added to the struct
  // needs a stub below, or calling it before installation goes through a null pointer.
  HostPlatform p{};
  p.ansiNameToUtf8 = [](const char*) -> char* { return nullptr; };
  p.wideTextToAnsi = [](const uint16_t*, int32_t, char*, int32_t) -> int32_t { return 0; };
  p.fileExists = [](const char*) { return false; };
  // Nonzero is the failure here, as findResource returns 0 for success; *data and *size stay
  // unwritten.
  p.findResource = [](InstanceHandle, int, const char*, const uint8_t**, int32_t*) { return 1; };
  p.moduleFileName = [](InstanceHandle, char*, int) { return 0; };
  p.fullPathName = [](const char*, char*, int) { return 0; };
  p.profileString = [](const char*, const char*, char*, int, const char*) { return false; };
  p.writeProfileString = [](const char*, const char*, const char*, const char*) { return 0; };
  // -1 rather than 0, because 0 can be a result passed to endDialog.
  p.showDialog = [](InstanceHandle, int, WindowHandle, int, void*) -> intptr_t { return -1; };
  p.endDialog = [](WindowHandle, intptr_t) { return 0; };
  p.dialogUserData = [](WindowHandle) -> void* { return nullptr; };
  p.setDialogUserData = [](WindowHandle, void*) {};
  p.checkRadioButton = [](WindowHandle, int, int, int) { return 0; };
  p.checkButton = [](WindowHandle, int, int) { return 0; };
  p.setItemInt = [](WindowHandle, int, uint32_t) { return 0; };
  p.itemInt = [](WindowHandle, int) -> uint32_t { return 0; };
  p.setItemText = [](WindowHandle, int, const char*) { return 0; };
  p.sendItemMessage = [](WindowHandle, int, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; };
  p.openAddress = [](WindowHandle, const char*) {};
  p.sendMessage = [](WindowHandle, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; };
  p.postMessage = [](WindowHandle, uint32_t, uintptr_t, intptr_t) { return 0; };
  p.isHostProcess = [] { return false; };
  p.windowThread = [](WindowHandle) -> uint32_t { return 0; };
  p.findThreadWindow = [](uint32_t, const char*) -> WindowHandle { return nullptr; };
  p.subclassWindow = [](WindowHandle, int) -> void* { return nullptr; };
  p.restoreWindowProc = [](WindowHandle, void*) {};
  p.callWindowProc = [](void*, WindowHandle, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; };
  return p;
}

namespace {
HostPlatform gPlatform = InertHostPlatform();
}  // namespace

void InstallHostPlatform(const HostPlatform& platform) { gPlatform = platform; }
const HostPlatform& Platform() { return gPlatform; }

}  // namespace pellidor
