// The plug-in's settings file and the engine's settings. The input is a private-profile file, read
// through a platform table that answers as the Windows profile calls do (sections and keys without
// regard to case, blanks around values cut, values cut to the caller's buffer). Checks that loaded
// settings obey their setters' rules, and that what is saved loads back unchanged.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "check.h"
#include "engine/settings.h"
#include "host/platform.h"
#include "host/settings_file.h"

namespace {

constexpr char kPath[] = "C:\\Plugins\\plugin.ini";

const char* gText;
size_t gSize;
std::map<std::string, std::string> gSaved;

bool SameText(const char* a, size_t n, const char* b) {
  if (std::strlen(b) != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The first value of key in section of the input; false when there is none or it is empty.
bool ProfileString(const char* section, const char* key, char* buffer, int capacity, const char*) {
  bool inSection = false;
  for (size_t at = 0; at < gSize;) {
    size_t end = at;
    while (end < gSize && gText[end] != '\n') ++end;
    size_t a = at, b = end;
    at = end + 1;
    while (a < b && (gText[a] == ' ' || gText[a] == '\t')) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(gText[b - 1]))) --b;
    if (a < b && gText[a] == '[') {
      const char* close = static_cast<const char*>(std::memchr(gText + a, ']', b - a));
      inSection = close && SameText(gText + a + 1, static_cast<size_t>(close - gText - a - 1), section);
      continue;
    }
    const char* equals = static_cast<const char*>(std::memchr(gText + a, '=', b - a));
    if (!inSection || !equals) continue;
    size_t keyEnd = static_cast<size_t>(equals - gText);
    while (keyEnd > a && (gText[keyEnd - 1] == ' ' || gText[keyEnd - 1] == '\t')) --keyEnd;
    if (!SameText(gText + a, keyEnd - a, key)) continue;
    size_t v = static_cast<size_t>(equals - gText) + 1;
    while (v < b && (gText[v] == ' ' || gText[v] == '\t')) ++v;
    size_t n = b - v < static_cast<size_t>(capacity - 1) ? b - v : static_cast<size_t>(capacity - 1);
    std::memcpy(buffer, gText + v, n);
    buffer[n] = '\0';
    return n > 0;
  }
  return false;
}

bool SavedString(const char*, const char* key, char* buffer, int capacity, const char*) {
  const auto found = gSaved.find(key);
  if (found == gSaved.end()) return false;
  std::strncpy(buffer, found->second.c_str(), static_cast<size_t>(capacity) - 1);
  buffer[capacity - 1] = '\0';
  return !found->second.empty();
}

int WriteString(const char*, const char* key, const char* value, const char*) {
  gSaved[key] = value;
  return 1;
}

void CheckRules(const pellidor::Settings& s) {
  Check(s.loopCount >= 1 && s.loopCount <= 10 && pellidor::SharedLoopCount(s) == s.loopCount);
  Check(s.threadPriority >= -2 && s.threadPriority <= 2);
  Check(!(s.flags & pellidor::kInfiniteFlag));
  const int32_t rate = pellidor::PlaybackSampleRate(s);
  Check(rate == s.sampleRate || rate == pellidor::kDefaultSampleRate);
  Check(rate >= 8000 && rate <= 192000);
  // The dialog's trackbar shows every priority the file can hold and gives it back.
  Check(pellidor::PriorityByPosition(pellidor::PositionByPriority(s.threadPriority)) == s.threadPriority);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pellidor;
  if (size > 4096) return 0;
  gText = reinterpret_cast<const char*>(data);
  gSize = size;
  HostPlatform platform = InertHostPlatform();
  platform.profileString = ProfileString;
  platform.writeProfileString = WriteString;
  InstallHostPlatform(platform);

  Settings loaded;
  loaded.flags |= kInfiniteFlag;
  SettingsLoad(&loaded, kSettingsSection, kPath);
  CheckRules(loaded);

  gSaved.clear();
  SettingsSave(loaded, kSettingsSection, kPath);
  platform.profileString = SavedString;
  InstallHostPlatform(platform);
  Settings again;
  again.flags = loaded.flags;
  SettingsLoad(&again, kSettingsSection, kPath);
  Check(again.sampleRate == loaded.sampleRate && again.threadPriority == loaded.threadPriority &&
        again.channelMask == loaded.channelMask && again.loopCount == loaded.loopCount && again.flags == loaded.flags);

  // The setters on any value the input's bytes make.
  for (size_t at = 0; at + 4 <= size && at < 64; at += 4) {
    int32_t v;
    std::memcpy(&v, data + at, 4);
    Settings s;
    s.SetLoopCount(v);
    s.SetThreadPriority(v);
    s.sampleRate = v;
    CheckRules(s);
    Check(ParseProfileInt(std::to_string(v).c_str(), 0) == v);
  }
  return 0;
}
