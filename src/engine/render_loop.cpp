#include "engine/render_loop.h"

#include <algorithm>

#include "engine/player.h"
#include "engine/scan.h"
#include "engine/taps.h"
#include "engine/thread.h"
#include "engine/voices.h"
#include "opl/ym3812.h"
#include "opl/ym3812_snapshot.h"

namespace pellidor {
namespace {

void SinkWrite(void* context, int port, uint8_t value) {
  Ym3812Write(static_cast<Playback*>(context)->chip, port, value);
}

uint8_t SinkRead(void* context, int port) { return Ym3812Read(static_cast<Playback*>(context)->chip, port); }

void SinkTrigger(void* context, const uint8_t* descriptor, const uint8_t* samples, int32_t samplesSize) {
  auto* playback = static_cast<Playback*>(context);
  if (playback->hasVoice) SampleVoiceStart(&playback->voice, descriptor, samples, samplesSize);
}

// The tick at which a song that never reports its end stops; 0 for none.
int64_t TickLimit(const Playback* pb) { return static_cast<int64_t>(pb->endlessTicks) * pb->loopCount; }

bool AtTickLimit(const Playback* pb) { return pb->endlessTicks > 0 && pb->ticks >= TickLimit(pb); }

}  // namespace

bool CountTick(Playback* pb) {
  const int r = TickSong(pb->song);
  ++pb->ticks;
  if (r && ++pb->loopCounter >= pb->loopCount) pb->endReached = true;
  // Unscanned, the playback is its own scan: the ticks since the subsong's start are one replay, so
  // no end report in the first kScanCap of them is what the scan would have found.
  if (pb->endlessTicks < 0 && pb->ticks >= kScanCap) pb->endlessTicks = pb->loopCounter == 0 ? kScanCap : 0;
  if (AtTickLimit(pb)) return pb->endReached = true;
  // A song that reported an end and then never again would play for ever: it ends at the ceiling.
  if (pb->ticks >= static_cast<int64_t>(kScanCap) * (pb->loopCount + 1)) return pb->endReached = true;
  return false;
}

namespace {

void PostEndOfTrack(const Player* player) {
  const HostCalls* host = player->hostRecord;
  if (host->PostEndOfTrack) host->PostEndOfTrack(host->hMainWindow);
}

void Deliver(Player* player) {
  const HostCalls* host = player->hostRecord;
  const HostOutput* out = host->outMod;
  Playback* pb = &player->playback;
  const int32_t samples = pb->blockFill;
  const int t = out->GetWrittenTime();
  if (host->SAAddPCMData) host->SAAddPCMData(pb->block, 1, 16, t);
  if (host->VSAAddPCMData) host->VSAAddPCMData(pb->block, 1, 16, t);
  int n = samples;
  if (host->dsp_dosamples) n = host->dsp_dosamples(pb->block, samples, 16, 1, pb->sampleRate);
  // The buffer holds two blocks; a DSP stage claiming more cannot have written them.
  const int32_t room = 2 * pb->size.blockSamples;
  n = n < 0 ? 0 : n > room ? room : n;
  out->Write(reinterpret_cast<char*>(pb->block), n * 2);
}

}  // namespace

bool ComputeBlockSize(int32_t sampleRate, int32_t tickRate, BlockSize* size) {
  *size = BlockSize{};
  if (sampleRate <= 0 || tickRate <= 0) return false;
  const int32_t perTick = sampleRate / tickRate;
  if (perTick == 0) return false;
  // The shortest whole number of ticks longer than 576 samples.
  const int32_t ticks = perTick >= kMinimumBlockSamples ? 1 : kMinimumBlockSamples / perTick + 1;
  *size = BlockSize{perTick, ticks, ticks * perTick};
  return true;
}

int32_t OpenPlayback(Playback* pb, Song* song, int32_t sampleRate, int32_t subsong, int32_t loopCount,
                     int32_t scannedTicks) {
  *pb = Playback{};
  pb->song = song;
  pb->sampleRate = sampleRate;
  pb->tickRate = song->header.tickRate;
  pb->subsong = subsong;
  pb->loopCount = loopCount;
  pb->endlessTicks = scannedTicks < 0 ? -1 : scannedTicks >= kScanCap ? kScanCap : 0;
  if (!ComputeBlockSize(sampleRate, pb->tickRate, &pb->size)) return PlaybackNoBlockSize;
  const int32_t bytes = 2 * pb->size.blockSamples * static_cast<int32_t>(sizeof(int16_t));
  pb->block = static_cast<int16_t*>(MemAllocate(bytes));
  if (!pb->block) return PlaybackNoMemory;
  MemFill(pb->block, 0, bytes);
  pb->hasVoice = song->isD01 != 0;
  SampleVoiceReset(&pb->voice, sampleRate);
  pb->chip = Ym3812Create(sampleRate);
  if (!pb->chip) {
    ClosePlaybackResources(pb);
    return PlaybackNoChip;
  }
  pb->sink = ChipSink{pb, SinkWrite, SinkRead, SinkTrigger};
  BindSong(song, Emulator, &pb->sink);
  StartSong(song, subsong);
  pb->open = true;
  return PlaybackOk;
}

bool SeekPlayback(Playback* pb, int64_t targetMs, const std::atomic<bool>* running) {
  // Compared as ticks × 1000 against target × tickRate: positionMs > target and target > positionMs.
  // Tick rates are below 256, so the product of a clamped target stays inside 64 bits.
  const int64_t target = std::clamp<int64_t>(targetMs, 0, INT64_MAX / 256) * pb->tickRate;
  if (pb->ticks * 1000 > target) {
    StartSong(pb->song, pb->subsong);
    pb->ticks = 0;
    pb->loopCounter = 0;
  }
  // A seek clears the end, unless the tick limit is reached already.
  pb->endReached = AtTickLimit(pb);
  while (target > pb->ticks * 1000 && !pb->endReached) {
    if (running && !running->load(std::memory_order_relaxed)) return false;
    CountTick(pb);
  }
  return true;
}

bool PlaybackEndsHere(const Playback* pb) {
  return pb->loopCounter >= pb->loopCount || AtTickLimit(pb) ||
         pb->ticks >= static_cast<int64_t>(kScanCap) * (pb->loopCount + 1);
}

namespace {

// How a block's chip samples are made: heard, or (a seek's silent stretch) the chip only moves on,
// keeping its recent output or not.
enum class Chip { Render, Skip, SkipState };

// One block's ticks, rendered into the block or only counted, with blockFill as RenderBlock sets it.
void RunBlock(Playback* pb, bool render, Chip chip = Chip::Render) {
  const int32_t perTick = pb->size.samplesPerTick;
  pb->blockFill = pb->size.blockSamples;
  for (int32_t j = 0; j < pb->size.ticksPerBlock; ++j) {
    int16_t* chunk = pb->block + j * perTick;
    const bool limited = CountTick(pb);
    if (render && pb->taps) {
      RenderTickTapped(pb, chunk, j * perTick, perTick);
    } else if (render) {
      if (pb->stems) PlaceStems(pb, j * perTick);
      if (chip == Chip::SkipState)
        Ym3812SkipState(pb->chip, chunk, perTick);
      else if (chip == Chip::Skip)
        Ym3812Skip(pb->chip, chunk, perTick);
      else
        Ym3812Render(pb->chip, chunk, perTick);
      if (pb->hasVoice) MixSampleVoice(pb, chunk, j * perTick, perTick);
    }
    if (pb->endReached) {
      const int32_t rest = (pb->size.ticksPerBlock - 1 - j) * perTick;
      if (render) MemFill(chunk + perTick, 0, rest * static_cast<int32_t>(sizeof(int16_t)));
      if (limited) pb->blockFill = (j + 1) * perTick;
      return;
    }
  }
}

}  // namespace

void RenderBlock(Playback* pb) { RunBlock(pb, true); }

static_assert(kMinimumBlockSamples >= kYm3812FreshOutputs, "a rendered block makes the chip's recent output anew");

void SkipBlock(Playback* pb, bool keepOutput) { RunBlock(pb, true, keepOutput ? Chip::Skip : Chip::SkipState); }

int64_t CountPlaybackSamples(Playback* pb) {
  int64_t samples = 0;
  while (pb->open && !pb->endReached) {
    RunBlock(pb, false);
    samples += pb->blockFill;
  }
  return samples;
}

void ClosePlaybackResources(Playback* pb) {
  if (pb->chip) Ym3812Destroy(pb->chip);
  pb->chip = nullptr;
  pb->hasVoice = false;
  if (pb->block) MemFree(pb->block);
  pb->block = nullptr;
  pb->open = false;
}

int64_t PlaybackPositionMs(const Playback* pb) { return pb->tickRate > 0 ? pb->ticks * 1000 / pb->tickRate : 0; }

bool BeginPlayback(Player* player) {
  Playback* pb = &player->playback;
  if (OpenPlayback(pb, &player->song, player->playbackRate, player->playbackSubsong,
                   SharedLoopCount(player->settings), player->playbackScannedTicks) == PlaybackOk)
    return true;
  pb->finished = true;
  PostEndOfTrack(player);
  return false;
}

PassResult RunPass(Player* player) {
  Playback* pb = &player->playback;
  if (!pb->open || pb->finished || !player->playing.load(std::memory_order_relaxed)) return PassEnded;
  const HostCalls* host = player->hostRecord;
  const HostOutput* out = host->outMod;
  const bool paused = player->paused.load(std::memory_order_relaxed);
  // Inside a pause only the pause flag is watched (and playing, above).
  if (pb->pauseFlushed && paused) return PassPaused;
  pb->pauseFlushed = false;
  // The loop count is the one in force now (the dialog may change it while the song plays).
  pb->loopCount = SharedLoopCount(player->settings);

  const int32_t target = player->seekTarget.load(std::memory_order_relaxed);
  if (target != -1) {
    // A Stop during the seek ends it between two ticks. The output's clock is set once, at the
    // position reached: a Flush per skipped tick would only be overwritten by the next.
    if (!SeekPlayback(pb, target, &player->playing) || !player->playing.load(std::memory_order_relaxed))
      return PassEnded;
    const int64_t reached = PlaybackPositionMs(pb);
    out->Flush(reached > INT32_MAX ? INT32_MAX : static_cast<int>(reached));
    player->positionMs.store(static_cast<float>(reached), std::memory_order_relaxed);
    // A target set while seeking stays for the next pass.
    int32_t expected = target;
    player->seekTarget.compare_exchange_strong(expected, -1, std::memory_order_relaxed);
  }
  if (paused) {
    out->Flush(out->GetOutputTime());
    pb->pauseFlushed = true;
    return PassPaused;
  }
  if (pb->endReached) {
    if (out->IsPlaying()) return PassDraining;
    pb->finished = true;
    PostEndOfTrack(player);
    return PassEnded;
  }
  int32_t needed = pb->size.blockSamples * 2;
  if (host->dsp_isactive && host->dsp_isactive()) needed *= 2;
  if (out->CanWrite() < needed) return PassWaitRoom;
  RenderBlock(pb);
  player->positionMs.store(static_cast<float>(PlaybackPositionMs(pb)), std::memory_order_relaxed);
  Deliver(player);
  return PassContinue;
}

void FinishPlayback(Player* player) {
  player->playback.finished = true;
  ClosePlaybackResources(&player->playback);
}

int PlaybackThread(void* argument) {
  auto* player = static_cast<Player*>(argument);
  if (!BeginPlayback(player)) return 0;
  for (;;) {
    const PassResult r = RunPass(player);
    if (r == PassEnded) break;
    if (r == PassContinue) continue;
    // The wait for room is taken in idle steps, so a Stop is seen within one of them.
    const int32_t wait = r == PassWaitRoom ? kRoomWaitMs : kIdleWaitMs;
    for (int32_t slept = 0; slept < wait && player->playing.load(std::memory_order_relaxed); slept += kIdleWaitMs)
      SleepMilliseconds(kIdleWaitMs);
  }
  FinishPlayback(player);
  return 0;
}

}  // namespace pellidor
