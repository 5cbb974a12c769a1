// A recording stand-in for the window system: dialog controls as values, messages as logs, the
// player's query answers as a table, and settings files as maps.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/platform.h"

namespace pellidor::testing {

struct Message {
  WindowHandle window;
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
  bool operator==(const Message&) const = default;
};

struct FakeWindows {
  // Dialog controls.
  std::map<int, std::string> texts;
  std::map<int, int> checks;
  int radioFirst = 0, radioLast = 0, radioChecked = 0;
  std::vector<Message> itemMessages;  // window = the control id
  intptr_t trackbarPosition = 0;
  std::vector<intptr_t> endedWith;
  void* userData = nullptr;
  std::vector<std::string> opened;
  int shownResource = 0;
  // Messages.
  std::vector<Message> posted;
  std::vector<intptr_t> asked;
  std::map<intptr_t, intptr_t> answers;  // query -> answer
  std::vector<Message> forwarded;        // reached the previous window procedure
  // Windows and subclassing.
  bool hostProcess = true;
  WindowHandle equalizer = nullptr, playlist = nullptr;
  std::map<WindowHandle, void*> procs;  // current procedure per window
  // Settings files: path -> section -> key -> value.
  std::map<std::string, std::map<std::string, std::map<std::string, std::string>>> files;
  std::vector<std::string> writeOrder;
  bool writesFail = false;
  std::string modulePath = "C:\\Program Files\\Player\\Plugins\\in_pellidor.dll";
};

FakeWindows& Fake();
// Installs the fake platform and clears its state.
void InstallFakePlatform();
// The value a fake subclassing puts in place for hook index i.
void* HookProc(int index);

inline WindowHandle Window(uintptr_t n) { return reinterpret_cast<WindowHandle>(n); }

}  // namespace pellidor::testing
