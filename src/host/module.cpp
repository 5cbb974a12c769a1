/*
 * Owns the module's input record, the player and the dialog objects, and supplies the callbacks
 * the host calls through that record. MakeRecord fills in the module's half; the host fills in the
 * window, instance, output, visualisation and DSP fields. CallPlay copies the host's half into
 * gHostCalls, which the player was constructed with, before it starts a song. Settings are read at
 * Init and written at Quit. The window hooks go in after a successful start and come out at Stop
 * or at module unload.
 */
#include "host/module.h"

#include "engine/player.h"
#include "host/dialogs.h"
#include "host/names.h"
#include "host/navigation.h"
#include "host/platform.h"
#include "host/resource.h"
#include "host/settings_file.h"
#include "host/shielded.h"
#include "host/titles.h"
#include "sample/builtin.h"
#include "base/hooks.h"

namespace pellidor {
namespace {

char gExtensions[] = "D00;D01\0Compressed Edlib Files (*.D00;*.D01)\0";
char gDescription[] = "Pellidor! .D00 File Player v2.2 (x86)";
// The list is pairs of strings, extensions then description, closed by an empty string. 8 bytes
// for the extensions, 37 for the description and the literal's own terminator make 46; losing a
// separator would break the count.
static_assert(sizeof gExtensions == 46);

// Declared ahead because gRecord is initialised from it, while its body needs the callbacks
// defined further down.
In_Module MakeRecord();

In_Module gRecord = MakeRecord();
HostOutput gOutput{};
HostCalls gHostCalls{};
// Objects in one source file are constructed in order of definition, so the player and what it
// points to stand before the dialogs and navigation that refer to it.
Player gPlayer(&gHostCalls);
ConfigDialog gConfigDialog{&gPlayer.settings};
AboutDialog gAboutDialog;
SongInfoDialog gSongInfoDialog{};
SubsongNavigation gNavigation{&gPlayer, {}};

void PostEndOfTrack(void* window) {
  if (window) Platform().postMessage(window, WM_WA_MPEG_EOF, 0, 0);
}

// The player's DSP stage. Some players fill the slot with a stub that returns no samples and report no
// active DSP: the block then goes out as it is.
int(PELLIDOR_CDECL* gDspDoSamples)(short*, int, int, int, int);
int(PELLIDOR_CDECL* gDspIsActive)();
// For a block of 576 samples, a result of 0 becomes 576 when no DSP is active. With an active one
// the 0 stands, since a real effect may hold samples back.
int DspDoSamples(short* samples, int count, int bitsPerSample, int channels, int sampleRate) {
  const int n = gDspDoSamples(samples, count, bitsPerSample, channels, sampleRate);
  return n <= 0 && !(gDspIsActive && gDspIsActive()) ? count : n;
}

// Copies what the player filled into the record; outMod may change between playbacks.
void RefreshHostCalls() {
  // Must run while no playback is going on, because it overwrites the tables the player reads.
  const In_Module& r = gRecord;
  if (const Out_Module* out = r.outMod)
    gOutput = HostOutput{out->Open,      out->Close,  out->Write, out->CanWrite,      out->IsPlaying,     out->Pause,
                         out->SetVolume, out->SetPan, out->Flush, out->GetOutputTime, out->GetWrittenTime};
  // The output is accepted whole or not at all: with a single function absent, outMod becomes null
  // and the player need not check each pointer. A null r.outMod also ends here, even though
  // gOutput still holds the previous functions.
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
  // Kept in globals because DspDoSamples has the host's signature and no parameter to carry them.
  gDspDoSamples = r.dsp_dosamples;
  gDspIsActive = r.dsp_isactive;
  // The wrapper is offered only when the host supplied a function, so it never calls through null.
  gHostCalls.dsp_dosamples = r.dsp_dosamples ? DspDoSamples : nullptr;
  gHostCalls.SetInfo = r.SetInfo;
  gHostCalls.hMainWindow = r.hMainWindow;
  gHostCalls.PostEndOfTrack = PostEndOfTrack;
}

InstanceHandle gInstance = nullptr;  // the module's own, from its load

// The module's resources, also when a caller of the extended exports never filled in the record.
int ResourceSample(void* context, int number, const uint8_t** data, int32_t* size) {
  // The context is the address of gRecord, given at hook installation, so an instance the host
  // fills in later is seen here.
  const HostPlatform& p = Platform();
  const auto* record = static_cast<const In_Module*>(context);
  InstanceHandle instance = record->hDllInstance ? record->hDllInstance : gInstance;
  return p.findResource ? p.findResource(instance, number, D01_SAMPLE_TYPE, data, size) : 1;
}

void CallConfig(WindowHandle parent) {
  ShieldedVoid([&] { ShowConfigDialog(&gConfigDialog, parent, gRecord.hDllInstance); });
}
void CallAbout(WindowHandle parent) {
  ShieldedVoid([&] { ShowAboutDialog(&gAboutDialog, parent, gRecord.hDllInstance); });
}

// Relies on the host having filled in the main window and instance, from which the settings paths
// are worked out.
void CallInit() {
  ShieldedVoid([] {
    SettingsPaths paths;
    GetSettingsPaths(gRecord.hMainWindow, gRecord.hDllInstance, &paths);
    SettingsLoad(&gPlayer.settings, kSettingsSection, paths.read);
    InstallModuleHooks();
  });
}

void CallQuit() {
  ShieldedVoid([] {
    SettingsPaths paths;
    GetSettingsPaths(gRecord.hMainWindow, gRecord.hDllInstance, &paths);
    // Loading uses paths.read and saving paths.write, two separate results of the same lookup.
    SettingsSave(gPlayer.settings, kSettingsSection, paths.write);
  });
}

// A file name from the classic record in the core's form; the name as given when it cannot be converted
// (it then names no file).
const char* CoreName(const OwnedName& converted, const char* given) {
  return converted.get() ? converted.get() : given;
}

void CallGetFileInfo(char* file, char* title, int* lengthMs) {
  ShieldedVoid([&] {
    // A null or empty name is not converted but handed to DescribeFile as it came.
    const OwnedName name(file && file[0] ? Utf8NameFromAnsi(file) : nullptr);
    DescribeFile(gPlayer, file && file[0] ? CoreName(name, file) : file, title, lengthMs);
  });
}

int CallInfoBox(char* file, WindowHandle parent) {
  ShieldedVoid([&] {
    const OwnedName name(Utf8NameFromAnsi(file));
    ShowSongInfoDialog(&gSongInfoDialog, parent, gRecord.hDllInstance, file ? CoreName(name, file) : nullptr);
  });
  // The result is 0 whether or not the dialog could be shown.
  return 0;
}

int CallIsOurFile(char* file) {
  // The name is checked in the host's own encoding, without the UTF-8 conversion the other
  // callbacks make.
  return Shielded([&] { return IsOurFileName(gPlayer.settings, file); }, 0);
}

// Yields 0 once playback has started and -1 otherwise. The earlier song is stopped in either case,
// even when no file is given.
int CallPlay(char* file) {
  return Shielded(
      [&] {
        // The host calls are refreshed only while no playback thread reads them.
        gPlayer.Stop();
        RefreshHostCalls();
        if (!file) return -1;
        const OwnedName name(Utf8NameFromAnsi(file));
        if (gPlayer.Play(CoreName(name, file)) != PlayStarted) return -1;
        // Reached only after a successful start, so a song that fails to play installs no hooks.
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
    // The player stops before the hooks are removed, so the navigation stays attached until
    // playback is over.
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
  // Starts from all zeros, so the fields meant for the host read as null until it fills them,
  // which RefreshHostCalls and ResourceSample test for.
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

void LoadModule(InstanceHandle instance) {
  gInstance = instance;
  InstallModuleHooks();
}

// Uses the platform's own hooks where it has them and the defaults otherwise. It runs at load and
// again at Init, so it has to stand being repeated.
void InstallModuleHooks() {
  const HostPlatform& p = Platform();
  InstallFileHooks(p.fileHooks ? *p.fileHooks : DefaultFileHooks());
  InstallMemoryHooks(p.memoryHooks ? *p.memoryHooks : DefaultMemoryHooks());
  SetBuiltInSampleProvider(ResourceSample, &gRecord);
}

Player* ModulePlayer() { return &gPlayer; }
SubsongNavigation* ModuleNavigation() { return &gNavigation; }

// Neither stops the player nor saves the settings; those belong to CallStop and CallQuit.
void UnloadModule() {
  ShieldedVoid([] {
    RemoveWindowHooks(&gNavigation);
    ReleaseSong(&gSongInfoDialog.song);
  });
}

}  // namespace pellidor
