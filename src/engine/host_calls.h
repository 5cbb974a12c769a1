// The host as the engine sees it: the output record and the host functions of the plug-in's host record,
// with the host's own signatures, plus the end-of-track notice. The plug-in fills it from the host's
// records; the command and the tests fill it with outputs of their own.
#pragma once
#include <cstdint>

namespace pellidor {

// The output's operations, in the order of the host's output record.
struct HostOutput {
  int (*Open)(int sampleRate, int channels, int bitsPerSample, int bufferLengthMs, int prebufferMs);
  void (*Close)();
  int (*Write)(char* buffer, int length);
  int (*CanWrite)();
  int (*IsPlaying)();
  int (*Pause)(int pause);
  void (*SetVolume)(int volume);
  void (*SetPan)(int pan);
  void (*Flush)(int timeMs);
  int (*GetOutputTime)();
  int (*GetWrittenTime)();
};

// Message 1026, posted to the host's main window when a song has ended.
inline constexpr uint32_t kEndOfTrackMessage = 1026;

struct HostCalls {
  const HostOutput* outMod;  // may change between playbacks; read by Play and the render loop
  void (*SAVSAInit)(int maxLatencyMs, int sampleRate);
  void (*SAVSADeInit)();
  void (*SAAddPCMData)(void* pcm, int channels, int bitsPerSample, int timestampMs);
  void (*VSAAddPCMData)(void* pcm, int channels, int bitsPerSample, int timestampMs);
  void (*VSASetInfo)(int sampleRate, int channels);
  int (*dsp_isactive)();
  int (*dsp_dosamples)(short* samples, int count, int bitsPerSample, int channels, int sampleRate);
  void (*SetInfo)(int bitrateKbps, int sampleRateKhz, int channels, int synched);
  void* hMainWindow;
  // The end-of-track notice: on Windows PostMessage(window, kEndOfTrackMessage, 0, 0). Called from the
  // playback thread.
  void (*PostEndOfTrack)(void* window);
};

}  // namespace pellidor
