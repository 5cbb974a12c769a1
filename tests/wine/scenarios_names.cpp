// Songs whose names the ANSI code page cannot hold, and a host that is not the player.
#include <cstdio>

#include "extended_exports.h"
#include "host_output.h"
#include "host_player.h"

namespace pellidor::wine {
namespace {

struct NamedCopy {
  const char* label;
  std::wstring name;   // in the run's folder
  int song;            // the --song whose native render it must equal
  const char* title;   // the wide export's title
  const char* samples; // the last line of formatinformation, for D01 songs
};

std::string Short(const std::wstring& wide) {
  wchar_t shortName[MAX_PATH];
  char ansi[MAX_PATH];
  if (!GetShortPathNameW(wide.c_str(), shortName, MAX_PATH)) return "";
  BOOL lossy = FALSE;
  WideCharToMultiByte(CP_ACP, 0, shortName, -1, ansi, sizeof ansi, nullptr, &lossy);
  return lossy ? "" : ansi;
}

std::string LastLine(const std::string& text) { return text.substr(text.rfind("\r\n") == std::string::npos ? 0 : text.rfind("\r\n") + 2); }

// Plays the one-entry playlist to its end: one output session per subsong.
void PlayToEnd(Checks& c, const std::string& name) {
  HostPlayer& p = Player();
  p.entries = {name};
  p.position = 0;
  p.endOfTrack = 0;
  SendMessageA(p.main, WM_COMMAND, kCommandPlay, 0);
  c.Check(PumpUntil([&] { return p.endOfTrack > 0 && !p.playing; }, 20000), "it plays to its end");
  c.Equal(p.playFailures, 0, "failed plays");
}

}  // namespace

// Songs: two.d00, then optionally a D01 song with its companion and a copy of it named for a built-in
// sample (Crooner.d01).
void WideNames(const Options& o, Checks& c) {
  CallInit();
  Extended e;
  if (!FindExtended(c, &e)) return;
  const int rate = o.rate ? o.rate : 44100;
  const std::wstring folder = WidePath(o.folder) + L"\\";
  std::vector<NamedCopy> copies = {
      {"cyrillic", folder + L"\x041F\x0435\x0441\x043D\x044F.d00", 0, "Two Subsongs", nullptr},
      {"japanese", folder + L"\x66F2\x540D\x8868.d00", 0, "Two Subsongs", nullptr},
  };
  c.Check(CopyFileW(WidePath(o.songs[0]).c_str(), copies[0].name.c_str(), FALSE) &&
              CopyFileW(WidePath(o.songs[0]).c_str(), copies[1].name.c_str(), FALSE),
          "two.d00 is copied under a Cyrillic and a Japanese name");
  if (o.songs.size() >= 3) {
    const std::wstring d01 = WidePath(o.songs[1]);
    const std::wstring s01 = d01.substr(0, d01.size() - 3) + L"s01";
    const std::wstring cyrillic = folder + L"\x0417\x0432\x0443\x043A";  // with its companion
    const std::wstring crooner = folder + L"crooner \x6B4C";             // a built-in sample by its name
    c.Check(CopyFileW(d01.c_str(), (cyrillic + L".d01").c_str(), FALSE) &&
                CopyFileW(s01.c_str(), (cyrillic + L".s01").c_str(), FALSE) &&
                CopyFileW(d01.c_str(), (crooner + L".d01").c_str(), FALSE),
            "the D01 song is copied under a Cyrillic name with its companion, and under a name with Japanese");
    copies.push_back({"cyrillic-d01", cyrillic + L".d01", 1, "Untitled", "Samples: the .s01 file beside the song"});
    copies.push_back({"crooner-d01", crooner + L".d01", 2, "Untitled", "Samples: built in (Crooner)"});
  }

  for (const NamedCopy& n : copies) {
    c.Group(std::string("wide-names: ") + n.label);
    c.Equal(InfoW(e, n.name, "title"), n.title, "the title through the wide export");
    if (n.samples) c.Equal(LastLine(InfoW(e, n.name, "formatinformation")), n.samples, "the samples found by the wide name");
    Decode d;
    void* h = e.openW(n.name.c_str(), &d.size, &d.bitsPerSample, &d.channels, &d.sampleRate);
    if (c.Check(h != nullptr, "openW opens it")) {
      ReadToEnd(e, h, &d);
      e.close(h);
      c.Equal(static_cast<long long>(d.bytes.size()), d.size, "the bytes read, against the size from openW");
      AddRender(o, c, std::string("wide-") + n.label, d.bytes, rate, n.song, 0, 0);
    }
    // The classic record gets the short name a player passes for a name outside the ANSI code page.
    const std::string shortName = Short(n.name);
    if (!c.Check(!shortName.empty(), "the file has a short ANSI name")) continue;
    c.Equal(InfoA(e, shortName, "title"), n.title, "the title through the ANSI export, by the short name");
    if (n.samples) c.Equal(LastLine(InfoA(e, shortName, "formatinformation")), n.samples, "the samples found by the short name");
    const size_t before = SessionCount();
    PlayToEnd(c, shortName);
    for (size_t k = before; k < SessionCount(); ++k)
      AddRender(o, c, std::string("classic-") + n.label + "-" + std::to_string(k - before), SessionCopy(k).bytes, rate,
                n.song, static_cast<int>(k - before), 0);
  }
}

namespace {

// What a foreign host fills in: functions that do nothing, a DSP stage that returns no samples.
void NoInit(int, int) {}
void NoDeInit() {}
void NoPcm(void*, int, int, int) {}
int NoMode() { return 0; }
int NoAdd(void*, int, int) { return 0; }
int NoVsaMode(int*, int*) { return 0; }
int NoVsaAdd(void*, int) { return 0; }
int NoDsp() { return 0; }
int NoSamples(short*, int, int, int, int) { return 0; }
void NoInfo(int, int, int, int) {}

}  // namespace

void ForeignHost(const Options& o, Checks& c) {
  HostPlayer& p = Player();
  In_Module* r = p.record;
  r->hMainWindow = nullptr;
  r->SAVSAInit = NoInit;
  r->SAVSADeInit = NoDeInit;
  r->SAAddPCMData = NoPcm;
  r->SAGetMode = NoMode;
  r->SAAdd = NoAdd;
  r->VSAAddPCMData = NoPcm;
  r->VSAGetMode = NoVsaMode;
  r->VSAAdd = NoVsaAdd;
  r->VSASetInfo = NoInit;
  r->dsp_isactive = NoDsp;
  r->dsp_dosamples = NoSamples;
  r->SetInfo = NoInfo;
  Output().writeReturnsLength = true;
  CallInit();
  const int rate = o.rate ? o.rate : 44100;

  c.Group("foreign-host: play");
  std::string name = o.songs.at(0);
  c.Equal(r->Play(name.data()), 0, "Play");
  // The host learns the end from IsPlaying; the playback ends by itself.
  c.Check(PumpUntil([] { return Output().isPlayingCalls > 0; }, 20000), "the playback drains the output");
  Pump(100);
  const size_t bytes = SessionBytes(0);
  Pump(100);
  c.Equal(static_cast<long long>(SessionBytes(0)), static_cast<long long>(bytes), "nothing is written after the end");
  r->Stop();
  c.Check(SessionCount() == 1 && SessionCopy(0).closed, "Stop closes the output");
  AddRender(o, c, "foreign", SessionCopy(0).bytes, rate, 0, 0, 0);
  c.Check(!IsSubclassed(p.main) && !IsSubclassed(p.equalizer) && !IsSubclassed(p.playlist), "no window is subclassed");
  c.Equal(p.endOfTrack, 0, "end-of-track messages at the player's window");
  c.Equal(static_cast<long long>(p.queries.size()), 0, "queries sent to the player's window");

  c.Group("foreign-host: dialogs and settings");
  const DialogRun run = WithDialog("Pellidor! Configuration", [&] { r->Config(nullptr); },
                                   [](HWND d) { SendMessageA(d, WM_CLOSE, 0, 0); });
  c.Check(run == DialogRun::ClosedByScript, "the Configuration dialog opens without a parent window");
  r->Quit();
  c.Equal(SettingsValue(o, "PlayControl"), std::to_string(o.loops ? o.loops : 2), "Quit writes beside the module");
  Extended e;
  if (FindExtended(c, &e)) c.Equal(InfoA(e, name, "title"), "Two Subsongs", "extended information");
}

}  // namespace pellidor::wine
