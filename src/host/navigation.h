// Subsong navigation: while a song plays, the player's main, equalizer and playlist windows are
// subclassed, so that next, previous and the end of a track step through the file's subsongs first.
#pragma once
#include <cstdint>

#include "host/winamp_abi.h"

namespace pellidor {

struct Player;

enum WindowIndex : int { MainWindowIndex = 0, EqualizerWindowIndex = 1, PlaylistWindowIndex = 2 };
enum Interception : int { Pass = 0, Swallow = 1 };

struct HookedWindow {
  WindowHandle window;  // null when not subclassed
  void* previousProc;
};

struct WindowHookState {
  int hooksInstalled;
  HookedWindow windows[3];  // by WindowIndex: main, equalizer ("Winamp EQ"), playlist ("Winamp PE")
};

struct SubsongNavigation {
  Player* player;  // currentSubsong, keepSubsong, the playing song's subsongCount, the main window
  WindowHookState hooks;
};

// Subclasses the three windows when the process is the player and its main window is known.
void InstallWindowHooks(SubsongNavigation* navigation);
void RemoveWindowHooks(SubsongNavigation* navigation);
// The decision for one message arriving at window index; may post, ask and remove before it returns.
Interception InterceptMessage(SubsongNavigation* navigation, int index, WindowHandle window, uint32_t message,
                              uintptr_t wParam, intptr_t lParam);
// The body of the three hook procedures.
intptr_t HookProcedure(SubsongNavigation* navigation, int index, WindowHandle window, uint32_t message,
                       uintptr_t wParam, intptr_t lParam);

}  // namespace pellidor
