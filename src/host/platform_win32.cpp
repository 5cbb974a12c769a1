// The host platform table on Win32, with the window and dialog procedures that forward to the
// portable handlers.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>

#include "host/dialogs.h"
#include "host/module.h"
#include "host/names.h"
#include "host/navigation.h"
#include "host/platform_win32.h"

namespace pellidor {
namespace {

HWND W(WindowHandle window) { return static_cast<HWND>(window); }

// A size of 0 is raised to 1, and a negative size fails before the cast could turn it into a huge
// one. The memory is not zeroed.
void* HeapAllocate(int32_t size) {
  return size < 0 ? nullptr : HeapAlloc(GetProcessHeap(), 0, size ? static_cast<SIZE_T>(size) : 1);
}
int HeapRelease(void* pointer) { return pointer ? HeapFree(GetProcessHeap(), 0, pointer) : 0; }
// A count of zero or less leaves the destination alone; cast to size_t, -1 would become the
// largest possible size.
void* ByteFill(void* destination, int value, int32_t count) {
  return count > 0 ? memset(destination, value, static_cast<size_t>(count)) : destination;
}
// Guards the count as ByteFill does. The copy is a memcpy, so the two ranges must not overlap.
void* ByteCopy(void* destination, const void* source, int32_t count) {
  return count > 0 ? memcpy(destination, source, static_cast<size_t>(count)) : destination;
}
const MemoryHooks kProcessHeap{HeapAllocate, HeapRelease, ByteFill, ByteCopy};

// Song files by their UTF-8 names, opened by the wide name; the rest of the standard stream operations.
void* WideFileOpen(const char* name) {
  uint16_t* wide = WideNameFromUtf8(name);
  if (!wide) return nullptr;
  FILE* f = _wfopen(reinterpret_cast<const wchar_t*>(wide), L"rb");
  MemFree(wide);
  return KeepRegularFile(f);  // no folders, pipes or devices (CON)
}
// Only open is replaced, so what WideFileOpen returns must be a stream that the default hooks can
// go on to use.
FileHooks WideFileHooks() {
  FileHooks hooks = DefaultFileHooks();
  hooks.open = WideFileOpen;
  return hooks;
}
// The platform table keeps the address of this object, as it does of kProcessHeap, so both need
// static lifetime.
const FileHooks kWideFiles = WideFileHooks();

// A process can switch its ANSI file functions to the OEM code page; decoding a name with the
// other page would name a different file.
UINT FileCodePage() { return AreFileApisANSI() ? CP_ACP : CP_OEMCP; }

// The player's ANSI name as the file APIs read it, then made long: a short (8.3) name would hide the
// names that the companion sample and the built-in samples are found by. A name of MAX_PATH or more
// characters is no name a player shortened, and is taken as it is.
char* AnsiNameToUtf8(const char* name) {
  // The length of -1 makes the count include the terminating zero, so the name itself has n - 1
  // characters.
  const int n = MultiByteToWideChar(FileCodePage(), 0, name, -1, nullptr, 0);
  // Keeps the byte count below within int32_t: with 2-byte characters, n may be at most
  // 1073741823.
  if (n <= 0 || n > 0x7FFFFFFF / static_cast<int>(sizeof(wchar_t))) return nullptr;
  auto* wide = static_cast<wchar_t*>(MemAllocate(n * static_cast<int32_t>(sizeof(wchar_t))));
  if (!wide) return nullptr;
  MultiByteToWideChar(FileCodePage(), 0, name, -1, wide, n);
  if (n - 1 >= MAX_PATH) {
    char* utf8 = Utf8NameFromWide(reinterpret_cast<const uint16_t*>(wide));
    MemFree(wide);
    return utf8;
  }
  // Without a buffer the call returns the size needed, terminator included. It gives 0 when it
  // fails, as for a file that does not exist, and the name is then used as it came.
  const DWORD longLength = GetLongPathNameW(wide, nullptr, 0);
  wchar_t* longName = longLength > 0 ? static_cast<wchar_t*>(MemAllocate(static_cast<int32_t>(longLength * sizeof(wchar_t)))) : nullptr;
  // The second call returns the length without the terminator: for "C:\song.d00" the first gives
  // 12 and the second 11. Any other result means the long name was not written as measured, so the
  // original is kept.
  if (longName && GetLongPathNameW(wide, longName, longLength) + 1 == longLength) {
    MemFree(wide);
    // wide takes over the long name's memory, so the one MemFree at the end serves both cases.
    wide = longName;
  } else if (longName) {
    MemFree(longName);
  }
  char* utf8 = Utf8NameFromWide(reinterpret_cast<const uint16_t*>(wide));
  MemFree(wide);
  return utf8;
}

// Writes no terminator and returns the byte count. It stops at the first character that does not
// fit: with capacity 3 and two double-byte characters, the first makes n 2, the second would make
// it 4, and the result is 2.
int32_t WideTextToAnsi(const uint16_t* text, int32_t length, char* out, int32_t capacity) {
  // A character at a time, so that a cut never splits a double-byte character.
  const auto* wide = reinterpret_cast<const wchar_t*>(text);
  int32_t n = 0;
  for (int32_t i = 0; i < length;) {
    // A surrogate pair is converted as one character: D83D DE00 gives 2 units. A lone surrogate
    // goes through by itself, and i + 1 is checked before the next unit is read.
    const int units = i + 1 < length && text[i] >= 0xD800 && text[i] < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000 ? 2 : 1;
    char bytes[8];
    // A UTF-8 system code page shows every character and takes neither flags nor a default.
    const bool utf8 = GetACP() == CP_UTF8;
    // Without best-fit mapping, a character missing from the code page becomes '?' instead of a
    // similar-looking one.
    const int got = WideCharToMultiByte(CP_ACP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, wide + i, units, bytes, sizeof bytes,
                                        utf8 ? nullptr : "?", nullptr);
    if (got <= 0 || n + got > capacity) break;
    memcpy(out + n, bytes, static_cast<size_t>(got));
    n += got;
    i += units;
  }
  return n;
}

// No C++ exception may leave a procedure that Windows calls.
template <typename Body>
LRESULT Guarded(Body body) noexcept {
  try {
    return body();
  } catch (...) {
    // From a dialog procedure, 0 tells Windows that the message was not handled. From a window
    // hook, it is the message's result.
    return 0;
  }
}

// Windows passes no context to a window procedure, so each hooked window has its own function with
// its index built in; the shared state is fetched through ModuleNavigation() for each message.
LRESULT CALLBACK MainHook(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return Guarded([&] { return HookProcedure(ModuleNavigation(), MainWindowIndex, w, m, wp, lp); });
}
LRESULT CALLBACK EqualizerHook(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return Guarded([&] { return HookProcedure(ModuleNavigation(), EqualizerWindowIndex, w, m, wp, lp); });
}
LRESULT CALLBACK PlaylistHook(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return Guarded([&] { return HookProcedure(ModuleNavigation(), PlaylistWindowIndex, w, m, wp, lp); });
}
// subclassWindow selects by position, so the order must agree with the window index that each hook
// passes on.
constexpr WNDPROC kHooks[3] = {MainHook, EqualizerHook, PlaylistHook};

// As with the hooks, each dialog kind has its own procedure. The object given to showDialog
// arrives in lp with the initialization message.
INT_PTR CALLBACK AboutProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return Guarded([&] { return DialogProcedure(AboutDialogKind, w, m, wp, lp); });
}
INT_PTR CALLBACK ConfigProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return Guarded([&] { return DialogProcedure(ConfigDialogKind, w, m, wp, lp); });
}
INT_PTR CALLBACK SongInfoProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return Guarded([&] { return DialogProcedure(SongInfoDialogKind, w, m, wp, lp); });
}
// Indexed by DialogKind: 0, 1 and 2 in this order. A new kind needs an entry here and a wider
// range check in showDialog.
constexpr DLGPROC kDialogProcs[3] = {AboutProc, ConfigProc, SongInfoProc};

// The query and its answer for one EnumWindows run. It can live on the caller's stack because the
// enumeration finishes before EnumWindows returns.
struct WindowSearch {
  DWORD thread;
  const char* className;
  HWND found;
};

// TRUE continues the enumeration and FALSE ends it, so the first match wins and found stays null
// when there is none.
BOOL CALLBACK MatchWindow(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<WindowSearch*>(context);
  if (GetWindowThreadProcessId(window, nullptr) != search->thread) return TRUE;
  char name[260];
  // Exactly the name, case included (lstrcmp would compare by the locale's collation).
  if (GetClassNameA(window, name, sizeof name) <= 0 || strcmp(name, search->className) != 0) return TRUE;
  search->found = window;
  return FALSE;
}

}  // namespace

// Only builds the table; the caller has to install it. Starting from the inert table keeps an
// operation that is not overridden here callable.
HostPlatform Win32HostPlatform() {
  HostPlatform p = InertHostPlatform();
  p.memoryHooks = &kProcessHeap;
  p.fileHooks = &kWideFiles;
  p.ansiNameToUtf8 = AnsiNameToUtf8;
  p.wideTextToAnsi = WideTextToAnsi;
  p.fileExists = [](const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  };
  p.findResource = [](InstanceHandle instance, int number, const char* type, const uint8_t** data, int32_t* size) {
    HMODULE module = static_cast<HMODULE>(instance);
    // Each step passes a null on, so one test at the end covers them all, and the outputs are
    // written only on success. The locked bytes belong to the module and need no release.
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(number), type);
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) return 1;
    *data = static_cast<const uint8_t*>(bytes);
    *size = static_cast<int32_t>(SizeofResource(module, found));
    return 0;
  };
  p.moduleFileName = [](InstanceHandle instance, char* buffer, int capacity) {
    const DWORD n = GetModuleFileNameA(static_cast<HMODULE>(instance), buffer, static_cast<DWORD>(capacity));
    // A path that does not fit is cut and reported as the full capacity, so that value counts as
    // failure. The buffer may then hold the cut text.
    return n >= static_cast<DWORD>(capacity) ? 0 : static_cast<int>(n);
  };
  p.fullPathName = [](const char* path, char* buffer, int capacity) {
    // The result is built in a separate array, since buffer and path may be the same memory. On
    // failure the caller's buffer is unchanged.
    char full[kPathCapacity];
    const DWORD n = GetFullPathNameA(path, sizeof full, full, nullptr);
    // When full is too small, n is the size needed; otherwise it excludes the terminator. A path
    // of 20 characters therefore needs a capacity of at least 21.
    if (n == 0 || n >= sizeof full || n >= static_cast<DWORD>(capacity)) return 0;
    lstrcpynA(buffer, full, capacity);
    return static_cast<int>(n);
  };
  p.profileString = [](const char* section, const char* key, char* buffer, int capacity, const char* path) {
    // The empty default terminates the buffer even when the key is missing, so its first character
    // can be tested; capacity must be at least 1.
    GetPrivateProfileStringA(section, key, "", buffer, static_cast<DWORD>(capacity), path);
    return buffer[0] != '\0';
  };
  p.writeProfileString = [](const char* section, const char* key, const char* value, const char* path) {
    return static_cast<int>(WritePrivateProfileStringA(section, key, value, path));
  };
  p.showDialog = [](InstanceHandle instance, int resource, WindowHandle parent, int kind, void* object) {
    // Guards the index into kDialogProcs and reports the same -1 that DialogBoxParamA gives when
    // it fails.
    if (kind < 0 || kind > 2) return static_cast<intptr_t>(-1);
    if (kind == ConfigDialogKind) {
      // The trackbar's window class.
      INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES};
      InitCommonControlsEx(&controls);
    }
    // The dialog is modal: the call returns only after endDialog, with the result given there, so
    // object need only live until then.
    return static_cast<intptr_t>(DialogBoxParamA(static_cast<HINSTANCE>(instance), MAKEINTRESOURCEA(resource),
                                                 W(parent), kDialogProcs[kind], reinterpret_cast<LPARAM>(object)));
  };
  p.endDialog = [](WindowHandle dialog, intptr_t result) { return static_cast<int>(EndDialog(W(dialog), result)); };
  p.dialogUserData = [](WindowHandle dialog) {
    return reinterpret_cast<void*>(GetWindowLongPtrA(W(dialog), GWLP_USERDATA));
  };
  p.setDialogUserData = [](WindowHandle dialog, void* data) {
    SetWindowLongPtrA(W(dialog), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(data));
  };
  p.checkRadioButton = [](WindowHandle dialog, int first, int last, int id) {
    return static_cast<int>(CheckRadioButton(W(dialog), first, last, id));
  };
  p.checkButton = [](WindowHandle dialog, int id, int checked) {
    // Any nonzero value means checked; passed on directly, 2 would select the indeterminate state.
    return static_cast<int>(CheckDlgButton(W(dialog), id, checked ? BST_CHECKED : BST_UNCHECKED));
  };
  p.setItemInt = [](WindowHandle dialog, int id, uint32_t value) {
    return static_cast<int>(SetDlgItemInt(W(dialog), id, value, FALSE));
  };
  p.itemInt = [](WindowHandle dialog, int id) {
    BOOL ok = FALSE;
    // The signed flag is FALSE, so the text is read as unsigned. ok turns a failed conversion, an
    // overflow included, into 0, which callers cannot tell from a typed 0.
    const UINT value = GetDlgItemInt(W(dialog), id, &ok, FALSE);
    return ok ? static_cast<uint32_t>(value) : 0u;
  };
  p.setItemText = [](WindowHandle dialog, int id, const char* text) {
    return static_cast<int>(SetDlgItemTextA(W(dialog), id, text));
  };
  p.sendItemMessage = [](WindowHandle dialog, int id, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return static_cast<intptr_t>(SendDlgItemMessageA(W(dialog), id, message, wParam, lParam));
  };
  p.openAddress = [](WindowHandle owner, const char* address) {
    // Shown normally: a browser started hidden would open the page out of sight.
    ShellExecuteA(W(owner), "open", address, nullptr, nullptr, SW_SHOWNORMAL);
  };
  // Waits until the window has processed the message, so lParam may point to the caller's local
  // data.
  p.sendMessage = [](WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return static_cast<intptr_t>(SendMessageA(W(window), message, wParam, lParam));
  };
  // Returns once the message is queued, so anything lParam points to must outlive this call. 0
  // means it was not queued.
  p.postMessage = [](WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return static_cast<int>(PostMessageA(W(window), message, wParam, lParam));
  };
  p.isHostProcess = [] { return GetModuleHandleA("winamp.exe") != nullptr; };
  p.windowThread = [](WindowHandle window) { return static_cast<uint32_t>(GetWindowThreadProcessId(W(window), nullptr)); };
  p.findThreadWindow = [](uint32_t thread, const char* className) -> WindowHandle {
    WindowSearch search{thread, className, nullptr};
    // Visits top-level windows only. EnumWindows also returns FALSE when MatchWindow stops it on a
    // match, so the answer is read from found and not from the return value.
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
  };
  // Unicode windows keep Unicode procedures, so that no text passes through an ANSI conversion.
  p.subclassWindow = [](WindowHandle window, int index) -> void* {
    if (index < 0 || index > 2) return nullptr;
    const LONG_PTR hook = reinterpret_cast<LONG_PTR>(kHooks[index]);
    // The returned procedure must be kept: callWindowProc needs it to pass messages on and
    // restoreWindowProc to undo the hook. Null means that nothing was replaced.
    return reinterpret_cast<void*>(IsWindowUnicode(W(window)) ? SetWindowLongPtrW(W(window), GWLP_WNDPROC, hook)
                                                                : SetWindowLongPtrA(W(window), GWLP_WNDPROC, hook));
  };
  // Puts previous back whatever procedure is in force now, so nested subclassing has to be undone
  // in reverse order.
  p.restoreWindowProc = [](WindowHandle window, void* previous) {
    const LONG_PTR proc = reinterpret_cast<LONG_PTR>(previous);
    if (IsWindowUnicode(W(window)))
      SetWindowLongPtrW(W(window), GWLP_WNDPROC, proc);
    else
      SetWindowLongPtrA(W(window), GWLP_WNDPROC, proc);
  };
  p.callWindowProc = [](void* proc, WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // The saved value may be a handle that only CallWindowProc understands, so it must never be
    // called directly as a function.
    const WNDPROC previous = reinterpret_cast<WNDPROC>(proc);
    return static_cast<intptr_t>(IsWindowUnicode(W(window)) ? CallWindowProcW(previous, W(window), message, wParam, lParam)
                                                            : CallWindowProcA(previous, W(window), message, wParam, lParam));
  };
  return p;
}

}  // namespace pellidor
