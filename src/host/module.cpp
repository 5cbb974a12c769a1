#include "host/module.h"

#include "engine/player.h"
#include "host/dialogs.h"
#include "host/navigation.h"
#include "host/platform.h"
#include "host/resource.h"
#include "host/settings_file.h"
#include "host/titles.h"
#include "sample/builtin.h"
#include "base/hooks.h"

namespace pellidor {
namespace {

// No C++ exception may reach the player: every callback runs its body through Shielded.
template <typename Body, typename Result>
Result Shielded(Body body, Result fallback) noexcept {
  try {
    return body();
  } catch (...) {
    return fallback;
  }
}
template <typename Body>
void ShieldedVoid(Body body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

char gExtensions[] = "D00;D01\0Compressed Edlib Files (*.D00;*.D01)\0";
char gDescription[] = "Pellidor! .D00 File Player v2.2 (x86)";
static_assert(sizeof gExtensions == 46);

In_Module MakeRecord();

In_Module gRecord = MakeRecord();
HostOutput gOutput{};
HostCalls gHostCalls{};
Player gPlayer(&gHostCalls);
ConfigDialog gConfigDialog{&gPlayer.settings};
AboutDialog gAboutDialog;
SongInfoDialog gSongInfoDialog{};
SubsongNavigation gNavigation{&gPlayer, {}};

void PostEndOfTrack(void* window) {
  if (window) Platform().postMessage(window, WM_WA_MPEG_EOF, 0, 0);
}

// Copies what the player filled into the record; outMod may change between playbacks.
void RefreshHostCalls() {
  const In_Module& r = gRecord;
  if (const Out_Module* out = r.outMod)
    gOutput = HostOutput{out->Open,      out->Close,  out->Write, out->CanWrite,      out->IsPlaying,     out->Pause,
                         out->SetVolume, out->SetPan, out->Flush, out->GetOutputTime, out->GetWrittenTime};
  const bool complete = r.outMod && gOutput.Open && gOutput.Close && gOutput.Write && gOutput.CanWrite &&
                        gOutput.IsPlaying && gOutput.Pause && gOutput.SetVolume && gOutput.SetPan &&
                        gOutput.Flush && gOutput.GetOutputTime && gOutput.GetWrittenTime;
  gHostCalls.outMod = complete ? &gOutput : nullptr;
  gHostCalls.SAVSAInit = r.SAVSAInit;
  gHostCalls.SAVSADeInit = r.SAVSADeInit;
  gHostCalls.SAAddPCMData = r.SAAddPCMData;
  gHostCalls.VSAAddPCMData = r.VSAAddPCMData;
  gHostCalls.VSASetInfo = r.VSASetInfo;
  gHostCalls.dsp_isactive = r.dsp_isactive;
  gHostCalls.dsp_dosamples = r.dsp_dosamples;
  gHostCalls.SetInfo = r.SetInfo;
  gHostCalls.hMainWindow = r.hMainWindow;
  gHostCalls.PostEndOfTrack = PostEndOfTrack;
}

int ResourceSample(void* context, int number, const uint8_t** data, int32_t* size) {
  const HostPlatform& p = Platform();
  const auto* record = static_cast<const In_Module*>(context);
  return p.findResource ? p.findResource(record->hDllInstance, number, D01_SAMPLE_TYPE, data, size) : 1;
}

void CallConfig(WindowHandle parent) {
  ShieldedVoid([&] { ShowConfigDialog(&gConfigDialog, parent, gRecord.hDllInstance); });
}
void CallAbout(WindowHandle parent) {
  ShieldedVoid([&] { ShowAboutDialog(&gAboutDialog, parent, gRecord.hDllInstance); });
}

void CallInit() {
  ShieldedVoid([] {
    char path[kPathCapacity];
    GetSettingsFilePath(gRecord.hDllInstance, path, sizeof path);
    SettingsLoad(&gPlayer.settings, kSettingsSection, path);
    InstallFileHooks(DefaultFileHooks());
    const MemoryHooks* memory = Platform().memoryHooks;
    InstallMemoryHooks(memory ? *memory : DefaultMemoryHooks());
    SetBuiltInSampleProvider(ResourceSample, &gRecord);
  });
}

void CallQuit() {
  ShieldedVoid([] {
    char path[kPathCapacity];
    GetSettingsFilePath(gRecord.hDllInstance, path, sizeof path);
    SettingsSave(gPlayer.settings, kSettingsSection, path);
  });
}

void CallGetFileInfo(char* file, char* title, int* lengthMs) {
  ShieldedVoid([&] { DescribeFile(gPlayer, file, title, lengthMs); });
}

int CallInfoBox(char* file, WindowHandle parent) {
  ShieldedVoid([&] { ShowSongInfoDialog(&gSongInfoDialog, parent, gRecord.hDllInstance, file); });
  return 0;
}

int CallIsOurFile(char* file) {
  return Shielded([&] { return IsOurFileName(gPlayer.settings, file); }, 0);
}

int CallPlay(char* file) {
  return Shielded(
      [&] {
        // The host calls are refreshed only while no playback thread reads them.
        gPlayer.Stop();
        RefreshHostCalls();
        if (!file || gPlayer.Play(file) != PlayStarted) return -1;
        InstallWindowHooks(&gNavigation);
        return 0;
      },
      -1);
}

void CallPause() {
  ShieldedVoid([] { gPlayer.SetPaused(true); });
}
void CallUnPause() {
  ShieldedVoid([] { gPlayer.SetPaused(false); });
}
int CallIsPaused() {
  return gPlayer.IsPaused() ? 1 : 0;
}
void CallStop() {
  ShieldedVoid([] {
    gPlayer.Stop();
    RemoveWindowHooks(&gNavigation);
  });
}
int CallGetLength() {
  return gPlayer.GetLength();
}
int CallGetOutputTime() {
  return Shielded([] { return gPlayer.GetOutputTime(); }, 0);
}
void CallSetOutputTime(int ms) {
  gPlayer.SetSeekTarget(ms);
}
void CallSetVolume(int volume) {
  ShieldedVoid([&] { gPlayer.SetVolume(volume); });
}
void CallSetPan(int pan) {
  ShieldedVoid([&] { gPlayer.SetPan(pan); });
}

In_Module MakeRecord() {
  In_Module r{};
  r.version = IN_VER;
  r.description = gDescription;
  r.FileExtensions = gExtensions;
  r.is_seekable = 1;
  r.UsesOutputPlug = 1;
  r.Config = CallConfig;
  r.About = CallAbout;
  r.Init = CallInit;
  r.Quit = CallQuit;
  r.GetFileInfo = CallGetFileInfo;
  r.InfoBox = CallInfoBox;
  r.IsOurFile = CallIsOurFile;
  r.Play = CallPlay;
  r.Pause = CallPause;
  r.UnPause = CallUnPause;
  r.IsPaused = CallIsPaused;
  r.Stop = CallStop;
  r.GetLength = CallGetLength;
  r.GetOutputTime = CallGetOutputTime;
  r.SetOutputTime = CallSetOutputTime;
  r.SetVolume = CallSetVolume;
  r.SetPan = CallSetPan;
  return r;
}

}  // namespace

In_Module* ModuleRecord() { return &gRecord; }

Player* ModulePlayer() { return &gPlayer; }
SubsongNavigation* ModuleNavigation() { return &gNavigation; }

void UnloadModule() {
  ShieldedVoid([] {
    RemoveWindowHooks(&gNavigation);
    ReleaseSong(&gSongInfoDialog.song);
  });
}

}  // namespace pellidor
