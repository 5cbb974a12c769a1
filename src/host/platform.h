// The window-system and file operations the host integration needs, as one table: the Windows build
// fills it with the Win32 calls, the tests with fakes.
#pragma once
#include <cstdint>

#include "host/winamp_abi.h"
#include "base/hooks.h"

namespace pellidor {

inline constexpr int kPathCapacity = 260;

struct HostPlatform {
  // The heap and the file operations the module installs; null keeps the library's defaults.
  const MemoryHooks* memoryHooks;
  const FileHooks* fileHooks;
  // A name from an ANSI entry point in UTF-8, through MemAllocate (the file APIs' code page, a short
  // name made long); null when it cannot be converted.
  char* (*ansiNameToUtf8)(const char* name);
  // length units of UTF-16 text in the ANSI code page, '?' for what it cannot show: the bytes written,
  // at most capacity, never part of a character.
  int32_t (*wideTextToAnsi)(const uint16_t* text, int32_t length, char* out, int32_t capacity);
  bool (*fileExists)(const char* path);  // an existing file, not a folder
  // A resource of the module: its bytes stay valid while the module is loaded. 0 when found.
  int (*findResource)(InstanceHandle instance, int number, const char* type, const uint8_t** data, int32_t* size);
  // Module file name of instance, zero-terminated in buffer; the number of characters, 0 on failure.
  int (*moduleFileName)(InstanceHandle instance, char* buffer, int capacity);
  // Full path of path into buffer (which may be path itself); the number of characters, 0 on failure.
  int (*fullPathName)(const char* path, char* buffer, int capacity);
  // Private-profile (INI) files.
  // False when the key is missing (or its value empty).
  bool (*profileString)(const char* section, const char* key, char* buffer, int capacity, const char* path);
  int (*writeProfileString)(const char* section, const char* key, const char* value, const char* path);

  // Dialogs and their controls.
  intptr_t (*showDialog)(InstanceHandle instance, int resource, WindowHandle parent, int kind, void* object);
  int (*endDialog)(WindowHandle dialog, intptr_t result);
  void* (*dialogUserData)(WindowHandle dialog);
  void (*setDialogUserData)(WindowHandle dialog, void* data);
  int (*checkRadioButton)(WindowHandle dialog, int first, int last, int id);
  int (*checkButton)(WindowHandle dialog, int id, int checked);
  int (*setItemInt)(WindowHandle dialog, int id, uint32_t value);
  uint32_t (*itemInt)(WindowHandle dialog, int id);  // unsigned decimal; 0 when not a number
  int (*setItemText)(WindowHandle dialog, int id, const char* text);
  intptr_t (*sendItemMessage)(WindowHandle dialog, int id, uint32_t message, uintptr_t wParam, intptr_t lParam);
  // The shell's "open" verb on a document or address (owner, show command 0).
  void (*openAddress)(WindowHandle owner, const char* address);

  // Windows of the player.
  intptr_t (*sendMessage)(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
  int (*postMessage)(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
  bool (*isHostProcess)();  // a module named "winamp.exe" is loaded
  uint32_t (*windowThread)(WindowHandle window);
  WindowHandle (*findThreadWindow)(uint32_t thread, const char* className);
  // Subclasses window with hook procedure index (0-2); returns the previous procedure.
  void* (*subclassWindow)(WindowHandle window, int index);
  void (*restoreWindowProc)(WindowHandle window, void* previousProc);
  intptr_t (*callWindowProc)(void* proc, WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
};

// Every operation failing quietly: what is in force until a platform is installed.
HostPlatform InertHostPlatform();
void InstallHostPlatform(const HostPlatform& platform);
const HostPlatform& Platform();

// Dialog kinds, passed through showDialog to the dialog procedure.
enum DialogKind : int { AboutDialogKind = 0, ConfigDialogKind = 1, SongInfoDialogKind = 2 };

}  // namespace pellidor
