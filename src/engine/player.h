// The playback engine object: loads a song, opens the host's output, measures the length, runs the
// playback (on a thread of its own, or driven by the caller) and passes pause, seek, volume and pan on.
#pragma once
#include <atomic>
#include <cstdint>

#include "engine/host_calls.h"
#include "engine/render_loop.h"
#include "engine/settings.h"
#include "song/song.h"

namespace pellidor {

struct Thread;

enum PlayResult : int {
  PlayStarted = 0,
  PlayUnreadable = 1,      // the file cannot be read into memory
  PlayInvalid = 2,         // not a valid song
  PlayOutputRefused = 3,   // the output's Open failed
  PlayNoThread = 4,        // the playback thread cannot be started
};

inline constexpr int kKeepVolume = -666;

struct Player {
  explicit Player(const HostCalls* host) : hostRecord(host) {}
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Stops a running playback first, then loads name and starts the current subsong (0 unless
  // keepSubsong is set; a kept subsong the song does not have plays subsong 0).
  int Play(const char* name);
  // Ends the playback and waits for its thread; does nothing when nothing plays.
  void Stop();
  int SetPaused(bool pause);  // the output's previous pause state
  bool IsPaused() const { return paused.load(std::memory_order_relaxed); }
  int GetLength() const { return song.lengthMs; }  // all passes, ms; 0 when nothing is loaded
  int GetOutputTime() const;
  void SetSeekTarget(int32_t ms) { seekTarget.store(ms, std::memory_order_relaxed); }
  void SetVolume(int volume);
  void SetPan(int pan);

  const HostCalls* hostRecord;
  Song song{};
  Thread* threadHandle = nullptr;
  Settings settings;
  std::atomic<int32_t> seekTarget{-1};
  int32_t currentSubsong = 0;  // host thread only; the playback copies it when it starts
  std::atomic<float> positionMs{0.0f};
  std::atomic<bool> playing{false};
  std::atomic<bool> paused{false};
  bool keepSubsong = false;
  // When set, Play starts no thread: the caller runs the passes itself (RunPass) until PassEnded.
  bool callerDriven = false;
  Playback playback{};  // owned by the playback while it runs
  // What Play fixed for the playback it started (the settings may change meanwhile); the loop count is
  // read afresh at every pass.
  int32_t playbackRate = 0;
  int32_t playbackSubsong = 0;
  int32_t playbackScannedTicks = 0;  // the subsong's length scan

 private:
  bool StartThread();
  void StopThread();
  void ClosePlayback();
};

}  // namespace pellidor
