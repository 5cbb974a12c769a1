// The settings file: five keys in one section of a private-profile file beside the module.
#pragma once
#include <cstdint>

#include "engine/settings.h"
#include "host/platform.h"
#include "host/winamp_abi.h"

namespace pellidor {

inline constexpr char kSettingsSection[] = "Pellidor!";
inline constexpr char kSettingsFileName[] = "plugin.ini";
inline constexpr int32_t kPlayControlInfiniteBit = 4096;

// Thread priority by position 0-4 of the Configuration dialog's trackbar, and the inverse.
inline constexpr int32_t kPriorityByPosition[5] = {-2, -1, 0, 2, 1};
int32_t PriorityByPosition(int32_t position);  // the position is clamped to 0-4
int32_t PositionByPriority(int32_t priority);  // -2 and unknown values give 0

// The directory of the module's full path with "plugin.ini" appended, in a buffer of capacity
// characters; an empty text when the module's path cannot be had or the result does not fit.
void GetSettingsFilePath(InstanceHandle instance, char* buffer, int capacity);
// The settings file in the player's own settings folder (query 335 to its main window), named for the
// module ("in_pellidor.dll" keeps "in_pellidor.ini"); an empty text when the player names no folder
// (no main window, or an answer that is no text) or the result does not fit.
void GetPlayerSettingsFilePath(WindowHandle mainWindow, InstanceHandle instance, char* buffer, int capacity);

// Where Init reads the settings and Quit writes them: the player's settings file when it names one,
// read from beside the module until it exists (so earlier settings carry over); else beside the module.
struct SettingsPaths {
  char read[kPathCapacity];
  char write[kPathCapacity];
};
void GetSettingsPaths(WindowHandle mainWindow, InstanceHandle instance, SettingsPaths* paths);

// A settings value: optional blanks and sign, then decimal digits up to the first other character
// (none gives 0), saturated to 32 bits; fallback for an empty text.
int32_t ParseProfileInt(const char* text, int32_t fallback);

void SettingsLoad(Settings* settings, const char* section, const char* path);
// Write failures are ignored.
void SettingsSave(const Settings& settings, const char* section, const char* path);

}  // namespace pellidor
