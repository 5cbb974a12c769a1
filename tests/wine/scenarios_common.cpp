// Helpers shared by the scenarios: the settings file and modal dialogs driven from a timer.
#include <cstdio>

#include "host_player.h"
#include "scenarios.h"

namespace pellidor::wine {
namespace {

struct DialogWait {
  const char* caption;
  const std::function<void(HWND)>* script;
  bool seen;
  bool leftOpen;
  UINT_PTR timer;
};
// One shared wait, because a timer procedure gets no context pointer of ours. WithDialog calls
// therefore must not be nested.
DialogWait gWait;

BOOL CALLBACK FindDialog(HWND window, LPARAM found) {
  char name[64], caption[128];
  // #32770 is the window class of standard Windows dialogs. TRUE goes on to the next window, FALSE
  // ends the search.
  if (!GetClassNameA(window, name, sizeof name) || lstrcmpA(name, "#32770") != 0) return TRUE;
  GetWindowTextA(window, caption, sizeof caption);
  if (lstrcmpA(caption, gWait.caption) != 0) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

void CALLBACK Poll(HWND, UINT, UINT_PTR, DWORD) {
  if (gWait.seen) return;
  HWND dialog = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindDialog, reinterpret_cast<LPARAM>(&dialog));
  if (!dialog || !IsWindowVisible(dialog)) return;
  gWait.seen = true;
  // The timer stops before the script runs, since a script may pump messages; seen turns away a
  // tick that still gets through.
  KillTimer(nullptr, gWait.timer);
  (*gWait.script)(dialog);
  // A script that left the dialog open: close it, so that the modal loop ends.
  gWait.leftOpen = IsWindow(dialog) && IsWindowVisible(dialog);
  if (gWait.leftOpen) PostMessageA(dialog, WM_CLOSE, 0, 0);
}

}  // namespace

std::string SettingsPath(const Options& o) { return o.folder + "\\Plugins\\plugin.ini"; }

std::string ReadSettingsFile(const Options& o) {
  FILE* f = std::fopen(SettingsPath(o).c_str(), "rb");
  if (!f) return {};
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return text;
}

std::string SettingsValue(const Options& o, const char* key) {
  char value[256];
  GetPrivateProfileStringA("Pellidor!", key, "(missing)", value, sizeof value, SettingsPath(o).c_str());
  return value;
}

DialogRun WithDialog(const char* caption, const std::function<void()>& action,
                     const std::function<void(HWND)>& script) {
  // The action blocks in the dialog's own message loop, and that loop delivers the timer ticks to
  // Poll. The stored script pointer is good only until this call returns. If no dialog appeared,
  // the KillTimer after the action is the one that ends the polling.
  gWait = DialogWait{caption, &script, false, false, 0};
  gWait.timer = SetTimer(nullptr, 0, 30, Poll);
  action();
  KillTimer(nullptr, gWait.timer);
  return !gWait.seen ? DialogRun::NotShown : gWait.leftOpen ? DialogRun::LeftOpen : DialogRun::ClosedByScript;
}

}  // namespace pellidor::wine
