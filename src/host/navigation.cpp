/*
 * Steps through a file's subsongs by intercepting messages to the player's windows. Each hook
 * procedure enters HookProcedure, which asks InterceptMessage for a decision and forwards the
 * message to the previous window procedure unless it was swallowed. Rules holds the decisions: it
 * moves currentSubsong and posts a play command, or, when no subsong is left, removes the hooks
 * and posts a command that moves through the playlist. The hooked windows and their old procedures
 * are kept in SubsongNavigation, which installation, removal and interception share.
 */
#include "host/navigation.h"

#include "engine/player.h"
#include "host/platform.h"

namespace pellidor {
namespace {

// In WindowIndex order. The first entry is null because the main window comes from the host record
// and is not searched for.
constexpr const char* kWindowClasses[3] = {nullptr, "Winamp EQ", "Winamp PE"};

struct Rules {
  SubsongNavigation* navigation;
  const HostPlatform& platform;
  // A copy of the handle, so posting still works after Remove has cleared the handles in the hook
  // state.
  WindowHandle window;  // the window that received the message

  Player& player() const { return *navigation->player; }
  void Remove() const { RemoveWindowHooks(navigation); }
  void Post(uint32_t message, uintptr_t wParam, intptr_t lParam) const {
    platform.postMessage(window, message, wParam, lParam);
  }
  void PostCommand(uint16_t id) const { Post(kMsgCommand, id, 0); }
  // Needs the hooks in place: Remove nulls the main window's handle, so every question must come
  // before it. The query itself passes through the main hook, which forwards it to the player.
  intptr_t Ask(intptr_t query) const {
    return platform.sendMessage(navigation->hooks.windows[MainWindowIndex].window, WM_WA_IPC, 0, query);
  }
  int32_t SubsongCount() const { return player().song.header.subsongCount; }

  Interception Restart() const {
    if (Ask(IPC_ISPLAYING) == 0) return Swallow;
    // The player answers 0 when stopped, 1 when playing and 3 when paused. A stopped player keeps
    // the newly chosen subsong but is not started.
    if (Ask(IPC_ISPLAYING) == 3) {
      Remove();
      PostCommand(kCommandPause);
    }
    PostCommand(kCommandPlay);
    return Swallow;
  }

  Interception Previous(int32_t step) const {
    // A step past the first subsong is not clamped: from subsong 4, ten back gives -6 and leads to
    // the previous list entry. On the first entry, position 0, the command is swallowed and
    // nothing changes.
    const int32_t c = player().currentSubsong - step;
    if (c >= 0) {
      player().currentSubsong = c;
      player().keepSubsong = true;
      return Restart();
    }
    if (Ask(IPC_GETLISTPOS) > 0) {
      Remove();
      PostCommand(kCommandPrevious);
    }
    return Swallow;
  }

  Interception Next(int32_t step) const {
    const int32_t c = player().currentSubsong + step;
    // Subsongs count from 0, so with 8 of them the last is 7; ten forward from 0 gives 10 and
    // moves on to the next list entry.
    if (c <= SubsongCount() - 1) {
      player().currentSubsong = c;
      player().keepSubsong = true;
      return Restart();
    }
    const intptr_t position = Ask(IPC_GETLISTPOS);
    const intptr_t length = Ask(IPC_GETLISTLENGTH);
    if (position < length - 1) {
      Remove();
      PostCommand(kCommandNext);
    }
    return Swallow;
  }

  Interception EndOfSubsong() const {
    // Unlike Next, this restarts without asking for the play state, and at the end of the list it
    // passes the message on so that the player handles the end itself.
    const int32_t c = player().currentSubsong + 1;
    if (c <= SubsongCount() - 1) {
      player().currentSubsong = c;
      player().keepSubsong = true;
      PostCommand(kCommandPlay);
      return Swallow;
    }
    const intptr_t position = Ask(IPC_GETLISTPOS);
    const intptr_t length = Ask(IPC_GETLISTLENGTH);
    if (position >= length - 1) return Pass;
    Remove();
    PostCommand(kCommandNext);
    return Swallow;
  }

  Interception Command(uint32_t message, uintptr_t wParam, intptr_t lParam) const {
    // The low word of wParam is the command number; the high word can carry a notification code.
    const uint16_t id = static_cast<uint16_t>(wParam & 0xFFFF);
    if (id >= 34768 && id <= 39999) {
      Remove();
      return Pass;
    }
    switch (id) {
      case kCommandQuit:
        // Removal comes first, so the posted copy reaches the player's own procedure; the present
        // one is swallowed to keep the command from running twice.
        Remove();
        Post(message, wParam, lParam);
        return Swallow;
      case 40029: case 40145: case 40147: case 40154: case 40155: case 40157:
      case 40158: case 40184: case 40185: case 40187: case 40193: case 40194:
        Remove();
        return Pass;
      case kCommandPrevious: return Previous(1);
      case kCommandPreviousTen: return Previous(10);
      case kCommandStop:
        Remove();
        Post(message, wParam, lParam);
        return Pass;
      case kCommandNext: return Next(1);
      case kCommandNextTen: return Next(10);
      default: return Pass;
    }
  }
};

}  // namespace

void InstallWindowHooks(SubsongNavigation* navigation) {
  const HostPlatform& p = Platform();
  WindowHookState& hooks = navigation->hooks;
  const HostCalls* host = navigation->player->hostRecord;
  // A second installation would store our own hook as the previous procedure, and forwarding would
  // then call itself without end.
  if (!p.isHostProcess() || hooks.hooksInstalled || !host || !host->hMainWindow) return;
  WindowHandle main = host->hMainWindow;
  // Searching only the main window's thread keeps the equalizer and playlist of another running
  // player out.
  const uint32_t thread = p.windowThread(main);
  for (int i = 0; i < 3; ++i) {
    HookedWindow& hooked = hooks.windows[i];
    hooked.window = i == MainWindowIndex ? main : p.findThreadWindow(thread, kWindowClasses[i]);
    if (hooked.window) hooked.previousProc = p.subclassWindow(hooked.window, i);
  }
  // Set last, so nothing is intercepted while only some of the windows are hooked.
  hooks.hooksInstalled = 1;
}

void RemoveWindowHooks(SubsongNavigation* navigation) {
  const HostPlatform& p = Platform();
  WindowHookState& hooks = navigation->hooks;
  if (!p.isHostProcess() || !hooks.hooksInstalled) return;
  // Cleared before the windows are restored, so a nested call returns at once and messages
  // arriving meanwhile are only forwarded.
  hooks.hooksInstalled = 0;
  for (HookedWindow& hooked : hooks.windows) {
    if (!hooked.window) continue;
    p.restoreWindowProc(hooked.window, hooked.previousProc);
    // previousProc stays as it is, which lets HookProcedure still forward a message that was
    // already under way.
    hooked.window = nullptr;
  }
}

Interception InterceptMessage(SubsongNavigation* navigation, int index, WindowHandle window, uint32_t message,
                              uintptr_t wParam, intptr_t lParam) {
  const Rules rules{navigation, Platform(), window};
  switch (message) {
    case kMsgClose:
      if (index != MainWindowIndex) return Pass;
      // The same pattern as quitting: unhook, post the message again for the original procedure,
      // and swallow this one.
      rules.Remove();
      rules.Post(message, wParam, lParam);
      return Swallow;
    case kMsgCopyData:
      // The copy-data record's first field is its data word.
      if (lParam && *reinterpret_cast<const uintptr_t*>(lParam) == static_cast<uintptr_t>(IPC_PLAYFILE))
        rules.Remove();
      return Pass;
    case kMsgCommand:
    case kMsgSysCommand:
      return rules.Command(message, wParam, lParam);
    case kMsgLButtonDoubleClick:
      if (index == PlaylistWindowIndex) rules.Remove();
      return Pass;
    case kMsgDropFiles:
      if (index != PlaylistWindowIndex) rules.Remove();
      return Pass;
    case WM_WA_IPC:
      if (lParam == IPC_PLAYFILE || lParam == IPC_STARTPLAY || lParam == IPC_SETPLAYLISTPOS) rules.Remove();
      return Pass;
    case WM_WA_MPEG_EOF:
      return index == MainWindowIndex ? rules.EndOfSubsong() : Pass;
    default:
      return Pass;
  }
}

intptr_t HookProcedure(SubsongNavigation* navigation, int index, WindowHandle window, uint32_t message,
                       uintptr_t wParam, intptr_t lParam) {
  if (index < 0 || index > 2) return 0;
  void* previous = navigation->hooks.windows[index].previousProc;
  // The flag is tested first, so once the hooks are removed a late message goes straight to the
  // previous procedure.
  if (navigation->hooks.hooksInstalled &&
      InterceptMessage(navigation, index, window, message, wParam, lParam) == Swallow)
    return 0;
  return previous ? Platform().callWindowProc(previous, window, message, wParam, lParam) : 0;
}

}  // namespace pellidor
