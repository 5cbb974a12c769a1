// The test host's output module and visualisation/DSP functions: everything the plug-in delivers is
// kept, with a clock the tests can hold back by granting the output a byte budget.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "host/winamp_abi.h"

namespace pellidor::wine {

struct FlushCall {
  int ms;
  size_t sessionBytes;  // bytes written in the session before the flush
};

// One Open to Close of the output.
struct Session {
  int sampleRate = 0, channels = 0, bitsPerSample = 0;
  std::vector<char> bytes;
  std::vector<FlushCall> flushes;
  std::vector<int> writeSizes;
  bool closed = false;
};

struct HostOutput {
  CRITICAL_SECTION lock;
  std::vector<Session> sessions;
  int64_t budget = -1;  // bytes the output still takes; -1: no limit
  bool budgetOnOpen = false;  // every Open starts with a budget of 0
  int latency = 0;
  bool refuseOpen = false;
  int paused = 0;
  std::vector<int> pauseArguments;
  int lastVolume = 0, lastPan = 0;
  std::vector<int> volumes;
  int64_t clockBase = 0;       // ms at the last Open or Flush
  int64_t sinceFlushBytes = 0;
  bool stillPlaying = false;   // IsPlaying's answer
  int flushSleepMs = 0;        // Flush takes this long, as an output that waits for its device
  std::atomic<int> writesDuringPause{0};
  bool writeReturnsLength = false;  // as some players' outputs do, instead of 0
  std::atomic<int> isPlayingCalls{0};
};

struct HostVisuals {
  std::atomic<int> saInit{0}, saDeInit{0}, saPcm{0}, vsaPcm{0}, dspCalls{0};
  int saLatency = -1, saRate = -1;
  int vsaFirst = -1, vsaSecond = -1;
  int infoBitrate = -1, infoRate = -1, infoChannels = -1, infoSynched = -1;
  bool dspActive = false;
  bool dspDoubles = false;  // dsp_dosamples repeats every sample
};

HostOutput& Output();
HostVisuals& Visuals();
void InitOutput();
Out_Module* OutputRecord();
// Fills the record's visualisation, DSP and SetInfo members.
void FillVisualMembers(In_Module* record);

// Thread-safe views of the output.
size_t SessionCount();
Session SessionCopy(size_t index);
size_t SessionBytes(size_t index);
void Grant(int64_t bytes);  // adds to the budget; -1 removes the limit
void SetBudget(int64_t bytes);
int64_t OutputTimeMs();

// A 16-bit mono WAV file of a session's bytes.
bool WriteWav(const std::string& path, const Session& session);

}  // namespace pellidor::wine
