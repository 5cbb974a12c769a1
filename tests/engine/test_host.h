// A deterministic host for the engine: an output with a buffer and a clock that the test drives,
// visualisation and DSP stand-ins (one DSP doubles every sample), and songs written to a temporary folder.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "engine/player.h"
#include "song_fixture.h"

namespace pellidor::testing {

struct TestHost {
  // What the output answers.
  int latency = 500;    // Open; below 0 refuses
  int room = 1 << 30;   // CanWrite
  int stillPlaying = 0; // IsPlaying
  int outputTime = 0;   // GetOutputTime
  bool dspActive = false;
  bool dspDoubles = false;  // dsp_dosamples doubles every sample

  // What the engine did.
  std::mutex logLock;  // the threaded tests log from two threads
  std::vector<std::string> log;  // Open/Close/Pause/Flush/End/Volume ... in order
  std::vector<int16_t> samples;  // everything written
  std::vector<int> writes;       // bytes per Write
  std::vector<int> flushes;
  std::vector<int> visTimes;     // time stamps given to the visualisation
  int openRate = 0;
  int ends = 0;
  int writtenMs() const { return openRate ? static_cast<int>(samples.size() * 1000 / openRate) : 0; }
  int Count(const std::string& call) {
    std::lock_guard<std::mutex> hold(logLock);
    int n = 0;
    for (const auto& l : log) n += l.rfind(call, 0) == 0;
    return n;
  }

  HostOutput output{};
  HostCalls calls{};

  TestHost() {
    current = this;
    output = {Open, Close, Write, CanWrite, IsPlaying, Pause, SetVolume, SetPan, Flush, GetOutputTime, GetWrittenTime};
    calls = {&output, SAVSAInit, SAVSADeInit, AddPcm, AddPcm, VSASetInfo, DspActive, DspSamples, SetInfo,
             reinterpret_cast<void*>(0x1234), PostEnd};
  }
  ~TestHost() { current = nullptr; }

  static inline TestHost* current = nullptr;
  static void Note(const std::string& s) {
    std::lock_guard<std::mutex> hold(current->logLock);
    current->log.push_back(s);
  }
  static int Open(int rate, int channels, int bits, int, int) {
    Note("Open " + std::to_string(rate) + " " + std::to_string(channels) + " " + std::to_string(bits));
    current->openRate = rate;
    return current->latency;
  }
  static void Close() { Note("Close"); }
  static int Write(char* buffer, int length) {
    auto* s = reinterpret_cast<int16_t*>(buffer);
    current->samples.insert(current->samples.end(), s, s + length / 2);
    current->writes.push_back(length);
    return 0;
  }
  static int CanWrite() { return current->room; }
  static int IsPlaying() { return current->stillPlaying; }
  static int Pause(int p) {
    Note("Pause " + std::to_string(p));
    return 0;
  }
  static void SetVolume(int v) { Note("Volume " + std::to_string(v)); }
  static void SetPan(int p) { Note("Pan " + std::to_string(p)); }
  static void Flush(int t) {
    Note("Flush " + std::to_string(t));
    std::lock_guard<std::mutex> hold(current->logLock);
    current->flushes.push_back(t);
  }
  static int GetOutputTime() { return current->outputTime; }
  static int GetWrittenTime() { return current->writtenMs(); }
  static void SAVSAInit(int latency, int rate) {
    Note("SAVSAInit " + std::to_string(latency) + " " + std::to_string(rate));
  }
  static void SAVSADeInit() { Note("SAVSADeInit"); }
  static void AddPcm(void*, int channels, int bits, int t) {
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(bits, 16);
    current->visTimes.push_back(t);
  }
  static void VSASetInfo(int rate, int channels) {
    Note("VSASetInfo " + std::to_string(rate) + " " + std::to_string(channels));
  }
  static int DspActive() { return current->dspActive; }
  static int DspSamples(short* s, int n, int, int, int) {
    if (!current->dspActive || !current->dspDoubles) return n;
    for (int i = n - 1; i >= 0; --i) s[2 * i] = s[2 * i + 1] = s[i];
    return 2 * n;
  }
  static void SetInfo(int kbps, int khz, int channels, int synched) {
    Note("SetInfo " + std::to_string(kbps) + " " + std::to_string(khz) + " " + std::to_string(channels) + " " +
         std::to_string(synched));
  }
  static void PostEnd(void* window) {
    EXPECT_EQ(window, reinterpret_cast<void*>(0x1234));
    ++current->ends;
    Note("End");
  }
};

// One channel at speed 64 playing `events` notes: the song reports its end on tick 4 × events + 1 and
// then every 4 × events ticks.
inline SongFixture LoopingSong(int tickRate, int events = 2, int subsongs = 1) {
  SongFixture f(4, tickRate);
  f.Instrument(kFixtureInstrument);
  std::vector<uint16_t> pattern(static_cast<size_t>(events), 0x0130);
  pattern.push_back(0xFFFF);
  f.Pattern(pattern);
  for (int s = 0; s < subsongs; ++s) f.Track(s, 0, 64, 0, {0, 0xFFFF, 0});
  return f;
}

// A file of this process in the temporary folder (test processes run side by side).
inline std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + std::to_string(getpid()) + "_" + name;
}

// Writes bytes to TempPath(name) and returns that path.
inline std::string WriteSongFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = TempPath(name);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return path;
}

}  // namespace pellidor::testing
