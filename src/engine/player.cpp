/*
 * Brings up a playback in a fixed order (song, output, length scan, thread) and takes it down
 * again. The playing flag ties this together: passes run only while it is set, and Stop acts only
 * when it finds it set. It stays set after a song ends by itself, so Stop still has the output and
 * song to close.
 */
#include "engine/player.h"

#include "engine/scan.h"
#include "engine/thread.h"
#include "sample/builtin.h"
#include "sample/sample_file.h"

namespace pellidor {

Player::~Player() {
  Stop();
  ReleaseSong(&song);
}

int Player::Play(const char* name) {
  // Never release the song or the output under a running playback.
  Stop();
  ReleaseSong(&song);
  const int loaded = LoadSongFile(name, &song);
  if (loaded != LoadOk) return loaded == LoadUnreadable ? PlayUnreadable : PlayInvalid;
  const HostOutput* out = hostRecord->outMod;
  const int32_t rate = PlaybackSampleRate(settings);
  // A missing output module gives -1 and so counts as a refusal, which makes out non-null from
  // here on.
  const int latency = out ? out->Open(rate, 1, 16, 0, 0) : -1;
  if (latency < 0) {
    ReleaseSong(&song);
    return PlayOutputRefused;
  }
  if (song.isD01 && !song.sampleImage) LoadBuiltInSample(name, &song);
  // Set before the thread starts, because RunPass ends the loop at once when it finds the flag
  // clear.
  playing.store(true, std::memory_order_relaxed);
  if (!keepSubsong) currentSubsong = 0;
  keepSubsong = false;
  // A kept subsong this song does not have: play its first.
  if (currentSubsong < 0 || currentSubsong >= song.header.subsongCount) currentSubsong = 0;
  SongHeader scratch;
  const int32_t ticks = ScanImageTicks(song.songImage->data, song.songImage->size, name, &scratch, currentSubsong);
  // The division drops part seconds before the loops multiply: 4235 ticks at 70 per second give 60
  // s, and two loops 120000 ms. A failed scan leaves the header zero, hence the test.
  const int32_t seconds = scratch.tickRate ? ticks / scratch.tickRate : 0;
  song.lengthMs = seconds * settings.loopCount * 1000;
  seekTarget.store(-1, std::memory_order_relaxed);
  positionMs.store(0.0f, std::memory_order_relaxed);
  // A new playback starts unpaused, as its freshly opened output does.
  paused.store(false, std::memory_order_relaxed);
  // BeginPlayback reads these three, so they must be stored before StartThread.
  playbackRate = rate;
  playbackSubsong = currentSubsong;
  playbackScannedTicks = ticks;
  if (!StartThread()) {
    playing.store(false, std::memory_order_relaxed);
    ClosePlayback();
    return PlayNoThread;
  }
  const HostCalls* h = hostRecord;
  // The bit rate is rounded to whole kbit/s: 44100 Hz gives 706100 / 1000 = 706.
  if (h->SetInfo) h->SetInfo((16 * 1 * rate + 500) / 1000, rate / 1000, 1, 1);
  if (h->SAVSAInit) h->SAVSAInit(latency, rate);
  if (h->VSASetInfo) h->VSASetInfo(rate, 1);
  out->SetVolume(kKeepVolume);
  return PlayStarted;
}

void Player::Stop() {
  if (!playing.load(std::memory_order_relaxed)) return;
  // The cleared flag is what lets the thread leave its loop. Only after the join may the output
  // and song go, since a pass uses both.
  playing.store(false, std::memory_order_relaxed);
  StopThread();
  ClosePlayback();
  paused.store(false, std::memory_order_relaxed);
}

int Player::SetPaused(bool pause) {
  // With nothing playing the output is closed, and is left alone.
  if (!playing.load(std::memory_order_relaxed)) {
    paused.store(pause, std::memory_order_relaxed);
    return 0;
  }
  const HostOutput* out = hostRecord->outMod;
  const int previous = out ? out->Pause(pause ? 1 : 0) : 0;
  paused.store(pause, std::memory_order_relaxed);
  return previous;
}

int Player::GetOutputTime() const {
  const HostOutput* out = hostRecord->outMod;
  return out ? out->GetOutputTime() : 0;
}

void Player::SetVolume(int volume) {
  if (hostRecord->outMod) hostRecord->outMod->SetVolume(volume);
}

void Player::SetPan(int pan) {
  if (hostRecord->outMod) hostRecord->outMod->SetPan(pan);
}

bool Player::StartThread() {
  if (threadHandle) JoinThread(threadHandle);
  threadHandle = nullptr;
  // Returns true even if BeginPlayback fails: the end notice is posted then, and the caller's
  // first RunPass returns PassEnded.
  if (callerDriven) {
    BeginPlayback(this);
    return true;
  }
  threadHandle = SpawnThread(PlaybackThread, this, settings.threadPriority);
  return threadHandle != nullptr;
}

void Player::StopThread() {
  JoinThread(threadHandle);
  threadHandle = nullptr;
  // A caller-driven playback (or a thread that never started) is ended here.
  FinishPlayback(this);
}

void Player::ClosePlayback() {
  const HostOutput* out = hostRecord->outMod;
  if (out) out->Close();
  if (hostRecord->SAVSADeInit) hostRecord->SAVSADeInit();
  ReleaseSong(&song);
  seekTarget.store(-1, std::memory_order_relaxed);
  positionMs.store(0.0f, std::memory_order_relaxed);
}

}  // namespace pellidor
