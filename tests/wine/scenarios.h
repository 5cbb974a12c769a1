// The test host's scenarios. Each runs on the player's thread after the module has been loaded and
// its record filled (Init not yet called), and records its checks.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "check.h"

namespace pellidor::wine {

struct Options {
  std::string plugin;  // the built in_pellidor.dll
  std::string folder;  // this run's own folder: Plugins\ with the module and its settings file
  std::string scenario;
  std::vector<std::string> songs;  // the playlist
  std::string wav;     // render: session k goes to WAV-k.wav
  std::string out;     // screenshots: folder for the pictures
  int rate = 0;        // written to the settings file before loading, when set
  int loops = 0;
  int flushMs = 0;     // every Flush of the output sleeps this long
  int timeoutSeconds = 60;
};

// Text of the settings file beside the module, or empty when it cannot be read.
std::string ReadSettingsFile(const Options& o);
std::string SettingsPath(const Options& o);
// A key of section "Pellidor!" in the settings file, or "(missing)".
std::string SettingsValue(const Options& o, const char* key);

void Header(const Options& o, Checks& c);  // the record as the module hands it over
void StopDuringSlowSeek(const Options& o, Checks& c);
void EndlessSongEnds(const Options& o, Checks& c);
void PauseWhileStopped(const Options& o, Checks& c);
void PipesAndDevices(const Options& o, Checks& c);
void Render(const Options& o, Checks& c);
void Transport(const Options& o, Checks& c);
void Information(const Options& o, Checks& c);
void Configuration(const Options& o, Checks& c);
void OddSettings(const Options& o, Checks& c);
void UnwritableSettings(const Options& o, Checks& c);
void Navigation(const Options& o, Checks& c);
void About(const Options& o, Checks& c);
void Screenshots(const Options& o, Checks& c);
void ExtendedInfo(const Options& o, Checks& c);
void ExtendedRead(const Options& o, Checks& c);
void WideNames(const Options& o, Checks& c);
void ForeignHost(const Options& o, Checks& c);
void SettingsFolder(const Options& o, Checks& c);
void RealFiles(const Options& o, Checks& c);

// Runs action (which shows a modal dialog) and, once a dialog with this caption is up on this thread,
// script with its window. A dialog the script leaves open is closed with WM_CLOSE.
enum class DialogRun { NotShown, ClosedByScript, LeftOpen };
DialogRun WithDialog(const char* caption, const std::function<void()>& action,
                     const std::function<void(HWND)>& script);

}  // namespace pellidor::wine
