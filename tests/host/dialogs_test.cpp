// The three dialogs' message handlers and the dialog procedure that forwards to them.
#include <gtest/gtest.h>

#include <filesystem>

#include "fake_platform.h"
#include "host/dialogs.h"
#include "host/resource.h"
#include "sample/sample_file.h"

using namespace pellidor;
using namespace pellidor::testing;

namespace {

// The trackbar messages TBM_GETPOS, TBM_SETPOS and TBM_SETRANGE, which are WM_USER (1024) plus 0,
// 5 and 6. The fake platform compares with the same numbers, so both places have to agree.
constexpr uint32_t kGetPos = 1024, kSetPos = 1029, kSetRange = 1030;
const WindowHandle kDialog = Window(0x100);

// Packs the wParam of WM_COMMAND: control id in the low 16 bits, notification code in the high 16.
// CommandWord(1, 1) is 0x10001, while a plain button press has code 0.
uintptr_t CommandWord(int id, int code = 0) { return static_cast<uintptr_t>(id) | static_cast<uintptr_t>(code) << 16; }

intptr_t Send(int kind, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0) {
  return DialogProcedure(kind, kDialog, message, wParam, lParam);
}

// Building the fixture resets the fake, so nothing recorded for an earlier case is left. The
// dialog works on the address of settings, so a test can still change them between building the
// fixture and calling Init.
struct ConfigFixture {
  Settings settings;
  ConfigDialog dialog{&settings};
  ConfigFixture() { InstallFakePlatform(); }
  // The dialog's address travels in lParam. The procedure keeps it as the window's user data, and
  // later messages find the dialog there.
  intptr_t Init() { return Send(ConfigDialogKind, kMsgInitDialog, 0, reinterpret_cast<intptr_t>(&dialog)); }
};

TEST(ConfigDialog, InitShowsTheSettings) {
  const struct {
    int32_t rate, priority, loops;
    int button;
    intptr_t position;
  } cases[] = {
      {44100, 0, 2, IDC_RATE_44100, 2}, {11025, 1, 7, IDC_RATE_11025, 4}, {22050, 2, 10, IDC_RATE_22050, 3},
      {48000, -1, 1, IDC_RATE_48000, 1}, {30000, -2, 3, IDC_RATE_44100, 0},
  };
  // Slider positions 0, 1 and 2 stand for priorities -2, -1 and 0, but 3 stands for 2 and 4 for 1,
  // so the position is not simply priority + 2. A rate without a button, such as 30000, checks the
  // 44100 button.
  for (const auto& c : cases) {
    ConfigFixture f;
    f.settings.sampleRate = c.rate;
    f.settings.threadPriority = c.priority;
    f.settings.loopCount = c.loops;
    EXPECT_EQ(f.Init(), 1);
    EXPECT_EQ(Fake().radioChecked, c.button) << c.rate;
    EXPECT_EQ(Fake().radioFirst, IDC_RATE_11025);
    EXPECT_EQ(Fake().radioLast, IDC_RATE_48000);
    EXPECT_EQ(Fake().texts[IDC_LOOPS], std::to_string(c.loops));
    EXPECT_EQ(Fake().checks[IDC_ASSOCIATE], 1);
    // Uses count because checks[IDC_INFINITE] would itself create the entry.
    EXPECT_EQ(Fake().checks.count(IDC_INFINITE), 0u);
    ASSERT_EQ(Fake().itemMessages.size(), 2u);
    // TBM_SETRANGE takes the minimum in the low word and the maximum in the high word, so 4 << 16
    // is the range 0 to 4. The indexes also fix the order: range first, then position.
    EXPECT_EQ(Fake().itemMessages[0], (Message{Window(IDC_PRIORITY), kSetRange, 0, 4 << 16}));  // no redraw
    EXPECT_EQ(Fake().itemMessages[1], (Message{Window(IDC_PRIORITY), kSetPos, 1, c.position}));
    EXPECT_EQ(f.settings.sampleRate, c.rate);  // showing changes nothing
  }
}

TEST(ConfigDialog, RateButtonsChangeTheRateAtOnce) {
  ConfigFixture f;
  f.Init();
  const std::pair<int, int32_t> buttons[] = {
      {IDC_RATE_11025, 11025}, {IDC_RATE_22050, 22050}, {IDC_RATE_48000, 48000}, {IDC_RATE_44100, 44100}};
  // 44100 is pressed last, so the notification from the 11025 button below would show if it
  // changed the rate.
  for (const auto& [id, rate] : buttons) {
    EXPECT_EQ(Send(ConfigDialogKind, kMsgCommand, CommandWord(id)), 1);
    EXPECT_EQ(f.settings.sampleRate, rate);
  }
  EXPECT_EQ(Send(ConfigDialogKind, kMsgCommand, CommandWord(IDC_RATE_11025, 5)), 0);  // a notification
  EXPECT_EQ(f.settings.sampleRate, 44100);
  // Enter and Escape do nothing; only WM_CLOSE ends the dialog.
  EXPECT_EQ(Send(ConfigDialogKind, kMsgCommand, CommandWord(1)), 1);
  EXPECT_EQ(Send(ConfigDialogKind, kMsgCommand, CommandWord(2)), 1);
  EXPECT_TRUE(Fake().endedWith.empty());
  EXPECT_EQ(Send(ConfigDialogKind, kMsgClose), 0);
  EXPECT_EQ(Fake().endedWith, std::vector<intptr_t>{0});
}

TEST(ConfigDialog, DestroyStoresLoopsAndPriority) {
  const struct {
    const char* loops;
    intptr_t position;
    int32_t expectedLoops, expectedPriority;
  } cases[] = {
      {"", 2, 1, 0}, {"7", 3, 7, 2}, {"12", 4, 10, 1}, {"0", 0, 1, -2}, {"abc", 1, 1, -1}, {"5", 9, 5, 1}, {"5", -3, 5, -2},
  };
  // The fake reads empty or non-numeric text as 0, and the stored loop count is held to 1 to 10:
  // "abc" gives 1 and "12" gives 10. Positions beyond the slider count as its nearest end, so 9
  // acts as 4 (priority 1) and -3 as 0 (priority -2).
  for (const auto& c : cases) {
    ConfigFixture f;
    f.Init();
    // Must follow Init, which fills the same controls from the settings.
    Fake().texts[IDC_LOOPS] = c.loops;
    Fake().trackbarPosition = c.position;
    EXPECT_EQ(Send(ConfigDialogKind, kMsgDestroy), 0);
    EXPECT_EQ(f.settings.loopCount, c.expectedLoops) << "\"" << c.loops << "\"";
    EXPECT_EQ(f.settings.threadPriority, c.expectedPriority) << c.position;
    EXPECT_EQ(Fake().itemMessages.back().message, kGetPos);
  }
}

// The fake remembers the position Init sets and hands it back on destroy, so each priority passes
// through both conversions; 1 becomes position 4 and then 1 again. The loop count of 2 is the
// default, never set here.
TEST(ConfigDialog, OpenAndCloseUntouchedKeepsEveryPriority) {
  for (int32_t priority = -2; priority <= 2; ++priority) {
    ConfigFixture f;
    f.settings.threadPriority = priority;
    f.Init();
    Send(ConfigDialogKind, kMsgDestroy);
    EXPECT_EQ(f.settings.threadPriority, priority);
    EXPECT_EQ(f.settings.loopCount, 2);
  }
}

// Installing the fake clears the user data, so the procedure finds no dialog and answers 0 for
// every kind.
TEST(DialogProcedure, NothingHappensBeforeInit) {
  InstallFakePlatform();
  for (int kind : {AboutDialogKind, ConfigDialogKind, SongInfoDialogKind}) {
    EXPECT_EQ(Send(kind, kMsgCommand, CommandWord(1)), 0);
    EXPECT_EQ(Send(kind, kMsgClose), 0);
  }
  EXPECT_TRUE(Fake().endedWith.empty());
  AboutDialog about;
  EXPECT_EQ(Send(AboutDialogKind, kMsgInitDialog, 0, reinterpret_cast<intptr_t>(&about)), 1);
  EXPECT_EQ(Fake().userData, &about);
}

TEST(AboutDialog, ButtonsAndTheHomePage) {
  InstallFakePlatform();
  AboutDialog about;
  Send(AboutDialogKind, kMsgInitDialog, 0, reinterpret_cast<intptr_t>(&about));
  EXPECT_EQ(Send(AboutDialogKind, kMsgCommand, CommandWord(IDC_HOME_PAGE)), 0);
  EXPECT_EQ(Send(AboutDialogKind, kMsgCommand, CommandWord(IDC_HOME_PAGE)), 0);
  EXPECT_EQ(Fake().opened, (std::vector<std::string>{kHomePageAddress, kHomePageAddress}));
  EXPECT_TRUE(Fake().endedWith.empty());
  Send(AboutDialogKind, kMsgCommand, CommandWord(IDC_HOME_PAGE, 1));  // a notification opens nothing
  Send(AboutDialogKind, kMsgCommand, CommandWord(1050));
  EXPECT_EQ(Fake().opened.size(), 2u);
  EXPECT_TRUE(Fake().endedWith.empty());
  // The fake only records the end of a dialog and closes nothing, so one dialog can be ended three
  // times, each time with result 0.
  for (int id : {1, 2, 8}) EXPECT_EQ(Send(AboutDialogKind, kMsgCommand, CommandWord(id)), 0);
  EXPECT_EQ(Fake().endedWith, (std::vector<intptr_t>{0, 0, 0}));
  EXPECT_EQ(Send(AboutDialogKind, kMsgClose), 0);  // left to the default handling
}

const std::string kFive = std::string(PELLIDOR_SOURCE_DIR) + "/tests/wine/fixtures/five.d00";

TEST(SongInfoDialog, ShowsTheFileAndReleasesIt) {
  InstallDefaultHooksOnce();
  InstallFakePlatform();
  SongInfoDialog dialog{};
  // The fake's showDialog returns at once and sends no messages, so the song is released here by
  // ShowSongInfoDialog and not by a button handler.
  ShowSongInfoDialog(&dialog, nullptr, nullptr, kFive.c_str());
  EXPECT_EQ(Fake().shownResource, IDD_SONG_INFO);
  EXPECT_EQ(dialog.song.songImage, nullptr);  // released when the dialog has gone

  // Loads straight into the dialog, since the handlers are now driven by hand and the init message
  // shows whatever song is held.
  ASSERT_EQ(LoadSongFile(kFive.c_str(), &dialog.song), LoadOk);
  EXPECT_EQ(Send(SongInfoDialogKind, kMsgInitDialog, 0, reinterpret_cast<intptr_t>(&dialog)), 1);
  EXPECT_EQ(Fake().texts[IDC_TITLE], "Five Subsongs");
  EXPECT_EQ(Fake().texts[IDC_COMPOSER], "Pellidor Tests");
  EXPECT_EQ(Fake().texts[IDC_VERSION], "v4.00");
  EXPECT_EQ(Fake().texts[IDC_SPEED], "70Hz");
  EXPECT_EQ(Fake().texts[IDC_SONGS], "5");
  EXPECT_EQ(Fake().texts[IDC_COMMENTS], "Five short subsongs for the plug-in tests.");
  EXPECT_EQ(Send(SongInfoDialogKind, kMsgCommand, CommandWord(2)), 1);  // Escape does not close
  EXPECT_EQ(Send(SongInfoDialogKind, kMsgCommand, CommandWord(1, 1)), 0);
  EXPECT_TRUE(Fake().endedWith.empty());
  EXPECT_NE(dialog.song.songImage, nullptr);
  EXPECT_EQ(Send(SongInfoDialogKind, kMsgCommand, CommandWord(1)), 1);
  EXPECT_EQ(Fake().endedWith, std::vector<intptr_t>{0});
  EXPECT_EQ(dialog.song.songImage, nullptr);

  // The same bytes under another extension: the "(D01)" in the version text follows from the file
  // name alone.
  const std::string d01 = ::testing::TempDir() + "/dialogs_test_five.d01";
  std::filesystem::copy_file(kFive, d01, std::filesystem::copy_options::overwrite_existing);
  ASSERT_EQ(LoadSongFile(d01.c_str(), &dialog.song), LoadOk);
  Send(SongInfoDialogKind, kMsgInitDialog, 0, reinterpret_cast<intptr_t>(&dialog));
  EXPECT_EQ(Fake().texts[IDC_VERSION], "v4.00 (D01)");
  EXPECT_EQ(Send(SongInfoDialogKind, kMsgClose), 1);
  EXPECT_EQ(dialog.song.songImage, nullptr);
}

TEST(SongInfoDialog, AFileThatDoesNotLoadShowsNothing) {
  InstallDefaultHooksOnce();
  InstallFakePlatform();
  SongInfoDialog dialog{};
  ShowSongInfoDialog(&dialog, nullptr, nullptr, "/nonexistent/x.d00");
  ShowSongInfoDialog(&dialog, nullptr, nullptr, nullptr);
  // The fake sets shownResource on every showDialog call, so 0 means that no dialog was opened for
  // a missing file or a null name.
  EXPECT_EQ(Fake().shownResource, 0);
}

}  // namespace
