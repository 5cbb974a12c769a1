// The render loop: block sizes, seeks, passes and the end of the song, on a playback's own chip and
// sampled voice. The same pieces serve the threaded playback (PlaybackThread) and caller-driven renders.
#pragma once
#include <atomic>
#include <cstdint>

#include "opl/port.h"
#include "sample/voice.h"
#include "song/song.h"

namespace pellidor {

struct Ym3812;
struct Player;
struct PlaybackTaps;
struct PlaybackStems;

inline constexpr int32_t kChipClock = 3579545;
inline constexpr int32_t kMinimumBlockSamples = 576;
inline constexpr int32_t kRoomWaitMs = 50;    // output full
inline constexpr int32_t kIdleWaitMs = 10;    // paused or draining

struct BlockSize {
  int32_t samplesPerTick;
  int32_t ticksPerBlock;
  int32_t blockSamples;  // ticksPerBlock × samplesPerTick, more than 576
};

// False (and all zero) when samplesPerTick comes out 0: a tick rate of 0, or a rate below the tick rate.
bool ComputeBlockSize(int32_t sampleRate, int32_t tickRate, BlockSize* size);

// One playback of a song: everything the loop works with, owned by whoever drives it. It must not move
// while open: the song's port points at its sink.
struct Playback {
  Song* song;
  Ym3812* chip;
  SampleVoice voice;  // sounds for D01 songs only (hasVoice)
  ChipSink sink;      // the song's port writes here
  int16_t* block;     // room for 2 × blockSamples (a DSP stage may double them)
  BlockSize size;
  int32_t sampleRate;
  int32_t tickRate;
  int32_t subsong;
  int32_t loopCount;
  int32_t loopCounter;  // end reports so far
  // kScanCap when the subsong's length scan reached its cap (the song never reports its end): the
  // playback then ends after endlessTicks × loopCount ticks. 0: only the end reports end it. -1: not
  // scanned; decided when the playback reaches kScanCap ticks, as the scan would have.
  int32_t endlessTicks;
  int64_t ticks;        // ticks since the subsong started, rendered or skipped
  int32_t blockFill;    // samples of the last rendered block that belong to the song
  bool hasVoice;
  bool endReached;      // loopCount passes have been played
  bool pauseFlushed;    // inside a pause: its Flush has been made
  bool finished;        // the host-driven loop has been left
  bool open;
  PlaybackTaps* taps;   // channel taps (engine/taps.h); null: none
  uint32_t mutedVoices; // voices left out of the output (engine/voices.h); 0: none
  PlaybackStems* stems; // null: none
};

enum PlaybackResult : int32_t {
  PlaybackOk = 0,
  PlaybackNoBlockSize = 1,  // samplesPerTick 0
  PlaybackNoMemory = 2,     // block buffer
  PlaybackNoChip = 3,       // the chip could not be created
};

// Playback start: block buffer, sampled voice (D01), chip, BindSong, StartSong. scannedTicks is the
// subsong's length scan (ScanImageTicks), or -1 when it has not been made; at kScanCap the playback
// ends after kScanCap × loopCount ticks. On failure nothing is left open.
int32_t OpenPlayback(Playback* playback, Song* song, int32_t sampleRate, int32_t subsong, int32_t loopCount,
                     int32_t scannedTicks);
// Replays silently up to targetMs (from the start of the subsong when it lies behind); a seek ends early
// when the last pass ends, so a target past the end lands there. running, when given, is looked at
// between ticks: false when it was cleared and the seek left unfinished.
bool SeekPlayback(Playback* playback, int64_t targetMs, const std::atomic<bool>* running = nullptr);
// One tick of the song, rendered or not, with the count of passes; true when a tick limit (the cut of
// a song that never ends, or the ceiling of kScanCap × (loopCount + 1) ticks) ended the playback.
bool CountTick(Playback* playback);
// Whether an ended playback stays ended under the loop count in force now: false once the count was
// raised past the passes played (the render goes on where it stopped).
bool PlaybackEndsHere(const Playback* playback);
// Renders one block of size.blockSamples into block; after the last end report the rest is silence.
// blockFill is the whole block, or, when the tick limit ended the song inside it, the samples of its
// ticks up to the limit.
void RenderBlock(Playback* playback);
// RenderBlock for a seek's silent stretch: the playback's state after it is the same, but through the
// resampler the block's samples are not made (the block holds no song then). Without keepOutput the
// chip's recent output is left stale too (Ym3812SkipState): a block rendered or skipped with it must
// follow before a snapshot is taken or the output is heard.
void SkipBlock(Playback* playback, bool keepOutput);
// The samples the blocks from here to the end of the last pass hold, ticked without rendering (the
// playback is spent then).
int64_t CountPlaybackSamples(Playback* playback);
// Playback end: chip, voice and block buffer. Safe to call twice.
void ClosePlaybackResources(Playback* playback);
// The replay position, ticks × 1000 ÷ tickRate truncated: exact, so a seek never drifts.
int64_t PlaybackPositionMs(const Playback* playback);

// Passes of the host-driven loop on a Player (its playing, paused and seekTarget fields and host calls).
enum PassResult : int32_t {
  PassContinue = 0,  // a seek or a block was done
  PassWaitRoom = 1,  // the output cannot take a block: wait kRoomWaitMs
  PassPaused = 2,    // wait kIdleWaitMs
  PassDraining = 3,  // the last pass has ended, the output still plays: wait kIdleWaitMs
  PassEnded = 4,     // the loop is left (end notice posted, stopped, or never started)
};

// Playback start on the Player's song; false when it cannot render (the end notice is posted then).
bool BeginPlayback(Player* player);
PassResult RunPass(Player* player);
// Playback end; safe to call twice.
void FinishPlayback(Player* player);
// The playback thread's body: BeginPlayback, passes with their waits while playing, FinishPlayback.
int PlaybackThread(void* player);

}  // namespace pellidor
