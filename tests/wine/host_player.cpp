/*
 * Plays the part of the player around one loaded input module. CreateHostWindows has to come
 * before LoadModule, which puts the main window's handle into the module's record. Commands
 * arriving at any of the three windows pass through Common to Command, which starts, pauses or
 * stops the module through that record; the end-of-track message at the main window moves on
 * through the playlist. All of it shares gPlayer without a lock and so belongs on the thread that
 * owns the windows.
 */
#include "host_player.h"

#include "host_output.h"

namespace pellidor::wine {
namespace {

HostPlayer gPlayer;

LRESULT CALLBACK MainProc(HWND w, UINT m, WPARAM wp, LPARAM lp);
LRESULT CALLBACK EqualizerProc(HWND w, UINT m, WPARAM wp, LPARAM lp);
LRESULT CALLBACK PlaylistProc(HWND w, UINT m, WPARAM wp, LPARAM lp);

void Command(int id) {
  HostPlayer& p = gPlayer;
  // The id is recorded before it is acted on, so commands without effect, such as previous on the
  // first entry, are listed too.
  p.commands.push_back(id);
  switch (id) {
    case kCommandPlay:
      PlayCurrent();
      break;
    case kCommandPrevious:
      if (p.position > 0) {
        --p.position;
        PlayCurrent();
      }
      break;
    case kCommandNext:
      if (p.position + 1 < static_cast<int>(p.entries.size())) {
        ++p.position;
        PlayCurrent();
      }
      break;
    case kCommandPause:
      if (!p.playing) break;
      // The flag flips before the module is called, so a state query made from inside that call
      // already gets the new answer.
      p.paused = !p.paused;
      p.paused ? p.record->Pause() : p.record->UnPause();
      break;
    case kCommandStop:
      StopPlayback();
      break;
    default:
      break;
  }
}

LRESULT Common(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  HostPlayer& p = gPlayer;
  switch (m) {
    case WM_COMMAND:
      Command(LOWORD(wp));
      return 0;
    case WM_SYSCOMMAND:
      ++p.sysCommands;
      return 0;
    case WM_CLOSE:
      ++p.closes;
      return 0;  // the test decides when the player ends
    case WM_DROPFILES:
      ++p.drops;
      return 0;
    case WM_LBUTTONDBLCLK:
      ++p.doubleClicks;
      return 0;
    default:
      return DefWindowProcA(w, m, wp, lp);
  }
}

LRESULT CALLBACK MainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  HostPlayer& p = gPlayer;
  if (m == WM_WA_IPC) {
    p.queries.push_back(lp);
    switch (lp) {
      case IPC_ISPLAYING: return p.playing ? (p.paused ? 3 : 1) : 0;
      case IPC_GETLISTLENGTH: return static_cast<LRESULT>(p.entries.size());
      case IPC_GETLISTPOS: return p.position;
      case IPC_GETINIDIRECTORY:
        // The answer is a pointer into iniDirectory, valid only until that string changes; the
        // module can read it because it shares this process.
        return p.iniDirectory.empty() ? 1 : reinterpret_cast<LRESULT>(p.iniDirectory.c_str());
      default: return 1;  // not supported
    }
  }
  if (m == WM_WA_MPEG_EOF) {
    ++p.endOfTrack;
    // Looked up before the next Play or Stop, since either call into the module could change the
    // window procedure. At the last entry the position stays where it is.
    p.hookedAtEndOfTrack = IsSubclassed(p.main);
    // As the player does at the end of a track: on to the next entry, or stop after the last.
    if (p.position + 1 < static_cast<int>(p.entries.size())) {
      ++p.position;
      PlayCurrent();
    } else {
      StopPlayback();
    }
    return 0;
  }
  return Common(w, m, wp, lp);
}

LRESULT CALLBACK EqualizerProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return Common(w, m, wp, lp); }
LRESULT CALLBACK PlaylistProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return Common(w, m, wp, lp); }

HWND MakeWindow(const char* className, WNDPROC proc) {
  WNDCLASSA c{};
  c.lpfnWndProc = proc;
  c.hInstance = GetModuleHandleA(nullptr);
  c.lpszClassName = className;
  // A class name can be registered only once in the process, so a second call with the same name
  // gives null. Without WS_VISIBLE the window stays hidden.
  if (!RegisterClassA(&c)) return nullptr;
  return CreateWindowExA(0, className, className, WS_OVERLAPPEDWINDOW, 0, 0, 275, 116, nullptr, nullptr,
                         c.hInstance, nullptr);
}

}  // namespace

HostPlayer& Player() { return gPlayer; }

bool CreateHostWindows() {
  gPlayer.main = MakeWindow("Winamp v1.x", MainProc);
  gPlayer.equalizer = MakeWindow("Winamp EQ", EqualizerProc);
  gPlayer.playlist = MakeWindow("Winamp PE", PlaylistProc);
  return gPlayer.main && gPlayer.equalizer && gPlayer.playlist;
}

std::string LoadModule(const std::string& dllPath, const std::string& folder) {
  const std::string plugins = folder + "\\Plugins";
  MakeFolders(plugins);
  const std::string target = plugins + "\\in_pellidor.dll";
  // FALSE lets the copy replace one from an earlier load. From here on every failure returns a
  // text, and a module that did load stays in gPlayer.module, where ReloadModule can free it.
  if (!CopyFileA(dllPath.c_str(), target.c_str(), FALSE)) return "cannot copy " + dllPath + " to " + target;
  gPlayer.module = LoadLibraryA(target.c_str());
  if (!gPlayer.module) return "LoadLibrary failed for " + target;
  using GetModule = In_Module* (*)();
  auto get = reinterpret_cast<GetModule>(reinterpret_cast<void*>(GetProcAddress(gPlayer.module, "winampGetInModule2")));
  if (!get) return "no winampGetInModule2 export";
  In_Module* r = get();
  if (!r) return "winampGetInModule2 gave null";
  gPlayer.record = r;
  r->hMainWindow = gPlayer.main;
  r->hDllInstance = gPlayer.module;
  FillVisualMembers(r);
  r->outMod = OutputRecord();
  return {};
}

void CallInit() { gPlayer.record->Init(); }

std::string ReloadModule(const std::string& dllPath, const std::string& folder) {
  // The module must go first, as Windows does not let a loaded DLL's file be overwritten. The
  // record came from the module, so its pointer is dropped as well.
  if (gPlayer.module) FreeLibrary(gPlayer.module);
  gPlayer.module = nullptr;
  gPlayer.record = nullptr;
  return LoadModule(dllPath, folder);
}

bool IsSubclassed(HWND window) {
  const auto proc = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC));
  // Any of the three procedures counts as the player's own, whichever window it is found on. A
  // destroyed window yields null and so reads as subclassed.
  return proc != MainProc && proc != EqualizerProc && proc != PlaylistProc;
}

void Pump(int ms) {
  PumpUntil([] { return false; }, ms);
}

// Waiting messages are handled before done is asked, and done is asked at least once even with a
// timeout of 0. The 5 ms wait bounds how late a change made by another thread, which sends no
// message, is noticed.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (done()) return true;
    // The unsigned difference survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
    if (static_cast<int>(GetTickCount() - start) >= timeoutMs) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}

void PlayCurrent() {
  HostPlayer& p = gPlayer;
  if (p.playing) StopPlayback();
  if (p.position < 0 || p.position >= static_cast<int>(p.entries.size())) return;
  ++p.playCalls;
  // Play takes a writable name, so it gets a copy, which is gone once this function returns.
  std::string file = p.entries[p.position];
  p.record->outMod = OutputRecord();
  // Zero means success. After a failure the position stays on the entry and nothing further is
  // tried.
  if (p.record->Play(file.data()) == 0) {
    p.playing = true;
    p.paused = false;
  } else {
    ++p.playFailures;
  }
}

void StopPlayback() {
  HostPlayer& p = gPlayer;
  ++p.stopCalls;
  // Stop reaches the module, and is counted, even when nothing is playing.
  p.record->Stop();
  p.playing = false;
  p.paused = false;
}

std::string CurrentTitle(int* lengthMs) {
  char title[2048] = "";
  // The caller gets -2 back when GetFileInfo leaves the length untouched.
  int length = -2;
  gPlayer.record->GetFileInfo(nullptr, title, &length);
  if (lengthMs) *lengthMs = length;
  return title;
}

std::string FileTitle(const std::string& file, int* lengthMs) {
  char title[2048] = "";
  int length = -2;
  std::string name = file;
  gPlayer.record->GetFileInfo(name.data(), title, &length);
  if (lengthMs) *lengthMs = length;
  return title;
}

void MakeFolders(const std::string& path) {
  // The search starts past the drive root: C:\a\b creates C:\a here and C:\a\b below. Folders that
  // already exist just make the call fail, which is ignored.
  for (size_t i = path.find('\\', 3); i != std::string::npos; i = path.find('\\', i + 1))
    CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
  CreateDirectoryA(path.c_str(), nullptr);
}

std::string WindowsPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return path;
  // /music/a.dro becomes Z:\music\a.dro.
  std::string out = "Z:" + path;
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

}  // namespace pellidor::wine
