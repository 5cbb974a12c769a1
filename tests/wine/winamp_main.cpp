// winamp.exe: a test host that loads in_pellidor.dll as the player does and runs one scenario.
//   winamp.exe --plugin DLL --folder DIR --scenario NAME [--song FILE]... [--wav PREFIX] [--out DIR]
//              [--rate HZ] [--loops N] [--timeout S] [--flush-ms MS]
//   winamp.exe --record-url FILE URL   (appends URL to FILE: the test's web browser)
// Prints "N passed, M failed"; the exit code is the number of failures.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "host_output.h"
#include "host_player.h"
#include "scenarios.h"

using namespace pellidor::wine;

namespace {

// Set in main before the watchdog thread starts and not changed afterwards, so the thread reads it
// without a lock.
int gTimeoutSeconds = 60;

// Runs beside the scenario and ends the whole process if main has not returned in time. It prints
// its own summary line, because Checks::Summary is not reached on this path.
DWORD WINAPI Watchdog(LPVOID) {
  Sleep(static_cast<DWORD>(gTimeoutSeconds) * 1000);
  std::printf("FAILED: watchdog: the scenario did not finish within %d s\n0 passed, 1 failed\n", gTimeoutSeconds);
  // TerminateProcess does not flush the C runtime's buffers, so the message would be lost when
  // stdout is a pipe or a file.
  std::fflush(stdout);
  TerminateProcess(GetCurrentProcess(), 1);
  return 0;
}

int RecordUrl(const char* file, const char* url) {
  FILE* f = std::fopen(file, "a");
  if (!f) return 1;
  std::fprintf(f, "%s\n", url);
  std::fclose(f);
  return 0;
}

// Options come in pairs of name and value; an unknown name or a last name without a value fails
// the whole parse. Repeated --song options keep their order, which scenarios rely on when they
// index songs. Text that is not a number becomes 0 through atoi, and for --rate and --loops that
// means no setting is written.
bool Parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return false;
    const std::string v = argv[++i];
    if (a == "--plugin") o->plugin = WindowsPath(v);
    else if (a == "--folder") o->folder = WindowsPath(v);
    else if (a == "--scenario") o->scenario = v;
    else if (a == "--song") o->songs.push_back(WindowsPath(v));
    else if (a == "--wav") o->wav = WindowsPath(v);
    else if (a == "--out") o->out = WindowsPath(v);
    else if (a == "--rate") o->rate = std::atoi(v.c_str());
    else if (a == "--loops") o->loops = std::atoi(v.c_str());
    else if (a == "--timeout") o->timeoutSeconds = std::atoi(v.c_str());
    else if (a == "--flush-ms") o->flushMs = std::atoi(v.c_str());
    else return false;
  }
  return !o->plugin.empty() && !o->folder.empty() && !o->scenario.empty();
}

// Removes what an earlier run left in the folder's Plugins directory.
void ClearFolder(const Options& o) {
  const std::string plugins = o.folder + "\\Plugins";
  DeleteFileA((plugins + "\\in_pellidor.dll").c_str());
  DeleteFileA((plugins + "\\plugin.ini").c_str());
  // plugin.ini can also be a directory, which DeleteFileA does not remove. Whichever of the two
  // calls does not fit simply fails, and RemoveDirectoryA takes only an empty directory.
  RemoveDirectoryA((plugins + "\\plugin.ini").c_str());
  MakeFolders(plugins);
}

}  // namespace

int main(int argc, char** argv) {
  // Handled before Parse, which would reject the option as unknown.
  if (argc == 4 && std::strcmp(argv[1], "--record-url") == 0) return RecordUrl(argv[2], argv[3]);
  Options o;
  if (!Parse(argc, argv, &o)) {
    std::fprintf(stderr, "usage: winamp.exe --plugin DLL --folder DIR --scenario NAME [options]\n");
    return 64;
  }
  gTimeoutSeconds = o.timeoutSeconds > 0 ? o.timeoutSeconds : 60;
  // Closing the handle does not end the thread; it runs on until the process exits.
  CloseHandle(CreateThread(nullptr, 0, Watchdog, nullptr, 0, nullptr));

  using Scenario = void (*)(const Options&, Checks&);
  const std::map<std::string, Scenario> scenarios = {
      {"stop-during-slow-seek", StopDuringSlowSeek}, {"endless-song-ends", EndlessSongEnds},
      {"pause-while-stopped", PauseWhileStopped}, {"pipes-and-devices", PipesAndDevices},
      {"header", Header},          {"render", Render},
      {"transport", Transport},    {"information", Information},
      {"configuration", Configuration}, {"odd-settings", OddSettings},
      {"unwritable-settings", UnwritableSettings}, {"navigation", Navigation},
      {"about", About},            {"screenshots", Screenshots},
      {"extended-info", ExtendedInfo}, {"extended-read", ExtendedRead},
      {"wide-names", WideNames},   {"foreign-host", ForeignHost},
      {"settings-folder", SettingsFolder}, {"real-files", RealFiles},
  };
  // Looked up before anything is deleted or loaded, so a mistyped scenario name leaves the folder
  // as it was.
  const auto found = scenarios.find(o.scenario);
  Checks checks;
  if (found == scenarios.end()) {
    checks.Check(false, "unknown scenario %s", o.scenario.c_str());
    return checks.Summary();
  }

  ClearFolder(o);
  // Comes after ClearFolder, which makes the Plugins folder, and before LoadModule, so the values
  // are in place before any code of the module runs. A zero writes nothing and leaves the module
  // to its own default.
  if (o.rate || o.loops) {
    const std::string ini = SettingsPath(o);
    if (o.rate) WritePrivateProfileStringA("Pellidor!", "SampleRate", std::to_string(o.rate).c_str(), ini.c_str());
    if (o.loops) WritePrivateProfileStringA("Pellidor!", "PlayControl", std::to_string(o.loops).c_str(), ini.c_str());
  }
  InitOutput();
  Output().flushSleepMs = o.flushMs;
  // The default playlist; scenarios that need another song replace it before they play.
  Player().entries = o.songs;
  if (!checks.Check(CreateHostWindows(), "the player's three windows are created")) return checks.Summary();
  const std::string failure = LoadModule(o.plugin, o.folder);
  // An empty string means success. On failure the scenario is skipped, and the failed check alone
  // makes the exit code nonzero.
  if (!checks.Check(failure.empty(), "the module loads: %s", failure.c_str())) return checks.Summary();
  checks.Group(o.scenario);
  found->second(o, checks);
  return checks.Summary();
}
