/*
 * Locates the INI files that hold the settings, and reads and writes those settings through the
 * platform's profile calls. GetSettingsPaths combines two candidates, a file beside the module and
 * one in the folder the player names, into a path to read and a path to write. SettingsLoad and
 * SettingsSave then take such a path, and an empty one means that no file is available.
 */
#include "host/settings_file.h"

#include <cstdio>
#include <cstring>

#include "host/platform.h"

namespace pellidor {

int32_t PriorityByPosition(int32_t position) {
  // Positions outside 0 to 4 are clamped: -3 uses entry 0 and 9 uses entry 4.
  return kPriorityByPosition[position < 0 ? 0 : position > 4 ? 4 : position];
}

int32_t PositionByPriority(int32_t priority) {
  switch (priority) {
    case -1: return 1;
    case 0: return 2;
    case 2: return 3;
    case 1: return 4;
    default: return 0;
  }
}

void GetSettingsFilePath(InstanceHandle instance, char* buffer, int capacity) {
  // Set first, so every early return leaves an empty path, the sign of failure that the callers
  // test.
  buffer[0] = '\0';
  const HostPlatform& p = Platform();
  char path[kPathCapacity];
  const int n = p.moduleFileName ? p.moduleFileName(instance, path, kPathCapacity) : 0;
  if (n <= 0 || n >= kPathCapacity) return;
  const int full = p.fullPathName ? p.fullPathName(path, path, kPathCapacity) : 0;
  if (full <= 0 || full >= kPathCapacity) return;
  char* name = path;
  for (char* c = path; *c; ++c)
    if (*c == '\\' || *c == '/') name = c + 1;
  const size_t directory = static_cast<size_t>(name - path);
  // The sizeof counts the terminator, so the test covers it and the second copy below ends the
  // string.
  if (directory + sizeof kSettingsFileName > static_cast<size_t>(capacity)) return;
  std::memcpy(buffer, path, directory);
  std::memcpy(buffer + directory, kSettingsFileName, sizeof kSettingsFileName);
}

void GetPlayerSettingsFilePath(WindowHandle mainWindow, InstanceHandle instance, char* buffer, int capacity) {
  buffer[0] = '\0';
  const HostPlatform& p = Platform();
  if (!mainWindow || !p.sendMessage) return;
  // Players that do not know the query answer a small number (1: not supported), never a text.
  const intptr_t answer = p.sendMessage(mainWindow, WM_WA_IPC, 0, IPC_GETINIDIRECTORY);
  if (static_cast<uintptr_t>(answer) < 0x10000) return;
  const char* folder = reinterpret_cast<const char*>(answer);
  size_t n = 0;
  while (n < kPathCapacity && folder[n]) ++n;
  if (n == 0 || n >= kPathCapacity) return;
  char module[kPathCapacity];
  const int length = p.moduleFileName ? p.moduleFileName(instance, module, kPathCapacity) : 0;
  if (length <= 0 || length >= kPathCapacity) return;
  const char* base = module;
  for (const char* c = module; *c; ++c)
    if (*c == '\\' || *c == '/' || *c == ':') base = c + 1;
  // Cuts the module's name at its last dot; without a dot the whole name stays, and a name such as
  // ".dll" leaves nothing and is refused.
  size_t stem = std::strlen(base);
  for (size_t i = stem; i > 0; --i)
    if (base[i - 1] == '.') {
      stem = i - 1;
      break;
    }
  if (stem == 0) return;
  const bool separated = folder[n - 1] == '\\' || folder[n - 1] == '/';
  // The 4 stands for ".ini". Folder "C:\Winamp" and stem "in_x" give 9 + 1 + 4 + 4 = 18
  // characters, so capacity must be at least 19 to hold the terminator too.
  const size_t total = n + (separated ? 0 : 1) + stem + 4;
  if (total >= static_cast<size_t>(capacity)) return;
  std::memcpy(buffer, folder, n);
  if (!separated) buffer[n++] = '\\';
  std::memcpy(buffer + n, base, stem);
  std::memcpy(buffer + n + stem, ".ini", 5);
}

void GetSettingsPaths(WindowHandle mainWindow, InstanceHandle instance, SettingsPaths* paths) {
  char beside[kPathCapacity];
  GetSettingsFilePath(instance, beside, kPathCapacity);
  GetPlayerSettingsFilePath(mainWindow, instance, paths->write, kPathCapacity);
  if (!paths->write[0]) std::memcpy(paths->write, beside, sizeof beside);
  const HostPlatform& p = Platform();
  // Until the player's folder has a file, settings are read from beside the module but written to
  // the player's folder. Once a save has created that file, both paths name it.
  const bool own = std::strcmp(paths->write, beside) != 0 && p.fileExists && p.fileExists(paths->write);
  std::memcpy(paths->read, own ? paths->write : beside, kPathCapacity);
}

// The fallback serves only a blank text. " 48000 Hz" gives 48000, and "abc" gives 0.
int32_t ParseProfileInt(const char* text, int32_t fallback) {
  while (*text == ' ' || *text == '\t') ++text;
  if (!*text) return fallback;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  int64_t value = 0;
  // Digits stop adding up once the value exceeds INT32_MAX, so the 64-bit sum cannot overflow:
  // "99999999999" halts at 9999999999 and is then clamped to INT32_MAX.
  for (; *text >= '0' && *text <= '9'; ++text)
    if (value <= INT32_MAX) value = value * 10 + (*text - '0');
  if (negative) value = -value;
  return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value);
}

void SettingsLoad(Settings* settings, const char* section, const char* path) {
  const HostPlatform& p = Platform();
  // The fallback is used for an empty path, a missing key and a blank value alike.
  auto read = [&](const char* key, int32_t fallback) {
    char text[64];
    if (!p.profileString || !path[0] || !p.profileString(section, key, text, sizeof text, path)) return fallback;
    return ParseProfileInt(text, fallback);
  };
  settings->sampleRate = read("SampleRate", kDefaultSampleRate);
  const int32_t priority = read("ThreadPriority", 0);
  settings->channelMask = read("ChannelMask", 1023);
  const int32_t playControl = read("PlayControl", 2);
  settings->flags &= static_cast<uint8_t>(~kInfiniteFlag);
  settings->SetThreadPriority(priority);
  settings->SetLoopCount(playControl & ~kPlayControlInfiniteBit);
}

void SettingsSave(const Settings& settings, const char* section, const char* path) {
  const HostPlatform& p = Platform();
  if (!p.writeProfileString || !path[0]) return;
  auto write = [&](const char* key, int32_t value) {
    // The longest value, -2147483648, takes 11 characters and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%i", static_cast<int>(value));
    p.writeProfileString(section, key, text, path);
  };
  write("SampleRate", settings.sampleRate);
  write("ThreadPriority", settings.threadPriority);
  write("ChannelMask", settings.channelMask);
  write("FileAssociate", settings.flags & kFileAssociateFlag ? 1 : 0);
  write("PlayControl", ((settings.flags & kInfiniteFlag) ? kPlayControlInfiniteBit : 0) | settings.loopCount);
}

}  // namespace pellidor
