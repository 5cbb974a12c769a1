// Subsong navigation: next, previous and the end of a subsong step through the playing file's
// subsongs before the player moves through its playlist; other messages take the hooks away.
#include <algorithm>

#include "host_output.h"
#include "host_player.h"
#include "scenarios.h"

namespace pellidor::wine {
namespace {

// Sends commands and messages to the test player's windows and checks which ones the module's
// hooks keep and which reach the player. Send and Command pump after delivery, so what the hooks
// post has arrived before the checks; a direct SendMessageA is used where the state before that
// matters. The player's counters grow over the whole run, so they are compared with saved values
// or running totals. Each group starts from the subsong, playlist position and hooks the previous
// one left, so moving a step changes what follows.
void Send(HWND window, UINT message, WPARAM w = 0, LPARAM l = 0) {
  SendMessageA(window, message, w, l);
  Pump(30);  // what the hooks posted arrives
}
// A null window means the main window.
void Command(int id, HWND window = nullptr) { Send(window ? window : Player().main, WM_COMMAND, id); }

// Callers name T themselves: IPC_ISPLAYING is an int constant and would clash with a vector of
// LPARAM in deduction.
template <typename T>
int Count(const std::vector<T>& values, T value) {
  return static_cast<int>(std::count(values.begin(), values.end(), value));
}

bool Hooked() {
  const HostPlayer& p = Player();
  return IsSubclassed(p.main) && IsSubclassed(p.equalizer) && IsSubclassed(p.playlist);
}
// Not the opposite of Hooked: with one or two windows subclassed both return false, so a partial
// install or removal fails either check.
bool Unhooked() {
  const HostPlayer& p = Player();
  return !IsSubclassed(p.main) && !IsSubclassed(p.equalizer) && !IsSubclassed(p.playlist);
}

// Takes what follows the last space: "Pellidor Tests - Five Subsongs 3/5" gives "3/5".
std::string Subsong() {
  const std::string title = CurrentTitle();
  const size_t space = title.find_last_of(' ');
  return space == std::string::npos ? title : title.substr(space + 1);
}

// Lets the playing subsong run to its end (the output takes everything and has drained).
bool RunToEnd(int endsBefore, int playsBefore) {
  Grant(-1);
  // Two outcomes count: the end message reaches the player, or another play starts the next
  // subsong. Callers pass the counters as they were before the end.
  return PumpUntil([&] { return Player().endOfTrack > endsBefore || Player().playCalls > playsBefore; }, 10000);
}

}  // namespace

void Navigation(const Options&, Checks& c) {
  HostPlayer& p = Player();
  CallInit();
  Output().budgetOnOpen = true;  // every playback waits until a test lets it run
  c.Check(p.entries.size() == 2, "the playlist has two entries");

  c.Group("navigation: start");
  Command(kCommandPlay);
  c.Check(p.playing && Hooked(), "a play subclasses the main, equalizer and playlist windows");
  c.Equal(Subsong(), "1/5", "the first play starts at the first subsong");

  c.Group("navigation: next");
  for (const char* expected : {"2/5", "3/5", "4/5"}) {
    const int plays = p.playCalls;
    Command(kCommandNext);
    c.Equal(Subsong(), expected, "subsong after next");
    c.Check(p.playCalls == plays + 1 && p.position == 0, "next restarted the same entry by a posted play");
  }
  // The hooks keep the command while a further subsong exists, so the player has seen none of the
  // three.
  c.Equal(Count<int>(p.commands, kCommandNext), 0, "next commands that reached the player");
  c.Check(Count<LPARAM>(p.queries, IPC_ISPLAYING) >= 6, "the module asked whether the player plays (query 104)");

  c.Group("navigation: previous");
  for (const char* expected : {"3/5", "2/5", "1/5"}) {
    Command(kCommandPrevious);
    c.Equal(Subsong(), expected, "subsong after previous");
  }
  {
    // Neither a play nor a command may get through here, or the player would act on its playlist.
    const int plays = p.playCalls;
    const size_t commands = p.commands.size();
    Command(kCommandPrevious);
    c.Check(p.playCalls == plays && p.commands.size() == commands && Subsong() == "1/5" && Hooked(),
            "previous at the first subsong of the first entry does nothing");
  }

  c.Group("navigation: accelerator");
  // The high word holds the notification code, so the id must be taken from the low word;
  // comparing the whole wParam would miss this command.
  Send(p.main, WM_COMMAND, MAKEWPARAM(kCommandNext, 1));
  c.Equal(Subsong(), "2/5", "next as an accelerator (notification code 1)");
  Command(kCommandNext, p.playlist);
  c.Equal(Subsong(), "3/5", "next sent to the playlist window");

  c.Group("navigation: the end of a subsong");
  {
    const int ends = p.endOfTrack, plays = p.playCalls;
    // Set before the grant, so that all data can be written while the output still reports sound.
    // The subsong may not end until that report stops.
    Output().stillPlaying = true;
    Grant(-1);
    Pump(300);
    c.Check(p.endOfTrack == ends && p.playCalls == plays, "nothing happens while the output still plays");
    Output().stillPlaying = false;
    c.Check(RunToEnd(ends, plays), "the subsong ends once the output has drained");
    // RunToEnd returned through the play counter: with a fourth subsong left, the end message is
    // kept from the player.
    c.Equal(p.endOfTrack, ends, "end-of-track messages that reached the player");
    c.Equal(Subsong(), "4/5", "the end of the third subsong starts the fourth");
    c.Equal(p.position, 0, "playlist position");
  }

  c.Group("navigation: next ten");
  // From the fourth subsong, 4 + 10 lies past the fifth, so the command moves to the next entry
  // instead of stopping at 5/5.
  Command(kCommandNextTen);
  c.Equal(p.position, 1, "next ten past the last subsong moves to the next entry");
  c.Equal(Subsong(), "1/5", "the next entry starts at its first subsong");
  for (int i = 0; i < 4; ++i) Command(kCommandNext);
  c.Equal(Subsong(), "5/5", "four times next");
  {
    const int plays = p.playCalls;
    Command(kCommandNext);
    c.Check(p.playCalls == plays && Subsong() == "5/5" && p.position == 1,
            "next at the last subsong of the last entry does nothing");
  }

  c.Group("navigation: the end of the last subsong of the last entry");
  {
    const int ends = p.endOfTrack;
    c.Check(RunToEnd(ends, p.playCalls), "the subsong ends");
    // No subsong or entry is left, so this time the message goes through to the player.
    c.Equal(p.endOfTrack, ends + 1, "end-of-track messages that reached the player");
    c.Check(p.hookedAtEndOfTrack, "the hooks stay until the player stops");
    c.Check(!p.playing && Unhooked(), "the player's stop removes the hooks");
  }

  c.Group("navigation: next while the player is paused");
  p.position = 0;
  Command(kCommandPlay);
  c.Equal(Subsong(), "1/5", "a play the player starts by itself begins at the first subsong");
  Command(kCommandPause);
  c.Check(p.paused, "the player is paused");
  {
    const size_t commands = p.commands.size();
    Command(kCommandNext);
    // Holds what arrived since the snapshot. Pause comes first to lift the pause, then play starts
    // the subsong; next is absent because the hooks kept it.
    const std::vector<int> posted(p.commands.begin() + static_cast<long>(commands), p.commands.end());
    c.Check(posted == std::vector<int>{kCommandPause, kCommandPlay}, "pause (40046), then play (40045) were posted");
    c.Check(!p.paused && Subsong() == "2/5", "the next subsong plays, unpaused");
  }

  c.Group("navigation: stop");
  {
    const int stops = p.stopCalls;
    const int before = Count<int>(p.commands, kCommandStop);
    // Sent without pumping, so the first copy can be counted before the posted one is delivered.
    SendMessageA(p.main, WM_COMMAND, kCommandStop, 0);
    c.Equal(Count<int>(p.commands, kCommandStop), before + 1, "stop reaches the player at once");
    Pump(30);
    c.Equal(Count<int>(p.commands, kCommandStop), before + 2, "and once more from the posted copy");
    c.Check(p.stopCalls >= stops + 2 && Unhooked(), "the hooks are gone");
  }

  c.Group("navigation: dropped files and double-clicks");
  Command(kCommandPlay);
  c.Check(Hooked(), "play again: hooked");
  // The window decides: a drop on the playlist leaves the hooks, while one on the main window
  // removes them. Double-clicks work the other way round.
  Send(p.playlist, WM_DROPFILES);
  c.Check(Hooked() && p.drops == 1, "files dropped on the playlist reach it and leave the hooks");
  Send(p.main, WM_LBUTTONDBLCLK);
  c.Check(Hooked() && p.doubleClicks == 1, "a double-click in the main window changes nothing");
  Send(p.main, WM_DROPFILES);
  c.Check(Unhooked() && p.drops == 2, "files dropped on the main window reach it and remove the hooks");
  {
    const int plays = p.playCalls;
    // With hooks this would have led to 2/5 at position 0; position 1 shows that the player
    // handled the command itself.
    Command(kCommandNext);
    c.Check(p.position == 1 && p.playCalls == plays + 1 && Subsong() == "1/5",
            "with the hooks gone, next moves through the playlist as the player does");
  }
  c.Check(Hooked(), "the play of the next entry installs the hooks again");
  Send(p.playlist, WM_LBUTTONDBLCLK);
  c.Check(Unhooked() && p.doubleClicks == 2, "a double-click in the playlist removes the hooks and reaches it");

  c.Group("navigation: closing and quitting");
  // The step before removed the hooks, so each case below begins with a play that installs them
  // again.
  Command(kCommandPlay);
  {
    const int closes = p.closes;
    // No pumping yet, so the check sees the state between the message held back and its posted
    // copy, which arrives with the Pump below.
    SendMessageA(p.main, WM_CLOSE, 0, 0);
    c.Check(p.closes == closes && Unhooked(), "WM_CLOSE is held back and the hooks are removed");
    Pump(30);
    c.Equal(p.closes, closes + 1, "the posted WM_CLOSE reaches the player");
  }
  Command(kCommandPlay);
  {
    const int sys = p.sysCommands;
    SendMessageA(p.main, WM_SYSCOMMAND, 40001, 0);
    c.Check(p.sysCommands == sys && Unhooked(), "quit (40001) is held back and the hooks are removed");
    Pump(30);
    c.Equal(p.sysCommands, sys + 1, "the posted quit reaches the player");
  }
  Command(kCommandPlay);
  // The 2 is the player's own answer, the number of entries, returned unchanged through the hooked
  // window.
  c.Check(SendMessageA(p.main, WM_WA_IPC, 0, IPC_GETLISTLENGTH) == 2 && Hooked(),
          "the player's queries pass through the hooks");
  SendMessageA(p.main, WM_WA_IPC, 0, IPC_STARTPLAY);
  c.Check(Unhooked(), "IPC_STARTPLAY removes the hooks");
  Command(kCommandStop);
}

}  // namespace pellidor::wine
