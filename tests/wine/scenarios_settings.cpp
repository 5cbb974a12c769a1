// The Configuration dialog driven by messages, and the settings file: written at Quit, odd values
// read at Init, and a file that cannot be written.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>

#include "host/resource.h"
#include "host_output.h"
#include "host_player.h"
#include "scenarios.h"

namespace pellidor::wine {
namespace {

// A snapshot of the dialog's controls. Only rateButton and loops start with a value; Read fills in
// the rest, so take one from Read and not by declaring it.
struct DialogState {
  int rateButton = 0;  // the checked one of 1001-1004, 0 for none
  std::string loops;
  bool associateChecked, associateEnabled, infiniteChecked, infiniteEnabled;
  LRESULT rangeMin, rangeMax, position;
};

DialogState Read(HWND d) {
  DialogState s;
  // Relies on the four button ids being consecutive. A second checked button turns the result into
  // -1, and it stays -1 for further ones, so a broken radio group matches no expected id.
  for (int id = IDC_RATE_11025; id <= IDC_RATE_48000; ++id)
    if (IsDlgButtonChecked(d, id) == BST_CHECKED) s.rateButton = s.rateButton ? -1 : id;
  char text[64] = "";
  GetDlgItemTextA(d, IDC_LOOPS, text, sizeof text);
  s.loops = text;
  s.associateChecked = IsDlgButtonChecked(d, IDC_ASSOCIATE) == BST_CHECKED;
  s.associateEnabled = IsWindowEnabled(GetDlgItem(d, IDC_ASSOCIATE));
  s.infiniteChecked = IsDlgButtonChecked(d, IDC_INFINITE) == BST_CHECKED;
  s.infiniteEnabled = IsWindowEnabled(GetDlgItem(d, IDC_INFINITE));
  s.rangeMin = SendDlgItemMessageA(d, IDC_PRIORITY, TBM_GETRANGEMIN, 0, 0);
  s.rangeMax = SendDlgItemMessageA(d, IDC_PRIORITY, TBM_GETRANGEMAX, 0, 0);
  s.position = SendDlgItemMessageA(d, IDC_PRIORITY, TBM_GETPOS, 0, 0);
  return s;
}

// As a mouse click does: the automatic radio button checks itself and notifies the dialog.
void Click(HWND d, int id) { SendDlgItemMessageA(d, id, BM_CLICK, 0, 0); }

// One showing of the Configuration dialog: checks what it shows, then changes it and closes it.
DialogRun Configure(Checks& c, int rateButton, const char* loops, int position,
                    const std::function<void(HWND)>& change) {
  // What the dialog shows is checked before change touches it, so the expected values describe
  // what the previous showing or the settings file left. The change function must also close the
  // dialog; callers check that through the returned DialogRun.
  return WithDialog(
      "Pellidor! Configuration", [] { Player().record->Config(Player().main); },
      [&](HWND d) {
        const DialogState s = Read(d);
        c.Equal(s.rateButton, rateButton, "the checked rate button");
        c.Equal(s.loops, loops, "the loop box");
        c.Check(s.associateChecked && !s.associateEnabled, "the file association box is checked and disabled");
        c.Check(!s.infiniteChecked && !s.infiniteEnabled, "the Infinite box is clear and disabled");
        c.Check(s.rangeMin == 0 && s.rangeMax == 4, "the trackbar's range is 0-4");
        c.Equal(s.position, position, "the trackbar's position");
        change(d);
      });
}

// Opens the output by a real play and reads the rate from the newest session, so the play must
// have opened one. The commands are sent, not posted, so the session is there when it is copied.
// The result is text, to be compared like the settings values.
std::string PlayedRate() {
  HostPlayer& p = Player();
  SendMessageA(p.main, WM_COMMAND, kCommandPlay, 0);
  const Session s = SessionCopy(SessionCount() - 1);
  SendMessageA(p.main, WM_COMMAND, kCommandStop, 0);
  return std::to_string(s.sampleRate);
}

}  // namespace

// The showings form a chain: each one's changes are the next one's expected values, and the file
// is looked at only after Quit.
void Configuration(const Options& o, Checks& c) {
  In_Module* r = Player().record;
  CallInit();
  // No room is granted in this scenario, so the plays in PlayedRate serve just to open the output
  // at the chosen rate.
  Output().budgetOnOpen = true;

  c.Group("configuration: defaults");
  DialogRun run = Configure(c, IDC_RATE_44100, "2", 2, [&](HWND d) {
    Click(d, IDC_RATE_11025);
    c.Equal(Read(d).rateButton, IDC_RATE_11025, "the clicked rate button");
    // Windows dialogs turn Enter and Escape into WM_COMMAND with these two ids, so sending them
    // stands in for the keys.
    SendMessageA(d, WM_COMMAND, IDOK, 0);
    SendMessageA(d, WM_COMMAND, IDCANCEL, 0);
    c.Check(IsWindowVisible(d), "Enter and Escape (ids 1 and 2) leave the dialog open");
    // The box is left empty on closing; the next showing expects 1.
    SetDlgItemTextA(d, IDC_LOOPS, "");
    SendMessageA(d, WM_CLOSE, 0, 0);
  });
  c.Check(run == DialogRun::ClosedByScript, "the dialog opens, and closes on WM_CLOSE");
  // No Quit has happened yet, so a closed dialog must take effect on the next play without going
  // through the file.
  c.Equal(PlayedRate(), "11025", "the rate a play opens the output with, after clicking 11025");

  c.Group("configuration: an empty loop box, trackbar moved to 3");
  run = Configure(c, IDC_RATE_11025, "1", 2, [&](HWND d) {
    SetDlgItemTextA(d, IDC_LOOPS, "7");
    SendDlgItemMessageA(d, IDC_PRIORITY, TBM_SETPOS, TRUE, 3);
    // The default handling of SC_CLOSE sends WM_CLOSE, so this reaches the same close by the route
    // of the system menu.
    SendMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0);
  });
  c.Check(run == DialogRun::ClosedByScript, "the system menu's Close closes the dialog");

  c.Group("configuration: 7 loops, priority 2");
  run = Configure(c, IDC_RATE_11025, "7", 3, [&](HWND d) {
    // Above the limit: the next showing expects 10, and PlayControl is saved as 10.
    SetDlgItemTextA(d, IDC_LOOPS, "12");
    Click(d, IDC_RATE_48000);
    SendMessageA(d, WM_CLOSE, 0, 0);
  });
  c.Check(run == DialogRun::ClosedByScript, "the dialog closes");

  c.Group("configuration: 12 loops");
  run = Configure(c, IDC_RATE_48000, "10", 3, [&](HWND d) {
    SendDlgItemMessageA(d, IDC_PRIORITY, TBM_SETPOS, TRUE, 4);
    SendMessageA(d, WM_CLOSE, 0, 0);
  });
  c.Check(run == DialogRun::ClosedByScript, "the dialog closes");
  c.Equal(PlayedRate(), "48000", "the rate a play opens the output with, after clicking 48000");

  c.Group("configuration: Quit");
  r->Quit();
  c.Equal(SettingsValue(o, "SampleRate"), "48000", "SampleRate");
  // Position 4 is saved as 1, while the middle position 2 goes with 0 in OddSettings. The saved
  // number is therefore not simply the distance from the middle.
  c.Equal(SettingsValue(o, "ThreadPriority"), "1", "ThreadPriority (trackbar position 4)");
  c.Equal(SettingsValue(o, "ChannelMask"), "1023", "ChannelMask");
  c.Equal(SettingsValue(o, "FileAssociate"), "1", "FileAssociate");
  c.Equal(SettingsValue(o, "PlayControl"), "10", "PlayControl");
  const std::string text = ReadSettingsFile(o);
  const size_t order[] = {text.find("[Pellidor!]"), text.find("SampleRate="), text.find("ThreadPriority="),
                          text.find("ChannelMask="), text.find("FileAssociate="), text.find("PlayControl=")};
  // The first find only has to succeed; each later one must also lie past its predecessor. The
  // npos test is needed there because npos is the largest size_t and would pass as being in order.
  bool ordered = order[0] != std::string::npos;
  for (size_t i = 1; i < 6; ++i) ordered = ordered && order[i] != std::string::npos && order[i] > order[i - 1];
  c.Check(ordered, "plugin.ini beside the module holds the section and the five keys in order:\n%s", text.c_str());
}

void OddSettings(const Options& o, Checks& c) {
  In_Module* r = Player().record;
  // Each value probes one rule: a rate without a button, a priority out of range, a negative mask,
  // and 4099 = 4096 + 3, whose bit 12 must go so that 3 loops remain. The foreign section and key
  // must survive the save.
  const char odd[] =
      "[Other]\r\nKeep=1\r\n"
      "[Pellidor!]\r\nSampleRate=30000\r\nThreadPriority=5\r\nChannelMask=-7\r\nFileAssociate=0\r\n"
      "PlayControl=4099\r\nUnknown=abc\r\n";
  // Written before CallInit, since the settings are read at Init. Binary mode keeps the CR LF
  // pairs as given, and sizeof odd - 1 leaves out the terminating zero.
  FILE* f = std::fopen(SettingsPath(o).c_str(), "wb");
  c.Check(f && std::fwrite(odd, 1, sizeof odd - 1, f) == sizeof odd - 1, "the odd settings file is written");
  if (f) std::fclose(f);
  CallInit();
  Output().budgetOnOpen = true;

  std::string name = "tune.d00";
  c.Equal(r->IsOurFile(name.data()), 1, "IsOurFile with FileAssociate=0 in the file (the key is not read)");
  const DialogRun run = Configure(c, IDC_RATE_44100, "3", 2, [](HWND d) { SendMessageA(d, WM_CLOSE, 0, 0); });
  c.Check(run == DialogRun::ClosedByScript, "the dialog shows 44100 for 30000 Hz, 3 loops for 4099, normal for 5");
  // The dialog has just been closed with the 44100 button showing. Closing without a click must
  // not replace 30000 by the button's rate.
  c.Equal(PlayedRate(), "30000", "a rate the dialog does not offer is used as it is");
  c.Equal(Visuals().infoRate, 30, "SetInfo's rate in kHz");
  // The sum from Render: (16 * 30000 + 500) / 1000 = 480.
  c.Equal(Visuals().infoBitrate, 480, "SetInfo's bit rate");
  r->Quit();
  c.Equal(SettingsValue(o, "SampleRate"), "30000", "SampleRate saved");
  c.Equal(SettingsValue(o, "ThreadPriority"), "0", "ThreadPriority saved (5 read as normal)");
  c.Equal(SettingsValue(o, "ChannelMask"), "-7", "ChannelMask saved unchanged");
  c.Equal(SettingsValue(o, "FileAssociate"), "1", "FileAssociate saved");
  c.Equal(SettingsValue(o, "PlayControl"), "3", "PlayControl saved (bit 12 dropped)");
  c.Equal(SettingsValue(o, "Unknown"), "abc", "another key of the section kept");
  char keep[16];
  // Read from the file after Quit; a save that wrote the file anew with its own section alone
  // would lose this key.
  GetPrivateProfileStringA("Other", "Keep", "", keep, sizeof keep, SettingsPath(o).c_str());
  c.Equal(keep, "1", "another section kept");
}

void UnwritableSettings(const Options& o, Checks& c) {
  In_Module* r = Player().record;
  // A folder where the settings file should be: it can be neither read nor written, even by root.
  c.Check(CreateDirectoryA(SettingsPath(o).c_str(), nullptr), "plugin.ini is made a folder");
  CallInit();
  Output().budgetOnOpen = true;
  const DialogRun run = Configure(c, IDC_RATE_44100, "2", 2, [](HWND d) {
    Click(d, IDC_RATE_22050);
    SendMessageA(d, WM_CLOSE, 0, 0);
  });
  c.Check(run == DialogRun::ClosedByScript, "the defaults are in force");
  r->Quit();
  c.Check(GetFileAttributesA(SettingsPath(o).c_str()) & FILE_ATTRIBUTE_DIRECTORY, "Quit returns; nothing replaced the folder");
  // 22050 was chosen in the dialog and could not be saved, so it can only come from the module's
  // memory.
  c.Equal(PlayedRate(), "22050", "the module goes on working after the failed save");
  // Reloading discards that memory, so 44100 and 2 loops must show again. r was fetched before the
  // reload and is not used after it; Configure fetches the record afresh.
  const std::string failure = ReloadModule(o.plugin, o.folder);
  if (!c.Check(failure.empty(), "the module loads again: %s", failure.c_str())) return;
  CallInit();
  Output().budgetOnOpen = true;
  const DialogRun again = Configure(c, IDC_RATE_44100, "2", 2, [](HWND d) { SendMessageA(d, WM_CLOSE, 0, 0); });
  c.Check(again == DialogRun::ClosedByScript, "after a restart the defaults are in force again");
}

}  // namespace pellidor::wine

namespace pellidor::wine {
namespace {

// The default text keeps an absent key or file apart from an empty value.
std::string Value(const std::string& path, const char* key) {
  char value[256];
  GetPrivateProfileStringA("Pellidor!", key, "(missing)", value, sizeof value, path.c_str());
  return value;
}

// The player restarted: the module unloaded, loaded afresh and initialised.
bool Restart(const Options& o, Checks& c) {
  // An empty string means success. On failure the caller has to return, as there is no freshly
  // initialised module to go on with.
  const std::string failure = ReloadModule(o.plugin, o.folder);
  if (!c.Check(failure.empty(), "the module loads again: %s", failure.c_str())) return false;
  CallInit();
  return true;
}

// The values go in before WM_CLOSE, because closing ends the showing.
void CloseWith(HWND d, int rateButton, const char* loops) {
  Click(d, rateButton);
  SetDlgItemTextA(d, IDC_LOOPS, loops);
  SendMessageA(d, WM_CLOSE, 0, 0);
}

}  // namespace

// Two files compete here: own in the folder the player names, and the one beside the module. Each
// stage changes which of them can be used, restarts the module and reads from the dialog which one
// won. The record is reached through p each time, so it stays current across restarts.
void SettingsFolder(const Options& o, Checks& c) {
  HostPlayer& p = Player();
  const std::string folder = o.folder + "\\Settings", own = folder + "\\in_pellidor.ini";
  MakeFolders(folder);
  // Removes what an earlier run may have left, so the first Init finds only the file beside the
  // module.
  DeleteFileA(own.c_str());
  p.iniDirectory = folder;
  // Neither value is a default (44100 and 2), so seeing them in the dialog proves that this file
  // was read.
  WritePrivateProfileStringA("Pellidor!", "SampleRate", "22050", SettingsPath(o).c_str());
  WritePrivateProfileStringA("Pellidor!", "PlayControl", "5", SettingsPath(o).c_str());
  CallInit();

  c.Group("settings-folder: the settings beside the module carry over");
  Configure(c, IDC_RATE_22050, "5", 2, [](HWND d) { CloseWith(d, IDC_RATE_48000, "7"); });
  p.record->Quit();
  c.Check(Value(own, "SampleRate") == "48000" && Value(own, "PlayControl") == "7",
          "Quit writes the player's settings folder (SampleRate %s, PlayControl %s)", Value(own, "SampleRate").c_str(),
          Value(own, "PlayControl").c_str());
  c.Check(SettingsValue(o, "SampleRate") == "22050" && SettingsValue(o, "PlayControl") == "5",
          "the file beside the module stays as it was");

  c.Group("settings-folder: after a restart");
  if (!Restart(o, c)) return;
  // Both files exist now with different contents; 48000 and 7 show that the one in the player's
  // folder wins over 22050 and 5.
  Configure(c, IDC_RATE_48000, "7", 2, [](HWND d) { SendMessageA(d, WM_CLOSE, 0, 0); });

  c.Group("settings-folder: a read-only folder beside the module");
  // Wine lets root write into any folder, so the settings file's place there is taken by a folder too.
  p.record->Quit();
  // The files are deleted after the Quit above, which would otherwise write settings back.
  DeleteFileA(own.c_str());
  DeleteFileA(SettingsPath(o).c_str());
  c.Check(CreateDirectoryA(SettingsPath(o).c_str(), nullptr), "plugin.ini beside the module is made a folder");
  SetFileAttributesA((o.folder + "\\Plugins").c_str(), FILE_ATTRIBUTE_READONLY);
  if (!Restart(o, c)) return;
  // Neither file is left, so the defaults show. The new values can then be saved only in the
  // player's folder.
  Configure(c, IDC_RATE_44100, "2", 2, [](HWND d) { CloseWith(d, IDC_RATE_11025, "6"); });
  p.record->Quit();
  c.Equal(Value(own, "PlayControl"), "6", "PlayControl in the player's settings folder");
  if (!Restart(o, c)) return;
  Configure(c, IDC_RATE_11025, "6", 2, [](HWND d) { SendMessageA(d, WM_CLOSE, 0, 0); });

  c.Group("settings-folder: a player that does not answer");
  p.record->Quit();
  // Emptied after Quit and before the restart, so it is the newly loaded module that gets no
  // folder from the player.
  p.iniDirectory.clear();
  SetFileAttributesA((o.folder + "\\Plugins").c_str(), FILE_ATTRIBUTE_NORMAL);
  // Frees the place of the settings file beside the module, where this stage expects the save to
  // go.
  RemoveDirectoryA(SettingsPath(o).c_str());
  if (!Restart(o, c)) return;
  // own still holds 11025 and 6. The defaults show that it is not read when the player names no
  // folder.
  Configure(c, IDC_RATE_44100, "2", 2, [](HWND d) { CloseWith(d, IDC_RATE_22050, "3"); });
  p.record->Quit();
  c.Equal(SettingsValue(o, "PlayControl"), "3", "PlayControl beside the module");
  c.Equal(Value(own, "PlayControl"), "6", "PlayControl in the unasked settings folder, unchanged");
  if (!Restart(o, c)) return;
  Configure(c, IDC_RATE_22050, "3", 2, [](HWND d) { SendMessageA(d, WM_CLOSE, 0, 0); });
  c.Check(std::count(p.queries.begin(), p.queries.end(), IPC_GETINIDIRECTORY) > 0, "the module asked for the folder");
}

}  // namespace pellidor::wine
