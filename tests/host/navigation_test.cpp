// Subsong navigation: installing and removing the hooks, the interception rules, the command table
// and the hook procedure, on a fake window system.
#include <gtest/gtest.h>

#include "engine/player.h"
#include "fake_platform.h"
#include "host/navigation.h"

using namespace pellidor;
using namespace pellidor::testing;

namespace {

// Feeds window messages to the subsong navigation and checks three effects: whether a message is
// swallowed or passed, whether the hooks survive it, and what is posted back. Most tests call
// InterceptMessage directly through Send; the last goes through HookProcedure, which also forwards
// passed messages to the earlier procedure. The fake platform holds the window procedures and the
// player's answers, and records posts, questions and forwarded messages. SetUp has to run before
// each scenario that needs hooks, since many messages remove them.
const WindowHandle kMain = Window(0x10), kEqualizer = Window(0x20), kPlaylist = Window(0x30);
void* const kOldMain = Window(0x11);
void* const kOldEqualizer = Window(0x21);
void* const kOldPlaylist = Window(0x31);
// Ordered like the window indexes, because Send uses the same index for the hook record and for
// the handle.
const WindowHandle kWindows[3] = {kMain, kEqualizer, kPlaylist};

Message Posted(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam = 0) {
  return {window, message, wParam, lParam};
}
// The high word and lParam are zero, so comparing whole messages also shows that nothing of the
// received command leaks into the post.
Message PostedCommand(WindowHandle window, uint16_t id) { return Posted(window, kMsgCommand, id); }

// Members are built in this order, so calls exists before player takes its address, and player
// before navigation does.
struct Navigation : ::testing::Test {
  HostCalls calls{};
  Player player{&calls};
  SubsongNavigation navigation{&player, {}};

  // Tests also call this in the middle of a run to start afresh. It does not reset currentSubsong
  // or keepSubsong, so such callers use At where the subsong matters.
  void SetUp() override {
    InstallFakePlatform();
    // Drops the old hook record without restoring anything; the procedures are written anew below,
    // so the install at the end starts from unhooked windows.
    navigation = SubsongNavigation{&player, {}};
    calls.hMainWindow = kMain;
    Fake().equalizer = kEqualizer;
    Fake().playlist = kPlaylist;
    Fake().procs = {{kMain, kOldMain}, {kEqualizer, kOldEqualizer}, {kPlaylist, kOldPlaylist}};
    // The player is playing (1), and the list position counts from 0: entry 1 of 3 has a neighbour
    // on both sides.
    Fake().answers = {{IPC_ISPLAYING, 1}, {IPC_GETLISTLENGTH, 3}, {IPC_GETLISTPOS, 1}};
    player.song.header.subsongCount = 5;
    InstallWindowHooks(&navigation);
  }
  Interception Send(int index, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0) {
    return InterceptMessage(&navigation, index, kWindows[index], message, wParam, lParam);
  }
  Interception Command(uint16_t id, int index = MainWindowIndex, uint32_t message = kMsgCommand) {
    return Send(index, message, id);
  }
  bool Hooked() const { return navigation.hooks.hooksInstalled != 0; }
  bool Restored() const {
    return Fake().procs[kMain] == kOldMain && Fake().procs[kEqualizer] == kOldEqualizer &&
           Fake().procs[kPlaylist] == kOldPlaylist;
  }
  // Clearing keepSubsong lets a test tell a flag set by the next message from one left by an
  // earlier move.
  void At(int32_t subsong) {
    player.currentSubsong = subsong;
    player.keepSubsong = false;
  }
};

TEST_F(Navigation, InstallSubclassesTheThreeWindowsOnce) {
  EXPECT_TRUE(Hooked());
  EXPECT_EQ(Fake().procs[kMain], HookProc(MainWindowIndex));
  EXPECT_EQ(Fake().procs[kEqualizer], HookProc(EqualizerWindowIndex));
  EXPECT_EQ(Fake().procs[kPlaylist], HookProc(PlaylistWindowIndex));
  InstallWindowHooks(&navigation);  // a second install keeps the first procedures
  // Had the second install saved the current procedure, the hook would be its own predecessor and
  // forwarding would come back to it without end.
  EXPECT_EQ(navigation.hooks.windows[MainWindowIndex].previousProc, kOldMain);
  RemoveWindowHooks(&navigation);
  EXPECT_FALSE(Hooked());
  EXPECT_TRUE(Restored());
  for (const HookedWindow& w : navigation.hooks.windows) EXPECT_EQ(w.window, nullptr);
  RemoveWindowHooks(&navigation);  // nothing more to do
  EXPECT_TRUE(Restored());
}

TEST_F(Navigation, InstallNeedsThePlayerAndItsMainWindow) {
  // SetUp has already hooked the windows, and an install on top of that changes nothing, so the
  // refusals below can only be seen from an unhooked state.
  RemoveWindowHooks(&navigation);
  Fake().hostProcess = false;
  InstallWindowHooks(&navigation);
  EXPECT_FALSE(Hooked());
  Fake().hostProcess = true;
  calls.hMainWindow = nullptr;
  InstallWindowHooks(&navigation);
  EXPECT_FALSE(Hooked());
  EXPECT_TRUE(Restored());

  // Without an equalizer window the others are still subclassed.
  calls.hMainWindow = kMain;
  Fake().equalizer = nullptr;
  InstallWindowHooks(&navigation);
  EXPECT_TRUE(Hooked());
  EXPECT_EQ(navigation.hooks.windows[EqualizerWindowIndex].window, nullptr);
  EXPECT_EQ(Fake().procs[kPlaylist], HookProc(PlaylistWindowIndex));
  EXPECT_EQ(Fake().procs[kEqualizer], kOldEqualizer);
}

// Starting at subsong 0 of 5, four commands reach 1, 2, 3 and 4 without leaving the playlist
// entry.
TEST_F(Navigation, NextRestartsTheEntryAtTheNextSubsong) {
  for (int32_t expected = 1; expected <= 4; ++expected) {
    Fake().posted.clear();
    Fake().asked.clear();
    EXPECT_EQ(Command(kCommandNext), Swallow);
    EXPECT_EQ(player.currentSubsong, expected);
    EXPECT_TRUE(player.keepSubsong);
    // The exact list matters: while a subsong remains, the playlist's length and position are not
    // asked for.
    EXPECT_EQ(Fake().asked, (std::vector<intptr_t>{IPC_ISPLAYING, IPC_ISPLAYING}));
    EXPECT_EQ(Fake().posted, std::vector<Message>{PostedCommand(kMain, kCommandPlay)});
    EXPECT_TRUE(Hooked());
  }
  // The command's high word (an accelerator's 1) is ignored, and WM_SYSCOMMAND counts the same.
  At(0);
  // The shift binds before the OR, so this is the command's id with 1 in the high word.
  EXPECT_EQ(Send(MainWindowIndex, kMsgCommand, kCommandNext | 1u << 16), Swallow);
  EXPECT_EQ(player.currentSubsong, 1);
  EXPECT_EQ(Command(kCommandNext, MainWindowIndex, kMsgSysCommand), Swallow);
  EXPECT_EQ(player.currentSubsong, 2);
  // Posts go to the window that received the command.
  Fake().posted.clear();
  EXPECT_EQ(Command(kCommandNext, PlaylistWindowIndex), Swallow);
  EXPECT_EQ(Fake().posted, std::vector<Message>{PostedCommand(kPlaylist, kCommandPlay)});
}

TEST_F(Navigation, RestartWhenPausedOrStopped) {
  // 3 means paused. The pause command is posted ahead of play, and unlike a restart while playing
  // this one takes the hooks off.
  Fake().answers[IPC_ISPLAYING] = 3;
  EXPECT_EQ(Command(kCommandNext), Swallow);
  EXPECT_FALSE(Hooked());
  EXPECT_TRUE(Restored());
  EXPECT_EQ(Fake().posted, (std::vector<Message>{PostedCommand(kMain, kCommandPause), PostedCommand(kMain, kCommandPlay)}));

  // The paused restart removed the hooks, so they have to go back before the stopped case can be
  // intercepted.
  InstallWindowHooks(&navigation);
  At(2);
  Fake().posted.clear();
  Fake().asked.clear();
  // 0 means stopped: the subsong still changes from 2 to 1, but no restart is posted, and one
  // question is enough.
  Fake().answers[IPC_ISPLAYING] = 0;
  EXPECT_EQ(Command(kCommandPrevious), Swallow);
  EXPECT_EQ(player.currentSubsong, 1);
  EXPECT_TRUE(player.keepSubsong);  // stays for the next play
  EXPECT_TRUE(Fake().posted.empty());
  EXPECT_EQ(Fake().asked, std::vector<intptr_t>{IPC_ISPLAYING});
  EXPECT_TRUE(Hooked());
}

// With 5 subsongs and 3 entries, a step outside 0 to 4 goes to the neighbouring entry if there is
// one. Ten on from 3 gives 13, ten back from 3 gives -7, and ten back from 9 gives -1; the jump
// then becomes a plain next or previous. At either end of the list the command is swallowed with
// nothing changed.
TEST_F(Navigation, PastTheSubsongsTheEntriesMove) {
  const struct {
    uint16_t command;
    int32_t subsong;
    intptr_t position;
    bool moves;  // removes the hooks and posts the command for the entry
    uint16_t posted;
  } cases[] = {
      {kCommandNext, 4, 1, true, kCommandNext},        {kCommandNext, 4, 2, false, 0},
      {kCommandNextTen, 3, 0, true, kCommandNext},      {kCommandNextTen, 3, 2, false, 0},
      {kCommandPrevious, 0, 1, true, kCommandPrevious}, {kCommandPrevious, 0, 0, false, 0},
      {kCommandPreviousTen, 3, 2, true, kCommandPrevious}, {kCommandPreviousTen, 9, 0, false, 0},
  };
  for (const auto& c : cases) {
    // A moving case removes the hooks and leaves a post behind, so each row needs a fresh start.
    SetUp();
    At(c.subsong);
    Fake().answers[IPC_GETLISTPOS] = c.position;
    EXPECT_EQ(Command(c.command), Swallow);
    EXPECT_EQ(player.currentSubsong, c.subsong) << c.command;
    EXPECT_FALSE(player.keepSubsong);
    EXPECT_EQ(Hooked(), !c.moves) << c.command << " at " << c.position;
    EXPECT_EQ(Fake().posted, c.moves ? std::vector<Message>{PostedCommand(kMain, c.posted)} : std::vector<Message>{});
  }
}

TEST_F(Navigation, EndOfSubsong) {
  At(1);
  EXPECT_EQ(Send(MainWindowIndex, WM_WA_MPEG_EOF), Swallow);
  EXPECT_EQ(player.currentSubsong, 2);
  EXPECT_TRUE(player.keepSubsong);
  EXPECT_TRUE(Fake().asked.empty());  // the player is not asked whether it plays
  EXPECT_EQ(Fake().posted, std::vector<Message>{PostedCommand(kMain, kCommandPlay)});
  EXPECT_TRUE(Hooked());

  // The last subsong of an entry with entries after it: on to the next entry.
  At(4);
  Fake().posted.clear();
  EXPECT_EQ(Send(MainWindowIndex, WM_WA_MPEG_EOF), Swallow);
  EXPECT_FALSE(Hooked());
  EXPECT_EQ(Fake().posted, std::vector<Message>{PostedCommand(kMain, kCommandNext)});

  // The last subsong of the last entry: the player's own end of track; the hooks stay.
  SetUp();
  At(4);
  // Position 2 is the last of 3 entries. A next command here would be swallowed, but the end of a
  // track has to reach the player so that it can finish.
  Fake().answers[IPC_GETLISTPOS] = 2;
  EXPECT_EQ(Send(MainWindowIndex, WM_WA_MPEG_EOF), Pass);
  EXPECT_TRUE(Hooked());
  EXPECT_TRUE(Fake().posted.empty());

  // Only the main window's 1026 counts.
  At(1);
  EXPECT_EQ(Send(EqualizerWindowIndex, WM_WA_MPEG_EOF), Pass);
  EXPECT_EQ(player.currentSubsong, 1);
}

// The pairs 34767/34768 and 39999/40000 lie on both sides of a change in behaviour. Removing,
// swallowing and reposting are separate outcomes: 40001 is swallowed and posted again, so it
// arrives once the hooks are gone, while 40047 is passed on and posted as well.
TEST_F(Navigation, CommandTable) {
  const struct {
    uint16_t id;
    bool removes;
    Interception result;
    bool reposts;
  } cases[] = {
      {34767, false, Pass, false}, {34768, true, Pass, false},  {39999, true, Pass, false},
      {40000, false, Pass, false}, {40001, true, Swallow, true}, {40029, true, Pass, false},
      {40045, false, Pass, false}, {40046, false, Pass, false}, {40047, true, Pass, true},
      {40145, true, Pass, false},  {40147, true, Pass, false},  {40154, true, Pass, false},
      {40155, true, Pass, false},  {40157, true, Pass, false},  {40158, true, Pass, false},
      {40184, true, Pass, false},  {40185, true, Pass, false},  {40187, true, Pass, false},
      {40193, true, Pass, false},  {40194, true, Pass, false},  {40146, false, Pass, false},
      {40186, false, Pass, false},
  };
  for (const uint32_t message : {kMsgCommand, kMsgSysCommand}) {
    for (const int index : {MainWindowIndex, PlaylistWindowIndex}) {
      for (const auto& c : cases) {
        SetUp();
        // The 5 in the high word must not affect the lookup, yet a repost has to carry it,
        // together with the 9 in lParam, unchanged.
        const uintptr_t wParam = c.id | 0x5u << 16;
        EXPECT_EQ(Send(index, message, wParam, 9), c.result) << c.id;
        EXPECT_EQ(!Hooked(), c.removes) << c.id;
        EXPECT_EQ(Fake().posted, c.reposts ? std::vector<Message>{Posted(kWindows[index], message, wParam, 9)}
                                           : std::vector<Message>{})
            << c.id;
      }
    }
  }
}

TEST_F(Navigation, OtherMessages) {
  // Laid out like the start of a COPYDATASTRUCT, whose first field, dwData, holds the request. The
  // arrays end before lpData, so the interception must not read that far.
  const uintptr_t playFile[2] = {static_cast<uintptr_t>(IPC_PLAYFILE), 0};
  const uintptr_t other[2] = {5, 0};
  // The same message can count in one window and not in another: a double click removes the hooks
  // in the playlist, dropped files in the main and equalizer windows. For WM_WA_IPC the request is
  // in lParam, and the two queries leave the hooks alone. A null lParam with WM_COPYDATA has to be
  // tolerated.
  const struct {
    int index;
    uint32_t message;
    intptr_t lParam;
    bool removes;
  } cases[] = {
      {EqualizerWindowIndex, kMsgClose, 0, false},
      {MainWindowIndex, kMsgCopyData, reinterpret_cast<intptr_t>(playFile), true},
      {PlaylistWindowIndex, kMsgCopyData, reinterpret_cast<intptr_t>(playFile), true},
      {MainWindowIndex, kMsgCopyData, reinterpret_cast<intptr_t>(other), false},
      {MainWindowIndex, kMsgCopyData, 0, false},
      {PlaylistWindowIndex, kMsgLButtonDoubleClick, 0, true},
      {MainWindowIndex, kMsgLButtonDoubleClick, 0, false},
      {EqualizerWindowIndex, kMsgLButtonDoubleClick, 0, false},
      {MainWindowIndex, kMsgDropFiles, 0, true},
      {EqualizerWindowIndex, kMsgDropFiles, 0, true},
      {PlaylistWindowIndex, kMsgDropFiles, 0, false},
      {MainWindowIndex, WM_WA_IPC, IPC_PLAYFILE, true},
      {EqualizerWindowIndex, WM_WA_IPC, IPC_STARTPLAY, true},
      {MainWindowIndex, WM_WA_IPC, IPC_SETPLAYLISTPOS, true},
      {MainWindowIndex, WM_WA_IPC, IPC_ISPLAYING, false},
      {MainWindowIndex, WM_WA_IPC, IPC_GETLISTPOS, false},
      {MainWindowIndex, 0x0200, 0, false},
  };
  for (const auto& c : cases) {
    SetUp();
    // Removing the hooks does not mean swallowing: every row is passed on, whichever way the
    // removal goes.
    EXPECT_EQ(Send(c.index, c.message, 0, c.lParam), Pass) << c.message;
    EXPECT_EQ(!Hooked(), c.removes) << c.message << " at window " << c.index;
    EXPECT_TRUE(Fake().posted.empty());
  }
  // The main window's WM_CLOSE comes back once the hooks are gone.
  SetUp();
  EXPECT_EQ(Send(MainWindowIndex, kMsgClose, 3, 4), Swallow);
  EXPECT_FALSE(Hooked());
  EXPECT_EQ(Fake().posted, std::vector<Message>{Posted(kMain, kMsgClose, 3, 4)});
}

TEST_F(Navigation, HookProcedure) {
  // Passed messages go on to the previous procedure, swallowed ones are answered with 0.
  EXPECT_EQ(HookProcedure(&navigation, MainWindowIndex, kMain, WM_WA_IPC, 0, IPC_GETLISTPOS), 42);
  EXPECT_EQ(Fake().forwarded, std::vector<Message>{Posted(kMain, WM_WA_IPC, 0, IPC_GETLISTPOS)});
  Fake().forwarded.clear();
  // This moves the subsong from 0 to 1, the value the end of the test relies on.
  EXPECT_EQ(HookProcedure(&navigation, MainWindowIndex, kMain, kMsgCommand, kCommandNext, 0), 0);
  EXPECT_TRUE(Fake().forwarded.empty());
  // A message that removes the hooks still reaches the procedure that was in place.
  EXPECT_EQ(HookProcedure(&navigation, MainWindowIndex, kMain, kMsgDropFiles, 0, 0), 42);
  EXPECT_FALSE(Hooked());
  // Removal sets the record's window handle to null, so forwarding must not depend on finding the
  // window there afterwards.
  EXPECT_EQ(Fake().forwarded, std::vector<Message>{Posted(kMain, kMsgDropFiles, 0)});
  // Without hooks nothing is intercepted.
  Fake().forwarded.clear();
  EXPECT_EQ(HookProcedure(&navigation, PlaylistWindowIndex, kPlaylist, kMsgCommand, kCommandNext, 0), 42);
  // A second interception would have made this 2.
  EXPECT_EQ(player.currentSubsong, 1);
  EXPECT_EQ(Fake().forwarded.size(), 1u);
}

}  // namespace
