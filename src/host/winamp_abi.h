// The player's input- and output-module records (32-bit ABI, version 0x100), with the window
// messages, commands and queries that pass between the player and an input module.
#pragma once
#include <cstdint>

#if defined(_WIN32)
#define PELLIDOR_CDECL __cdecl
#else
#define PELLIDOR_CDECL
#endif

namespace pellidor {

// Window and module handles, as the records carry them.
using WindowHandle = void*;
using InstanceHandle = void*;

// Output module, reached through In_Module::outMod. Every function is cdecl.
struct Out_Module {
  int version;
  char* description;
  intptr_t id;
  WindowHandle hMainWindow;
  InstanceHandle hDllInstance;
  void(PELLIDOR_CDECL* Config)(WindowHandle parent);
  void(PELLIDOR_CDECL* About)(WindowHandle parent);
  void(PELLIDOR_CDECL* Init)();
  void(PELLIDOR_CDECL* Quit)();
  int(PELLIDOR_CDECL* Open)(int sampleRate, int channels, int bitsPerSample, int bufferMs, int prebufferMs);
  void(PELLIDOR_CDECL* Close)();
  int(PELLIDOR_CDECL* Write)(char* buffer, int length);
  int(PELLIDOR_CDECL* CanWrite)();
  int(PELLIDOR_CDECL* IsPlaying)();
  int(PELLIDOR_CDECL* Pause)(int pause);
  void(PELLIDOR_CDECL* SetVolume)(int volume);
  void(PELLIDOR_CDECL* SetPan)(int pan);
  void(PELLIDOR_CDECL* Flush)(int ms);
  int(PELLIDOR_CDECL* GetOutputTime)();
  int(PELLIDOR_CDECL* GetWrittenTime)();
};

// Input module: the record an input module hands the player. Every function is cdecl.
struct In_Module {
  int version;
  char* description;
  WindowHandle hMainWindow;
  InstanceHandle hDllInstance;
  char* FileExtensions;
  int is_seekable;
  int UsesOutputPlug;
  void(PELLIDOR_CDECL* Config)(WindowHandle parent);
  void(PELLIDOR_CDECL* About)(WindowHandle parent);
  void(PELLIDOR_CDECL* Init)();
  void(PELLIDOR_CDECL* Quit)();
  void(PELLIDOR_CDECL* GetFileInfo)(char* file, char* title, int* lengthMs);
  int(PELLIDOR_CDECL* InfoBox)(char* file, WindowHandle parent);
  int(PELLIDOR_CDECL* IsOurFile)(char* file);
  int(PELLIDOR_CDECL* Play)(char* file);
  void(PELLIDOR_CDECL* Pause)();
  void(PELLIDOR_CDECL* UnPause)();
  int(PELLIDOR_CDECL* IsPaused)();
  void(PELLIDOR_CDECL* Stop)();
  int(PELLIDOR_CDECL* GetLength)();
  int(PELLIDOR_CDECL* GetOutputTime)();
  void(PELLIDOR_CDECL* SetOutputTime)(int ms);
  void(PELLIDOR_CDECL* SetVolume)(int volume);
  void(PELLIDOR_CDECL* SetPan)(int pan);
  // Filled in by the player.
  void(PELLIDOR_CDECL* SAVSAInit)(int maxLatencyMs, int sampleRate);
  void(PELLIDOR_CDECL* SAVSADeInit)();
  void(PELLIDOR_CDECL* SAAddPCMData)(void* pcm, int channels, int bitsPerSample, int timestampMs);
  int(PELLIDOR_CDECL* SAGetMode)();
  int(PELLIDOR_CDECL* SAAdd)(void* data, int timestamp, int csa);
  void(PELLIDOR_CDECL* VSAAddPCMData)(void* pcm, int channels, int bitsPerSample, int timestampMs);
  int(PELLIDOR_CDECL* VSAGetMode)(int* spectrumChannels, int* waveformChannels);
  int(PELLIDOR_CDECL* VSAAdd)(void* data, int timestamp);
  void(PELLIDOR_CDECL* VSASetInfo)(int sampleRate, int channels);
  int(PELLIDOR_CDECL* dsp_isactive)();
  int(PELLIDOR_CDECL* dsp_dosamples)(short* samples, int count, int bitsPerSample, int channels, int sampleRate);
  void(PELLIDOR_CDECL* EQSet)(int on, char bands[10], int preamp);
  void(PELLIDOR_CDECL* SetInfo)(int bitrateKbps, int sampleRateKhz, int channels, int synched);
  Out_Module* outMod;
};

inline constexpr int IN_VER = 0x100;
inline constexpr int OUT_VER = 0x10;

// Window messages.
inline constexpr uint32_t kMsgDestroy = 2;
inline constexpr uint32_t kMsgClose = 16;
inline constexpr uint32_t kMsgCopyData = 74;
inline constexpr uint32_t kMsgInitDialog = 272;
inline constexpr uint32_t kMsgCommand = 273;
inline constexpr uint32_t kMsgSysCommand = 274;
inline constexpr uint32_t kMsgLButtonDoubleClick = 515;
inline constexpr uint32_t kMsgDropFiles = 563;
inline constexpr uint32_t WM_WA_IPC = 1024;        // WM_USER: queries, the id in the second parameter
inline constexpr uint32_t WM_WA_MPEG_EOF = 1026;   // posted by a module at the end of a track

// Player queries (WM_WA_IPC).
inline constexpr intptr_t IPC_PLAYFILE = 100;
inline constexpr intptr_t IPC_STARTPLAY = 102;
inline constexpr intptr_t IPC_ISPLAYING = 104;
inline constexpr intptr_t IPC_SETPLAYLISTPOS = 121;
inline constexpr intptr_t IPC_GETLISTLENGTH = 124;
inline constexpr intptr_t IPC_GETLISTPOS = 125;
inline constexpr intptr_t IPC_GETINIDIRECTORY = 335;  // the player's settings folder (char*)

// Player commands (WM_COMMAND ids).
inline constexpr uint16_t kCommandQuit = 40001;
inline constexpr uint16_t kCommandPrevious = 40044;
inline constexpr uint16_t kCommandPlay = 40045;
inline constexpr uint16_t kCommandPause = 40046;
inline constexpr uint16_t kCommandStop = 40047;
inline constexpr uint16_t kCommandNext = 40048;
inline constexpr uint16_t kCommandNextTen = 40195;
inline constexpr uint16_t kCommandPreviousTen = 40197;

}  // namespace pellidor
