/*
 * Replaces the host's platform services with functions that work on one in-memory record, so host
 * code can run in tests without windows or an ini file. A test installs the fake, sets inputs
 * through Fake(), runs the code and then reads back what was recorded. Installing starts from a
 * fresh record, so inputs set earlier are lost. Services not replaced here keep their inert
 * versions.
 */
#include "fake_platform.h"

#include <cstring>

#include "host/names.h"

namespace pellidor::testing {
namespace {

FakeWindows gFake;
// Only the addresses matter: three distinct pointers stand in for the hook procedures and are
// never called, so an index must be 0 to 2.
char gHooks[3];

}  // namespace

FakeWindows& Fake() { return gFake; }
void* HookProc(int index) { return &gHooks[index]; }

void InstallFakePlatform() {
  gFake = FakeWindows{};
  HostPlatform p = InertHostPlatform();
  p.moduleFileName = [](InstanceHandle, char* buffer, int capacity) {
    const std::string& path = gFake.modulePath;
    // The capacity includes the terminator, so a path of 10 characters needs 11 bytes; a shorter
    // buffer is left untouched and the result is 0.
    if (static_cast<int>(path.size()) >= capacity) return 0;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<int>(path.size());
  };
  p.fullPathName = [](const char* path, char* buffer, int capacity) {
    const size_t n = std::strlen(path);
    if (static_cast<int>(n) >= capacity) return 0;
    // memmove, so that the path and the buffer may overlap. The path comes back unchanged.
    std::memmove(buffer, path, n + 1);
    return static_cast<int>(n);
  };
  p.profileString = [](const char* section, const char* key, char* buffer, int capacity, const char* path) {
    const auto& file = gFake.files[path][section];
    const auto found = file.find(key);
    // An empty value counts as a missing one, and the buffer keeps what the caller had in it.
    if (found == file.end() || found->second.empty()) return false;
    std::strncpy(buffer, found->second.c_str(), static_cast<size_t>(capacity) - 1);
    buffer[capacity - 1] = '\0';
    return true;
  };
  p.writeProfileString = [](const char* section, const char* key, const char* value, const char* path) {
    if (gFake.writesFail) return 0;
    gFake.files[path][section][key] = value;
    gFake.writeOrder.push_back(std::string(key) + "=" + value);
    return 1;
  };
  p.fileExists = [](const char* path) { return gFake.files.count(path) > 0; };
  p.ansiNameToUtf8 = [](const char* name) -> char* {
    // The fake's ANSI code page is Latin-1.
    uint16_t wide[1024];
    size_t n = 0;
    // Latin-1 bytes equal their code points. Without the cast to uint8_t, a signed char would turn
    // 0xE9 into 0xFFE9.
    for (; name[n] && n + 1 < 1024; ++n) wide[n] = static_cast<uint8_t>(name[n]);
    wide[n] = 0;
    return Utf8NameFromWide(wide);
  };
  p.wideTextToAnsi = [](const uint16_t* text, int32_t length, char* out, int32_t capacity) {
    int32_t n = 0;
    // Writes no terminator; the caller has to go by the returned count.
    for (; n < length && n < capacity; ++n) out[n] = static_cast<char>(text[n] < 0x100 ? text[n] : '?');
    return n;
  };
  // Returns at once without sending any message, so tests send the dialog messages themselves.
  p.showDialog = [](InstanceHandle, int resource, WindowHandle, int, void*) -> intptr_t {
    gFake.shownResource = resource;
    return 0;
  };
  p.endDialog = [](WindowHandle, intptr_t result) {
    gFake.endedWith.push_back(result);
    return 1;
  };
  p.dialogUserData = [](WindowHandle) { return gFake.userData; };
  p.setDialogUserData = [](WindowHandle, void* data) { gFake.userData = data; };
  p.checkRadioButton = [](WindowHandle, int first, int last, int id) {
    gFake.radioFirst = first;
    gFake.radioLast = last;
    gFake.radioChecked = id;
    return 1;
  };
  p.checkButton = [](WindowHandle, int id, int checked) {
    gFake.checks[id] = checked;
    return 1;
  };
  p.setItemInt = [](WindowHandle, int id, uint32_t value) {
    gFake.texts[id] = std::to_string(value);
    return 1;
  };
  p.itemInt = [](WindowHandle, int id) -> uint32_t {
    const std::string& t = gFake.texts[id];
    // Nine digits at most keep the number within 32 bits; longer, empty or non-numeric text reads
    // as 0.
    if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos || t.size() > 9) return 0;
    return static_cast<uint32_t>(std::stoul(t));
  };
  p.setItemText = [](WindowHandle, int id, const char* text) {
    gFake.texts[id] = text;
    return 1;
  };
  p.sendItemMessage = [](WindowHandle, int id, uint32_t message, uintptr_t wParam, intptr_t lParam) -> intptr_t {
    gFake.itemMessages.push_back({Window(static_cast<uintptr_t>(id)), message, wParam, lParam});
    // Keeps the position for a later TBM_GETPOS. A test may also set trackbarPosition directly, as
    // if the user had moved the slider.
    if (message == 1029) gFake.trackbarPosition = lParam;  // TBM_SETPOS
    return message == 1024 ? gFake.trackbarPosition : 0;   // TBM_GETPOS
  };
  p.openAddress = [](WindowHandle, const char* address) { gFake.opened.push_back(address); };
  p.sendMessage = [](WindowHandle, uint32_t message, uintptr_t, intptr_t lParam) -> intptr_t {
    if (message != WM_WA_IPC) return 0;
    gFake.asked.push_back(lParam);
    const auto found = gFake.answers.find(lParam);
    // A question without a prepared answer gets 1.
    return found == gFake.answers.end() ? 1 : found->second;
  };
  p.postMessage = [](WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    gFake.posted.push_back({window, message, wParam, lParam});
    return 1;
  };
  p.isHostProcess = [] { return gFake.hostProcess; };
  // An arbitrary thread number. findThreadWindow finds windows for this one only, so callers have
  // to pass on the thread they were given.
  p.windowThread = [](WindowHandle) -> uint32_t { return 7; };
  p.findThreadWindow = [](uint32_t thread, const char* name) -> WindowHandle {
    if (thread != 7) return nullptr;
    return std::strcmp(name, "Winamp EQ") == 0 ? gFake.equalizer : std::strcmp(name, "Winamp PE") == 0 ? gFake.playlist
                                                                                                       : nullptr;
  };
  p.subclassWindow = [](WindowHandle window, int index) -> void* {
    // Null for a window that had no procedure set; restoreWindowProc puts back whatever was
    // returned here.
    void* previous = gFake.procs[window];
    gFake.procs[window] = HookProc(index);
    return previous;
  };
  p.restoreWindowProc = [](WindowHandle window, void* previous) { gFake.procs[window] = previous; };
  p.callWindowProc = [](void*, WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) -> intptr_t {
    gFake.forwarded.push_back({window, message, wParam, lParam});
    // A fixed, recognisable result, so a test can tell whether a hook returns what the forwarded
    // call gave it.
    return 42;
  };
  InstallHostPlatform(p);
}

}  // namespace pellidor::testing
