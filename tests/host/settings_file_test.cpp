// The settings file: what each key loads into, what is saved and in which order, and its path.
#include <gtest/gtest.h>

#include "fake_platform.h"
#include "host/settings_file.h"

using namespace pellidor;
using namespace pellidor::testing;

namespace {

// Loads and saves settings through the fake platform's in-memory ini files, then checks how the
// file's path is chosen. Loading repairs the loop count and thread priority but takes the sample
// rate and channel mask as they come. The path tests cover a file beside the module and one in the
// player's own settings folder, where reading and writing may use different files. An empty path
// stands for no file, and both loading and saving accept it.
constexpr char kPath[] = "C:\\Plugins\\plugin.ini";

// Resets the platform first, so the file holds just the given keys. The section name is spelled
// out here and has to equal kSettingsSection, or the keys would not be found.
Settings Load(const std::map<std::string, std::string>& keys) {
  InstallFakePlatform();
  Fake().files[kPath]["Pellidor!"] = keys;
  Settings s;
  s.flags |= kInfiniteFlag;  // loading clears it whatever the file holds
  SettingsLoad(&s, kSettingsSection, kPath);
  return s;
}

TEST(SettingsFile, MissingFileKeepsTheDefaults) {
  const Settings s = Load({});
  EXPECT_EQ(s.sampleRate, 44100);
  EXPECT_EQ(s.threadPriority, 0);
  EXPECT_EQ(s.channelMask, 1023);
  EXPECT_EQ(s.loopCount, 2);
  EXPECT_EQ(s.flags, kFileAssociateFlag);
}

// Loop counts are limited to 1 to 10 once bit 12 is gone: 4099 - 4096 = 3. A thread priority
// outside -2 to 2 becomes 0, not the nearest limit. Numbers are read from the front of the text,
// with 0 if there is none and the largest 32-bit value on overflow.
TEST(SettingsFile, KeysAsLoaded) {
  const struct {
    const char* key;
    const char* value;
    // A pointer to member lets one table check different fields.
    int32_t Settings::*field;
    int32_t expected;
  } cases[] = {
      {"PlayControl", "7", &Settings::loopCount, 7},
      {"PlayControl", "4099", &Settings::loopCount, 3},  // bit 12 (Infinite) dropped
      {"PlayControl", "0", &Settings::loopCount, 1},
      {"PlayControl", "25", &Settings::loopCount, 10},
      {"PlayControl", "-4", &Settings::loopCount, 1},
      {"ThreadPriority", "5", &Settings::threadPriority, 0},
      {"ThreadPriority", "-3", &Settings::threadPriority, 0},
      {"ThreadPriority", "-2", &Settings::threadPriority, -2},
      {"ThreadPriority", "2", &Settings::threadPriority, 2},
      {"SampleRate", "30000", &Settings::sampleRate, 30000},  // not validated
      {"SampleRate", "-5", &Settings::sampleRate, -5},
      {"SampleRate", "22050 Hz", &Settings::sampleRate, 22050},  // the leading number
      {"SampleRate", "fast", &Settings::sampleRate, 0},
      {"SampleRate", "99999999999", &Settings::sampleRate, INT32_MAX},
      {"ChannelMask", "-7", &Settings::channelMask, -7},
      {"ChannelMask", " +12", &Settings::channelMask, 12},
  };
  for (const auto& c : cases) {
    const Settings s = Load({{c.key, c.value}});
    EXPECT_EQ(s.*c.field, c.expected) << c.key << "=" << c.value;
    EXPECT_FALSE(s.flags & kInfiniteFlag);
  }
}

TEST(SettingsFile, FileAssociateIsNotRead) {
  // 4096 is the Infinite bit alone; dropping it leaves 0, which is raised to 1. The stored
  // FileAssociate=0 has no effect on the default flag.
  const Settings s = Load({{"FileAssociate", "0"}, {"PlayControl", "4096"}});
  EXPECT_EQ(s.flags, kFileAssociateFlag);
  EXPECT_EQ(s.loopCount, 1);
}

TEST(SettingsFile, SaveWritesFiveKeysInOrder) {
  InstallFakePlatform();
  Settings s;
  s.SetLoopCount(3);
  s.sampleRate = 48000;
  s.threadPriority = -1;
  SettingsSave(s, kSettingsSection, kPath);
  EXPECT_EQ(Fake().writeOrder, (std::vector<std::string>{"SampleRate=48000", "ThreadPriority=-1", "ChannelMask=1023",
                                                         "FileAssociate=1", "PlayControl=3"}));
  Fake().writeOrder.clear();
  // Replaces the flags as a whole, so FileAssociate is off, and the loop count 3 is written with
  // bit 12 added: 3 + 4096 = 4099.
  s.flags = kInfiniteFlag;
  SettingsSave(s, kSettingsSection, kPath);
  EXPECT_EQ(Fake().writeOrder[3], "FileAssociate=0");
  EXPECT_EQ(Fake().writeOrder[4], "PlayControl=4099");
}

TEST(SettingsFile, SaveAndLoadAgreeAndFailuresAreQuiet) {
  InstallFakePlatform();
  Settings s;
  s.SetLoopCount(9);
  s.SetThreadPriority(2);
  s.channelMask = 5;
  SettingsSave(s, kSettingsSection, kPath);
  Settings back;
  SettingsLoad(&back, kSettingsSection, kPath);
  EXPECT_EQ(back.loopCount, 9);
  EXPECT_EQ(back.threadPriority, 2);
  EXPECT_EQ(back.channelMask, 5);

  Fake().writesFail = true;
  SettingsSave(Settings{}, kSettingsSection, "C:\\read-only\\plugin.ini");  // nothing to report
  EXPECT_TRUE(Fake().files["C:\\read-only\\plugin.ini"].empty());
}

// The last two positions are out of numeric order: 3 gives priority 2 and 4 gives 1. Positions
// beyond the ends count as 0 or 4, and a priority without a position, such as 7, gives position 0.
TEST(SettingsFile, PriorityAndTrackbarPositionAgree) {
  EXPECT_EQ(PriorityByPosition(0), -2);
  EXPECT_EQ(PriorityByPosition(1), -1);
  EXPECT_EQ(PriorityByPosition(2), 0);
  EXPECT_EQ(PriorityByPosition(3), 2);
  EXPECT_EQ(PriorityByPosition(4), 1);
  EXPECT_EQ(PriorityByPosition(-1), -2);
  EXPECT_EQ(PriorityByPosition(9), 1);
  for (int32_t priority = -2; priority <= 2; ++priority)
    EXPECT_EQ(PriorityByPosition(PositionByPriority(priority)), priority);
  EXPECT_EQ(PositionByPriority(7), 0);
}

TEST(SettingsFile, PathBesideTheModule) {
  InstallFakePlatform();
  char path[kPathCapacity];
  GetSettingsFilePath(nullptr, path, sizeof path);
  EXPECT_STREQ(path, "C:\\Program Files\\Player\\Plugins\\plugin.ini");

  // A module path without a folder gives the bare file name.
  Fake().modulePath = "in_pellidor.dll";
  GetSettingsFilePath(nullptr, path, sizeof path);
  EXPECT_STREQ(path, "plugin.ini");

  // A module path so long that plugin.ini does not fit: no settings file rather than a cut or overrun one.
  Fake().modulePath = "C:\\" + std::string(247, 'd') + "\\x.dll";
  // The folder takes 3 + 247 + 1 = 251 characters and plugin.ini 10 more, 261 before the ending
  // zero.
  GetSettingsFilePath(nullptr, path, sizeof path);
  EXPECT_STREQ(path, "");
  Settings s;
  s.sampleRate = 1;
  SettingsLoad(&s, kSettingsSection, path);
  SettingsSave(s, kSettingsSection, path);
  // The 1 set above is gone: loading without a file still puts the defaults in.
  EXPECT_EQ(s.sampleRate, 44100);
  EXPECT_TRUE(Fake().writeOrder.empty());
}

}  // namespace

namespace {

// When the player names a folder, settings are written there, but they are read from beside the
// module until that file exists. A folder with or without a closing backslash gives the same path.
TEST(SettingsFile, PlayersSettingsFolder) {
  const char beside[] = "C:\\Program Files\\Player\\Plugins\\plugin.ini";
  const char own[] = "C:\\Users\\u\\AppData\\Roaming\\Player\\in_pellidor.ini";
  // The answers carry these strings as plain addresses, so they have to outlive the calls that
  // read them.
  static const char kFolder[] = "C:\\Users\\u\\AppData\\Roaming\\Player";
  static const char kFolderSlash[] = "C:\\Users\\u\\AppData\\Roaming\\Player\\";
  static const char kEmpty[] = "";
  const struct {
    WindowHandle window;
    intptr_t answer;  // 0: the query is not answered (1, as players do)
    bool ownExists;
    const char* read;
    const char* write;
  } cases[] = {
      {Window(1), reinterpret_cast<intptr_t>(kFolder), false, beside, own},  // earlier settings carry over
      {Window(1), reinterpret_cast<intptr_t>(kFolder), true, own, own},
      {Window(1), reinterpret_cast<intptr_t>(kFolderSlash), true, own, own},
      {Window(1), 0, false, beside, beside},
      {Window(1), reinterpret_cast<intptr_t>(kEmpty), false, beside, beside},
      {nullptr, reinterpret_cast<intptr_t>(kFolder), true, beside, beside},  // no main window: nothing is asked
  };
  for (const auto& c : cases) {
    InstallFakePlatform();
    // Without an entry the fake answers 1, which must not be followed as a pointer.
    if (c.answer) Fake().answers[IPC_GETINIDIRECTORY] = c.answer;
    // One key is enough to make the file count as existing.
    if (c.ownExists) Fake().files[own]["Pellidor!"].emplace("SampleRate", "1");
    SettingsPaths paths;
    GetSettingsPaths(c.window, nullptr, &paths);
    EXPECT_STREQ(paths.read, c.read);
    EXPECT_STREQ(paths.write, c.write);
    EXPECT_EQ(Fake().asked.size(), c.window ? 1u : 0u);
  }
  // Named for the module, whatever its file is called.
  InstallFakePlatform();
  Fake().answers[IPC_GETINIDIRECTORY] = reinterpret_cast<intptr_t>(kFolder);
  Fake().modulePath = "D:\\p\\in_pellidor_v2.DLL";
  char path[kPathCapacity];
  GetPlayerSettingsFilePath(Window(1), nullptr, path, sizeof path);
  // The module's name is kept, version suffix included, and only its extension is replaced,
  // whatever its case.
  EXPECT_STREQ(path, "C:\\Users\\u\\AppData\\Roaming\\Player\\in_pellidor_v2.ini");
  // A folder so long that the name does not fit: no file there.
  static const std::string kLong = std::string("C:\\").append(250, 'f');
  Fake().answers[IPC_GETINIDIRECTORY] = reinterpret_cast<intptr_t>(kLong.c_str());
  // 253 characters of folder, a backslash and the 18 of in_pellidor_v2.ini come to 272.
  GetPlayerSettingsFilePath(Window(1), nullptr, path, sizeof path);
  EXPECT_STREQ(path, "");
}

}  // namespace
