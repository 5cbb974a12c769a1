// The test host's player: a hidden main window and the equalizer and playlist windows on one thread,
// a playlist, the loaded input module, and the player's answers to commands, queries and 1026.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "host/winamp_abi.h"

namespace pellidor::wine {

struct HostPlayer {
  HWND main = nullptr, equalizer = nullptr, playlist = nullptr;
  HMODULE module = nullptr;
  In_Module* record = nullptr;
  std::vector<std::string> entries;  // playlist
  int position = 0;
  bool playing = false;
  bool paused = false;
  int playCalls = 0, playFailures = 0, stopCalls = 0;
  // What reached the player's own window procedures (after any subclassing).
  std::vector<int> commands;     // WM_COMMAND ids at any window, in order
  int endOfTrack = 0;            // 1026 at the main window
  bool hookedAtEndOfTrack = false;
  int closes = 0, drops = 0, doubleClicks = 0, sysCommands = 0;
  std::vector<LPARAM> queries;   // WM_USER ids
  std::string iniDirectory;      // the answer to query 335; empty: not supported
};

HostPlayer& Player();

// Creates the three windows; false when they cannot be made.
bool CreateHostWindows();
// Copies the module into folder\Plugins, loads it and fills the record as the player does (Init not
// called). An empty text on success, else what failed.
std::string LoadModule(const std::string& dllPath, const std::string& folder);
void CallInit();
// Unloads the module and loads it afresh (the player restarted), Init not called.
std::string ReloadModule(const std::string& dllPath, const std::string& folder);
// An export of the loaded module, or null.
template <typename Function>
Function Export(const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(Player().module, name)));
}

// The player's own window procedures, to tell whether a window is subclassed.
bool IsSubclassed(HWND window);

// Processes messages for ms milliseconds, or until done() holds.
void Pump(int ms);
bool PumpUntil(const std::function<bool()>& done, int timeoutMs);

// The player's "play": stops what plays and plays the current entry.
void PlayCurrent();
void StopPlayback();
// The playing song's title and length (GetFileInfo with an empty name).
std::string CurrentTitle(int* lengthMs = nullptr);
std::string FileTitle(const std::string& file, int* lengthMs = nullptr);

// Creates the folder and the folders above it.
void MakeFolders(const std::string& path);
// Windows paths for Unix ones (Wine's Z: drive); other paths unchanged.
std::string WindowsPath(const std::string& path);

}  // namespace pellidor::wine
