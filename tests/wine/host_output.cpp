/*
 * Acts as the player's output module but stores the bytes it is given instead of sounding them,
 * and counts or answers the visualisation and DSP callbacks. InitOutput has to run first, because
 * it creates the critical section that the output callbacks and the session queries lock. Open
 * starts a new session; Write, Flush and Close then act on the newest one. Time is worked out from
 * the bytes written since the last Open or Flush, so a module that waits for CanWrite can be
 * halted, clock included, by an empty budget.
 */
#include "host_output.h"

#include <cstdio>

namespace pellidor::wine {
namespace {

HostOutput gOutput;
HostVisuals gVisuals;
Out_Module gRecord;
char gDescription[] = "Test host output";

struct Locked {
  Locked() { EnterCriticalSection(&gOutput.lock); }
  ~Locked() { LeaveCriticalSection(&gOutput.lock); }
};

// The pointer is into the sessions vector, which may move when Open appends, so use it only while
// the lock is held.
Session* Current() { return gOutput.sessions.empty() ? nullptr : &gOutput.sessions.back(); }

// At 44100 Hz, 2 channels and 16 bits this gives 44100 * 2 * 2 = 176400. The fallback gives
// ClockMs a divisor when there is no session yet.
int64_t BytesPerSecond() {
  const Session* s = Current();
  return s && s->sampleRate > 0 ? static_cast<int64_t>(s->sampleRate) * s->channels * (s->bitsPerSample / 8) : 88200;
}

// The caller must hold the lock. After Flush(5000), 88200 more bytes at 176400 bytes a second give
// 5000 + 500 = 5500 ms.
int64_t ClockMs() { return gOutput.clockBase + gOutput.sinceFlushBytes * 1000 / BytesPerSecond(); }

void Nothing(WindowHandle) {}
void NothingAtAll() {}

int Open(int sampleRate, int channels, int bitsPerSample, int, int) {
  Locked locked;
  // A refused Open adds no session, so an earlier one stays the current one.
  if (gOutput.refuseOpen) return -1;
  Session s;
  s.sampleRate = sampleRate;
  s.channels = channels;
  s.bitsPerSample = bitsPerSample;
  gOutput.sessions.push_back(std::move(s));
  gOutput.clockBase = 0;
  gOutput.sinceFlushBytes = 0;
  gOutput.paused = 0;
  if (gOutput.budgetOnOpen) gOutput.budget = 0;
  return gOutput.latency;
}

void Close() {
  Locked locked;
  if (Session* s = Current()) s->closed = true;
}

int Write(char* buffer, int length) {
  Locked locked;
  Session* s = Current();
  if (!s || s->closed || length < 0) return 1;
  if (gOutput.paused) ++gOutput.writesDuringPause;
  s->bytes.insert(s->bytes.end(), buffer, buffer + length);
  s->writeSizes.push_back(length);
  gOutput.sinceFlushBytes += length;
  // The whole block is kept even when it exceeds the budget. The rest stops at 0 (1000 left, 1500
  // written: 0), since a negative budget would mean no limit.
  if (gOutput.budget >= 0) gOutput.budget = gOutput.budget > length ? gOutput.budget - length : 0;
  return gOutput.writeReturnsLength ? length : 0;
}

int CanWrite() {
  Locked locked;
  const Session* s = Current();
  if (!s || s->closed) return 0;
  constexpr int64_t kRoom = 65536;
  // An unlimited or large budget is reported as 65536, which also keeps the 64-bit value within
  // int.
  return static_cast<int>(gOutput.budget < 0 || gOutput.budget > kRoom ? kRoom : gOutput.budget);
}

int IsPlaying() {
  Locked locked;
  ++gOutput.isPlayingCalls;
  return gOutput.stillPlaying ? 1 : 0;
}

int Pause(int pause) {
  Locked locked;
  const int previous = gOutput.paused;
  gOutput.paused = pause;
  gOutput.pauseArguments.push_back(pause);
  return previous;
}

void SetVolume(int volume) {
  Locked locked;
  gOutput.lastVolume = volume;
  gOutput.volumes.push_back(volume);
}

void SetPan(int pan) {
  Locked locked;
  gOutput.lastPan = pan;
}

void Flush(int ms) {
  // The sleep comes before the lock is taken, so other threads can still query the output during a
  // slow flush.
  if (gOutput.flushSleepMs > 0) Sleep(static_cast<DWORD>(gOutput.flushSleepMs));
  Locked locked;
  if (Session* s = Current()) s->flushes.push_back({ms, s->bytes.size()});
  gOutput.clockBase = ms;
  gOutput.sinceFlushBytes = 0;
}

int GetOutputTime() {
  Locked locked;
  return static_cast<int>(ClockMs());
}

void SAVSAInit(int latency, int rate) {
  gVisuals.saLatency = latency;
  gVisuals.saRate = rate;
  ++gVisuals.saInit;
}
void SAVSADeInit() { ++gVisuals.saDeInit; }
void SAAddPCMData(void*, int, int, int) { ++gVisuals.saPcm; }
int SAGetMode() { return 0; }
int SAAdd(void*, int, int) { return 0; }
void VSAAddPCMData(void*, int, int, int) { ++gVisuals.vsaPcm; }
int VSAGetMode(int* spectrum, int* waveform) {
  *spectrum = *waveform = 0;
  return 0;
}
int VSAAdd(void*, int) { return 0; }
void VSASetInfo(int first, int second) {
  gVisuals.vsaFirst = first;
  gVisuals.vsaSecond = second;
}
int DspIsActive() { return gVisuals.dspActive ? 1 : 0; }
int DspDoSamples(short* samples, int count, int, int, int) {
  ++gVisuals.dspCalls;
  if (!gVisuals.dspDoubles) return count;
  // Going from the last sample down keeps unread input from being overwritten: {a, b} first fills
  // places 2 and 3 with b, then 0 and 1 with a. The buffer needs room for 2 * count samples, and
  // count is taken as mono.
  for (int i = count - 1; i >= 0; --i) samples[2 * i] = samples[2 * i + 1] = samples[i];
  return 2 * count;
}
void EqSet(int, char*, int) {}
void SetInfo(int bitrate, int rate, int channels, int synched) {
  gVisuals.infoBitrate = bitrate;
  gVisuals.infoRate = rate;
  gVisuals.infoChannels = channels;
  gVisuals.infoSynched = synched;
}

}  // namespace

HostOutput& Output() { return gOutput; }
HostVisuals& Visuals() { return gVisuals; }

void InitOutput() {
  InitializeCriticalSection(&gOutput.lock);
  gRecord = Out_Module{};
  gRecord.version = OUT_VER;
  gRecord.description = gDescription;
  gRecord.id = 65536;
  gRecord.Config = Nothing;
  gRecord.About = Nothing;
  gRecord.Init = NothingAtAll;
  gRecord.Quit = NothingAtAll;
  gRecord.Open = Open;
  gRecord.Close = Close;
  gRecord.Write = Write;
  gRecord.CanWrite = CanWrite;
  gRecord.IsPlaying = IsPlaying;
  gRecord.Pause = Pause;
  gRecord.SetVolume = SetVolume;
  gRecord.SetPan = SetPan;
  gRecord.Flush = Flush;
  gRecord.GetOutputTime = GetOutputTime;
  // Written and played time share one function, so the module sees no data waiting in the output.
  gRecord.GetWrittenTime = GetOutputTime;
}

Out_Module* OutputRecord() { return &gRecord; }

void FillVisualMembers(In_Module* r) {
  r->SAVSAInit = SAVSAInit;
  r->SAVSADeInit = SAVSADeInit;
  r->SAAddPCMData = SAAddPCMData;
  r->SAGetMode = SAGetMode;
  r->SAAdd = SAAdd;
  r->VSAAddPCMData = VSAAddPCMData;
  r->VSAGetMode = VSAGetMode;
  r->VSAAdd = VSAAdd;
  r->VSASetInfo = VSASetInfo;
  r->dsp_isactive = DspIsActive;
  r->dsp_dosamples = DspDoSamples;
  r->EQSet = EqSet;
  r->SetInfo = SetInfo;
}

size_t SessionCount() {
  Locked locked;
  return gOutput.sessions.size();
}

// A copy made under the lock stays steady while playback goes on writing. An index out of range
// gives an empty session.
Session SessionCopy(size_t index) {
  Locked locked;
  return index < gOutput.sessions.size() ? gOutput.sessions[index] : Session{};
}

size_t SessionBytes(size_t index) {
  Locked locked;
  return index < gOutput.sessions.size() ? gOutput.sessions[index].bytes.size() : 0;
}

void Grant(int64_t bytes) {
  Locked locked;
  // With no limit set, a grant of 0 or more changes nothing: -1 stays -1 rather than becoming a
  // real budget.
  if (bytes < 0)
    gOutput.budget = -1;
  else if (gOutput.budget >= 0)
    gOutput.budget += bytes;
}

void SetBudget(int64_t bytes) {
  Locked locked;
  gOutput.budget = bytes;
}

int64_t OutputTimeMs() {
  Locked locked;
  return ClockMs();
}

bool WriteWav(const std::string& path, const Session& s) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // Writes the low n bytes of v, lowest first, whatever the byte order of the machine: le(0x0124,
  // 2) writes 24 01.
  auto le = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f);
  };
  const uint32_t data = static_cast<uint32_t>(s.bytes.size());
  const uint32_t rate = static_cast<uint32_t>(s.sampleRate);
  std::fwrite("RIFF", 1, 4, f);
  // The RIFF size leaves out its own first 8 bytes: 36 bytes of header remain, so 1000 data bytes
  // give 1036.
  le(36 + data, 4);
  std::fwrite("WAVEfmt ", 1, 8, f);
  le(16, 4);
  le(1, 2);
  le(static_cast<uint32_t>(s.channels), 2);
  le(rate, 4);
  le(rate * static_cast<uint32_t>(s.channels * s.bitsPerSample / 8), 4);
  le(static_cast<uint32_t>(s.channels * s.bitsPerSample / 8), 2);
  le(static_cast<uint32_t>(s.bitsPerSample), 2);
  std::fwrite("data", 1, 4, f);
  le(data, 4);
  std::fwrite(s.bytes.data(), 1, s.bytes.size(), f);
  return std::fclose(f) == 0;
}

}  // namespace pellidor::wine
