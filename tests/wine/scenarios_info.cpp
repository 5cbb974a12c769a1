// File names the module claims, titles and lengths, and the Song Information dialog.
#include <cstdio>

#include "host/resource.h"
#include "host_output.h"
#include "host_player.h"
#include "scenarios.h"

namespace pellidor::wine {
namespace {

// Checks what the module tells a host about songs: the names it claims, titles and lengths, and
// the text of the Song Information dialog. Information calls the plug-in record directly, reads
// dialog fields with ItemText and uses Next to step through subsongs. Order matters: the answers
// for no playing song come before the first play, and the later dialog checks rely on that
// playback still being open. The first playlist entry has to be five.d00; a second one, if
// present, is a D01 song.
std::string ItemText(HWND dialog, int id) {
  char text[512] = "";
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

// Pumping afterwards delivers what was posted in response, so the new subsong has started when the
// caller looks.
void Next() {
  SendMessageA(Player().main, WM_COMMAND, kCommandNext, 0);
  Pump(50);
}

}  // namespace

void Information(const Options& o, Checks& c) {
  HostPlayer& p = Player();
  In_Module* r = p.record;
  CallInit();
  // Keeps the playback waiting for room, so the third subsong stays current while its title and
  // the dialog are checked.
  Output().budgetOnOpen = true;
  const std::string five = p.entries.at(0);

  c.Group("information: IsOurFile");
  // Case does not matter and the last extension decides: "song.d00.txt" is not claimed, whereas a
  // bare ".d01" is.
  const struct {
    const char* name;
    int claimed;
  } names[] = {{"song.d00", 1}, {"C:\\Music\\SONG.D01", 1}, {"x.D00", 1}, {".d01", 1}, {"song.d02", 0},
               {"d00", 0},      {"song.d0", 0},           {"", 0},      {"song.d00.txt", 0}};
  for (const auto& n : names) {
    // IsOurFile takes a writable char*, so it gets a copy of the literal.
    std::string name = n.name;
    c.Check(r->IsOurFile(name.data()) == n.claimed, "IsOurFile(\"%s\") is %d", n.name, n.claimed);
  }

  c.Group("information: nothing playing");
  int length = 0;
  // " - " is the separator alone, with both artist and title empty.
  c.Equal(CurrentTitle(&length), " - ", "title of the playing song before any play");
  c.Equal(length, 0, "its length");
  {
    char title[64] = "";
    char empty[] = "";
    // The call should not give -2, so finding 0 afterwards proves that the length was written.
    length = -2;
    r->GetFileInfo(empty, title, &length);
    c.Check(std::string(title) == " - " && length == 0, "an empty name describes the (absent) playing song");
  }

  c.Group("information: a playlist entry");
  c.Equal(FileTitle(five, &length), "Pellidor Tests - Five Subsongs 1/5", "title of five.d00");
  c.Equal(length, 2000, "length of five.d00 (its first subsong, twice)");
  {
    char title[64] = "keep";
    std::string name = "C:\\song.d02";
    length = 1234;
    r->GetFileInfo(name.data(), title, &length);
    c.Check(std::string(title) == "keep" && length == 1234, "a name the module does not claim is left alone");
    name = five;
    length = -2;
    // Either output may be null, and the other still has to be filled.
    r->GetFileInfo(name.data(), nullptr, &length);
    c.Equal(length, 2000, "the length without a title buffer");
    r->GetFileInfo(name.data(), title, nullptr);
    c.Equal(title, "Pellidor Tests - Five Subsongs 1/5", "the title without a length");
  }
  // Unlike song.d02 above, this name is claimed by its extension, so the outputs are written: an
  // empty title and a length of 0.
  c.Equal(FileTitle(o.folder + "\\missing.d00", &length), " - ", "title of a missing .d00 file");
  c.Equal(length, 0, "its length");

  c.Group("information: the playing song");
  SendMessageA(p.main, WM_COMMAND, kCommandPlay, 0);
  Next();
  Next();
  c.Equal(CurrentTitle(&length), "Pellidor Tests - Five Subsongs 3/5", "title of the playing third subsong");
  c.Equal(length, 6000, "its length (three seconds, twice)");
  // Asking by file name describes the first subsong, even while the same file plays its third.
  c.Equal(FileTitle(five, &length), "Pellidor Tests - Five Subsongs 1/5", "the entry's title meanwhile");
  c.Equal(length, 2000, "the entry's length meanwhile");

  c.Group("information: Song Information");
  const std::string d01 = o.folder + "\\five.d01";
  // The bytes are those of five.d00, so the "(D01)" in the version text below must come from the
  // extension.
  CopyFileA(five.c_str(), d01.c_str(), FALSE);
  int result = -1;
  // Taken before the dialog opens, so that an extra output session would be noticed afterwards.
  const size_t sessions = SessionCount();
  const DialogRun shown = WithDialog(
      "Song Information",
      [&] {
        std::string name = d01;
        result = r->InfoBox(name.data(), p.main);
      },
      [&](HWND d) {
        c.Equal(ItemText(d, IDC_TITLE), "Five Subsongs", "title text");
        c.Equal(ItemText(d, IDC_COMPOSER), "Pellidor Tests", "composer text");
        c.Equal(ItemText(d, IDC_VERSION), "v4.00 (D01)", "version text of a .d01 file");
        c.Equal(ItemText(d, IDC_SPEED), "70Hz", "timer speed text");
        c.Equal(ItemText(d, IDC_SONGS), "5", "number of songs");
        c.Equal(ItemText(d, IDC_COMMENTS), "Five short subsongs for the plug-in tests.", "comments");
        const LONG style = GetWindowLongA(GetDlgItem(d, IDC_COMMENTS), GWL_STYLE);
        c.Check((style & ES_READONLY) && (style & ES_MULTILINE), "the comments box is multi-line and read-only");
        SendMessageA(d, WM_COMMAND, IDCANCEL, 0);
        // SendMessageA returns after the dialog has handled the command, so the window can be
        // checked at once.
        c.Check(IsWindow(d) && IsWindowVisible(d), "Escape (id 2) leaves the dialog open");
        SendMessageA(d, WM_COMMAND, IDOK, 0);
      });
  c.Check(shown == DialogRun::ClosedByScript, "InfoBox on a .d01 file shows the dialog and OK closes it");
  c.Equal(result, 0, "InfoBox result");
  c.Check(p.playing && SessionCount() == sessions && !SessionCopy(sessions - 1).closed,
          "the dialog leaves the playback alone");

  const DialogRun closedByCaption = WithDialog(
      "Song Information",
      [&] {
        std::string name = five;
        r->InfoBox(name.data(), p.main);
      },
      [&](HWND d) {
        c.Equal(ItemText(d, IDC_VERSION), "v4.00", "version text of a .d00 file");
        SendMessageA(d, WM_CLOSE, 0, 0);
      });
  c.Check(closedByCaption == DialogRun::ClosedByScript, "InfoBox on a .d00 file shows the dialog; WM_CLOSE closes it");

  if (p.entries.size() > 1) {
    // A D01 song of its own, when the test was given one.
    const DialogRun d01Run = WithDialog(
        "Song Information",
        [&] {
          std::string name = p.entries[1];
          r->InfoBox(name.data(), p.main);
        },
        [&](HWND d) {
          const std::string version = ItemText(d, IDC_VERSION);
          // The suffix is 6 characters and the size must exceed that, so some version text has to
          // precede it: "v4.00 (D01)" has 11 and is compared from index 5.
          c.Check(version.size() > 6 && version.compare(version.size() - 6, 6, " (D01)") == 0,
                  "the version text of a D01 song (\"%s\") ends in \" (D01)\"", version.c_str());
          SendMessageA(d, WM_COMMAND, IDOK, 0);
        });
    c.Check(d01Run == DialogRun::ClosedByScript, "InfoBox on a D01 song shows the dialog");
  }

  // The script is empty because no dialog should appear; NotShown is the expected outcome here.
  const DialogRun appeared = WithDialog(
      "Song Information",
      [&] {
        std::string name = o.folder + "\\missing.d00";
        result = r->InfoBox(name.data(), p.main);
      },
      [](HWND) {});
  c.Check(appeared == DialogRun::NotShown, "InfoBox on a missing file shows nothing");
  c.Equal(result, 0, "InfoBox result for a missing file");
  SendMessageA(p.main, WM_COMMAND, kCommandStop, 0);
}

}  // namespace pellidor::wine
