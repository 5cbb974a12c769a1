// The C library: a song and its own playback per handle, rendered on the caller's thread.
#include "pellidor/pellidor.h"

#include <cstring>
#include <string_view>

#include "engine/render_loop.h"
#include "engine/scan.h"
#include "engine/taps.h"
#include "engine/midi.h"
#include "engine/timeline.h"
#include "engine/vgm.h"
#include "engine/voices.h"
#include "sample/builtin.h"
#include "sample/sample_file.h"
#include "song/text.h"

using namespace pellidor;

struct pellidor_song {
  Song song;
  Playback playback;
  int32_t rate;
  int32_t subsong;
  int32_t loops;
  int32_t blockPos;   // samples of the current block handed out
  int32_t blockFill;  // samples in the current block
  bool ended;
  int64_t seekTarget;  // a pending seek's sample, clamped to the length; -1: none
  int32_t skip;        // samples of the next block a seek left behind it
  Timeline timeline;   // snapshots of the current subsong's playback
  struct Scout* scout; // the playback pellidor_prepare_seeks takes snapshots with; null when none runs
  bool prepared;       // snapshots reach the end of the current subsong's last pass
  int32_t samples;  // a pellidor_samples
  char title[32 * kUtf8BytesPerTextByte + 1];   // UTF-8
  char author[32 * kUtf8BytesPerTextByte + 1];  // UTF-8
  char* comments;     // UTF-8
  char* rawComments;  // the file's bytes
  int32_t scannedTicks[256];  // -1 until scanned
  int64_t renderTicks[256][10];  // by subsong and loop count: the render's ticks; -1 until counted
  struct TapState* taps;      // channel taps, from the first pellidor_render_taps on
  uint32_t mutedVoices;       // the voice mask's clear bits; kept across restarts and seeks
  struct StemState* stems;    // voice stems, from the first pellidor_render_voices on
};

// A second playback of the handle's song and subsong, run ahead silently for the snapshots alone.
struct Scout {
  Song song;  // the handle's song and images, borrowed
  Playback playback;
};

// Channel taps: the tap blocks beside the playback's block, filled while a block renders.
struct TapState {
  PlaybackTaps taps;
  int16_t* block;  // kTapChannels x blockSamples
  int32_t blockSamples;
  uint32_t keys;   // pellidor_channel_keys
};

// Stems: the stem blocks beside the playback's block, filled while a block renders.
struct StemState {
  PlaybackStems stems;
  int16_t* block;  // kPlaybackVoices x blockSamples
  int32_t blockSamples;
};

namespace {

constexpr int32_t kMaxSize = 0x7FFFFFFF;
static_assert(PELLIDOR_MAX_SONG_BYTES == kMaxSongFileSize);
static_assert(PELLIDOR_MAX_SAMPLE_BYTES == kMaxSampleFileBytes);
static_assert(std::string_view(PELLIDOR_BLANK_TITLE) == kBlankTitle && std::string_view(PELLIDOR_BLANK_AUTHOR) == kBlankAuthor);

// The static's initializer runs once per process, even when several threads open songs at the same
// time.
void InstallHooks() {
  static const bool installed = (InstallDefaultHooksOnce(), true);
  (void)installed;
}

// The subsong's length scan, made once per handle.
int32_t ScannedTicks(pellidor_song* h, int32_t subsong) {
  // A reference, so the scan result lands in the cache. Callers check subsong against the header's
  // count first.
  int32_t& ticks = h->scannedTicks[subsong];
  if (ticks < 0) {
    SongHeader header;
    const ModuleImage* image = h->song.songImage;
    // The scan gets only bytes, so the D01 case is passed on as a name with that ending.
    ticks = ScanImageTicks(image->data, image->size, h->song.isD01 ? "song.d01" : nullptr, &header, subsong);
  }
  return ticks;
}

// Does nothing until both a tap state and an open playback exist, so StartTaps and Restart can
// each call it.
void AttachTapState(pellidor_song* h) {
  if (h->taps && h->playback.open) AttachTaps(&h->playback, &h->taps->taps);
}

// AttachTaps was given a pointer into this state, so the playback has to be closed before this
// runs.
void FreeTapState(pellidor_song* h) {
  if (!h->taps) return;
  MemFree(h->taps->block);
  MemFree(h->taps);
  h->taps = nullptr;
}

// A zeroed record of type T with a zeroed block of rows x n samples beside it (the taps' or the
// stems'), or null when memory is short.
template <typename T>
T* NewRowState(int rows, int32_t n) {
  auto* state = static_cast<T*>(MemAllocate(static_cast<int32_t>(sizeof(T))));
  if (!state) return nullptr;
  MemFill(state, 0, static_cast<int32_t>(sizeof(T)));
  const int32_t bytes = rows * (n > 0 ? n : 1) * static_cast<int32_t>(sizeof(int16_t));
  state->block = static_cast<int16_t*>(MemAllocate(bytes));
  if (!state->block) {
    MemFree(state);
    return nullptr;
  }
  MemFill(state->block, 0, bytes);
  state->blockSamples = n;
  return state;
}

int StartTaps(pellidor_song* h) {
  const int32_t n = h->playback.size.blockSamples;
  auto* state = NewRowState<TapState>(kTapChannels, n);
  if (!state) return PELLIDOR_ERROR_MEMORY;
  for (int c = 0; c < kTapChannels; ++c) state->taps.channel[c] = state->block + c * n;
  h->taps = state;
  AttachTapState(h);
  return PELLIDOR_OK;
}

// Gives 0 when no block size can be had for the two rates; callers then report no frames or skip
// the seek.
int32_t SamplesPerTick(const pellidor_song* h) {
  BlockSize size;
  return ComputeBlockSize(h->rate, h->song.header.tickRate, &size) ? size.samplesPerTick : 0;
}

// The samples a render of the subsong gives with the loop count in force, counted once.
int64_t LengthFrames(pellidor_song* h, int32_t subsong) {
  const int32_t perTick = SamplesPerTick(h);
  if (perTick == 0) return 0;
  int64_t& ticks = h->renderTicks[subsong][h->loops - 1];
  // Unscanned, the count finds a cut as the scan would (and as the playback does).
  if (ticks < 0) ticks = CountRenderTicks(h->song, subsong, h->loops, h->scannedTicks[subsong]);
  return ticks * perTick;
}

// The index of the next sample handed out.
int64_t PositionFrame(const pellidor_song* h) {
  const Playback* pb = &h->playback;
  if (!pb->open) return 0;
  return pb->ticks * pb->size.samplesPerTick - h->blockFill + h->blockPos + h->skip;
}

// The next block, its samples cut at the song's end; false at the end.
bool NextBlock(pellidor_song* h) {
  Playback* pb = &h->playback;
  if (h->ended || !pb->open || pb->endReached) {
    h->ended = true;
    h->skip = 0;
    return false;
  }
  h->blockFill = TimelineRenderBlock(&h->timeline, pb);
  h->blockPos = h->skip < h->blockFill ? h->skip : h->blockFill;
  h->skip = 0;
  return true;
}

// The handle's voice mask and stems on its playback's chip.
int ApplyVoices(pellidor_song* h) {
  if (!h->playback.open) return PELLIDOR_OK;
  if (h->mutedVoices && !SetPlaybackMutes(&h->playback, h->mutedVoices)) return PELLIDOR_ERROR_MEMORY;
  if (h->stems && !AttachStems(&h->playback, &h->stems->stems)) return PELLIDOR_ERROR_MEMORY;
  return PELLIDOR_OK;
}

void FreeStemState(pellidor_song* h) {
  if (!h->stems) return;
  MemFree(h->stems->block);
  MemFree(h->stems);
  h->stems = nullptr;
}

int StartStems(pellidor_song* h) {
  const int32_t n = h->playback.size.blockSamples > 0 ? h->playback.size.blockSamples : 1;
  auto* state = NewRowState<StemState>(kPlaybackVoices, n);
  if (!state) return PELLIDOR_ERROR_MEMORY;
  for (int v = 0; v < kPlaybackVoices; ++v) state->stems.voice[v] = state->block + v * n;
  h->stems = state;
  if (const int r = ApplyVoices(h); r != PELLIDOR_OK) {
    if (h->playback.open) AttachStems(&h->playback, nullptr);
    FreeStemState(h);
    return r;
  }
  return PELLIDOR_OK;
}

void FreeScout(pellidor_song* h) {
  if (!h->scout) return;
  ClosePlaybackResources(&h->scout->playback);
  MemFree(h->scout);
  h->scout = nullptr;
}

// The snapshots are gone: a preparation starts anew.
void ForgetSnapshots(pellidor_song* h) {
  FreeScout(h);
  TimelineFree(&h->timeline);
  h->prepared = false;
}

bool StartScout(pellidor_song* h) {
  auto* scout = static_cast<Scout*>(MemAllocate(static_cast<int32_t>(sizeof(Scout))));
  if (!scout) return false;
  MemFill(scout, 0, static_cast<int32_t>(sizeof(Scout)));
  scout->song = h->song;
  const Playback& pb = h->playback;
  if (OpenPlayback(&scout->playback, &scout->song, pb.sampleRate, pb.subsong, h->loops, h->scannedTicks[h->subsong]) !=
      PlaybackOk) {
    ClosePlaybackResources(&scout->playback);
    MemFree(scout);
    return false;
  }
  h->scout = scout;
  return true;
}

// (Re)starts the current subsong on a new chip.
int Restart(pellidor_song* h) {
  ClosePlaybackResources(&h->playback);
  h->blockPos = h->blockFill = 0;
  h->ended = false;
  h->seekTarget = -1;
  h->skip = 0;
  const int32_t r =
      OpenPlayback(&h->playback, &h->song, h->rate, h->subsong, h->loops, h->scannedTicks[h->subsong]);
  if (r == PlaybackNoMemory || r == PlaybackNoChip) return PELLIDOR_ERROR_MEMORY;
  h->ended = r != PlaybackOk;  // no samples per tick: nothing to render
  // The snapshots of a subsong stay good for every later playback of it (loop counts included).
  if (h->playback.open && h->timeline.subsong != h->subsong) {
    ForgetSnapshots(h);
    if (!TimelineInit(&h->timeline, &h->playback)) return PELLIDOR_ERROR_MEMORY;
  }
  AttachTapState(h);
  return ApplyVoices(h);
}

// The texts of a loaded song: its comments as the file holds them, and all three converted.
bool TakeTexts(pellidor_song* h) {
  const ModuleImage* image = h->song.songImage;
  const int32_t available = image->size - h->song.header.infoTextOffset;
  const int32_t capacity = (available > 0 ? available : 0) + 1;
  h->rawComments = static_cast<char*>(MemAllocate(capacity));
  h->comments = static_cast<char*>(MemAllocate((capacity - 1) * kUtf8BytesPerTextByte + 1));
  if (!h->rawComments || !h->comments) return false;
  GetSongComments(&h->song, h->rawComments, capacity);
  SongTextToUtf8(h->rawComments, SongTextComments, h->comments, (capacity - 1) * kUtf8BytesPerTextByte + 1);
  SongTextToUtf8(h->song.header.title, SongTextLine, h->title, sizeof h->title);
  SongTextToUtf8(h->song.header.author, SongTextLine, h->author, sizeof h->author);
  return true;
}

// Takes the loaded song when it passes the song-or-not test; samplesFrom names the file whose
// companion sample file a D01 song takes (null: none).
int Open(int loaded, const char* name, const char* samplesFrom, int32_t rate, pellidor_song* h,
         pellidor_song** out) {
  if (loaded == LoadOk && !IsSongImage(h->song.songImage->data, h->song.songImage->size, name))
    loaded = LoadInvalid;
  if (loaded != LoadOk) {
    ReleaseSong(&h->song);
    MemFree(h);
    return loaded == LoadUnreadable ? PELLIDOR_ERROR_UNREADABLE : PELLIDOR_ERROR_INVALID;
  }
  if (h->song.isD01 && samplesFrom) LoadCompanionSample(samplesFrom, &h->song);
  if (h->song.isD01 && h->song.sampleImage) h->samples = PELLIDOR_SAMPLES_FILE;
  if (h->song.isD01 && !h->song.sampleImage) {
    LoadBuiltInSample(name, &h->song);
    if (h->song.sampleImage) h->samples = PELLIDOR_SAMPLES_BUILT_IN;
  }
  h->rate = rate;
  h->loops = 2;
  h->timeline.subsong = -1;
  for (int32_t& t : h->scannedTicks) t = -1;
  for (auto& counts : h->renderTicks)
    for (int64_t& t : counts) t = -1;
  if (!TakeTexts(h) || Restart(h) != PELLIDOR_OK) {
    pellidor_close(h);
    return PELLIDOR_ERROR_MEMORY;
  }
  *out = h;
  return PELLIDOR_OK;
}

// No constructor runs. Restart, FreeTapState and pellidor_close rely on the zeros for whatever is
// not set yet.
pellidor_song* NewHandle() {
  void* memory = MemAllocate(sizeof(pellidor_song));
  if (!memory) return nullptr;
  std::memset(memory, 0, sizeof(pellidor_song));
  return static_cast<pellidor_song*>(memory);
}

// pellidor_position_ms divides by the rate, so PELLIDOR_MIN_RATE has to stay above zero.
bool RateOk(int32_t rate) { return rate >= PELLIDOR_MIN_RATE && rate <= PELLIDOR_MAX_RATE; }

}  // namespace

namespace {

// Renders as pellidor_render, block by block, so each piece's rows (taps or stems, `rows` of them in
// `block`, blockSamples each, filled while the block renders) lie at one place; row r's share goes to
// out[r] where given. seen, when given, gathers *blockSeen over the blocks rendered.
template <typename Row>
int32_t RenderBeside(pellidor_song* h, int16_t* buffer, int32_t frames, int16_t* block, int rows, int32_t blockSamples,
                     int16_t* const* out, Row row, uint32_t* seen = nullptr, const uint32_t* blockSeen = nullptr) {
  int32_t done = 0;
  while (done < frames) {
    const bool fresh = h->blockPos == h->blockFill;
    if (fresh) MemFill(block, 0, rows * blockSamples * static_cast<int32_t>(sizeof(int16_t)));
    const int32_t from = fresh ? h->skip : h->blockPos;
    const int32_t room = blockSamples - from, want = frames - done;
    const int32_t got = pellidor_render(h, buffer ? buffer + done : nullptr, room < want ? room : want);
    if (got < 0) return got;
    if (got == 0) break;
    for (int r = 0; r < rows; ++r)
      if (out[r]) std::memcpy(out[r] + done, row(r) + from, static_cast<size_t>(got) * sizeof(int16_t));
    if (seen) *seen |= *blockSeen;
    done += got;
  }
  return done;
}

}  // namespace

extern "C" {

const char* pellidor_error_message(int result) {
  switch (result) {
    case PELLIDOR_OK: return "no error";
    case PELLIDOR_ERROR_UNREADABLE: return "the file cannot be read";
    case PELLIDOR_ERROR_INVALID: return "not a D00 or D01 song";
    case PELLIDOR_ERROR_ARGUMENT: return "invalid argument";
    case PELLIDOR_ERROR_MEMORY: return "out of memory";
    default: return "unknown error";
  }
}

const char* pellidor_library_version(void) { return "2.2.0"; }

int pellidor_open_file(const char* path, int32_t sample_rate, pellidor_song** song) {
  if (!song) return PELLIDOR_ERROR_ARGUMENT;
  *song = nullptr;
  if (!path || !RateOk(sample_rate)) return PELLIDOR_ERROR_ARGUMENT;
  InstallHooks();
  pellidor_song* h = NewHandle();
  if (!h) return PELLIDOR_ERROR_MEMORY;
  return Open(LoadSongImage(path, &h->song), path, path, sample_rate, h, song);
}

int pellidor_open_memory(const void* data, size_t size, const char* name, int32_t sample_rate,
                         pellidor_song** song) {
  if (!song) return PELLIDOR_ERROR_ARGUMENT;
  *song = nullptr;
  if (!data || size == 0 || !RateOk(sample_rate)) return PELLIDOR_ERROR_ARGUMENT;
  if (size > static_cast<size_t>(kMaxSongFileSize)) return PELLIDOR_ERROR_INVALID;
  InstallHooks();
  pellidor_song* h = NewHandle();
  if (!h) return PELLIDOR_ERROR_MEMORY;
  ModuleImage* image = CreateImageFromMemory(data, static_cast<int32_t>(size));
  if (!image) {
    MemFree(h);
    return PELLIDOR_ERROR_MEMORY;
  }
  return Open(LoadSong(image, &h->song, name), name, nullptr, sample_rate, h, song);
}

int pellidor_attach_samples(pellidor_song* h, const void* data, size_t size) {
  if (!h || !h->song.isD01 || !data || size == 0 || size > static_cast<size_t>(kMaxSize))
    return PELLIDOR_ERROR_ARGUMENT;
  ModuleImage* image = CreateImageFromMemory(data, static_cast<int32_t>(size));
  if (!image) return PELLIDOR_ERROR_MEMORY;
  if (!IsSampleImage(image->data, image->size)) {
    ReleaseImage(image);
    return PELLIDOR_ERROR_INVALID;
  }
  ClosePlaybackResources(&h->playback);
  ReleaseImage(h->song.sampleImage);
  h->song.sampleImage = nullptr;
  AcceptSampleImage(image, &h->song);
  h->samples = PELLIDOR_SAMPLES_FILE;
  ForgetSnapshots(h);  // the sampled voice now sounds: snapshots taken without it are wrong
  return Restart(h);
}

void pellidor_close(pellidor_song* h) {
  if (!h) return;
  ClosePlaybackResources(&h->playback);
  ForgetSnapshots(h);
  FreeTapState(h);
  FreeStemState(h);
  ReleaseSong(&h->song);
  if (h->comments) MemFree(h->comments);
  if (h->rawComments) MemFree(h->rawComments);
  MemFree(h);
}

int pellidor_probe(const void* data, size_t size, const char* name) {
  if (!data || size > static_cast<size_t>(kMaxSongFileSize)) return 0;
  return IsSongImage(static_cast<const uint8_t*>(data), static_cast<int32_t>(size), name) ? 1 : 0;
}

size_t pellidor_sample_file_name(const char* song_name, char* buffer, size_t capacity) {
  return SampleFileCandidate(song_name, 0, buffer, capacity);
}

int pellidor_sample_source(const pellidor_song* h) { return h ? h->samples : PELLIDOR_SAMPLES_NONE; }

const char* pellidor_title(const pellidor_song* h) { return h ? h->title : ""; }
const char* pellidor_author(const pellidor_song* h) { return h ? h->author : ""; }
const char* pellidor_comments(const pellidor_song* h) { return h ? h->comments : ""; }
const char* pellidor_raw_title(const pellidor_song* h) { return h ? h->song.header.title : ""; }
const char* pellidor_raw_author(const pellidor_song* h) { return h ? h->song.header.author : ""; }
const char* pellidor_raw_comments(const pellidor_song* h) { return h ? h->rawComments : ""; }

size_t pellidor_sample_file_candidate(const char* song_name, int index, char* buffer, size_t capacity) {
  return SampleFileCandidate(song_name, index, buffer, capacity);
}
int pellidor_version(const pellidor_song* h) { return h ? h->song.header.version : 0; }
int pellidor_is_d01(const pellidor_song* h) { return h ? h->song.isD01 : 0; }
int pellidor_tick_rate(const pellidor_song* h) { return h ? h->song.header.tickRate : 0; }
int32_t pellidor_sample_rate(const pellidor_song* h) { return h ? h->rate : 0; }
int pellidor_subsong_count(const pellidor_song* h) { return h ? h->song.header.subsongCount : 0; }
int pellidor_current_subsong(const pellidor_song* h) { return h ? h->subsong : 0; }
int pellidor_loop_count(const pellidor_song* h) { return h ? h->loops : 0; }

// The index is stored first because Restart reads it. Choosing the current subsong again also
// starts it over.
int pellidor_select_subsong(pellidor_song* h, int subsong) {
  if (!h || subsong < 0 || subsong >= h->song.header.subsongCount) return PELLIDOR_ERROR_ARGUMENT;
  h->subsong = subsong;
  return Restart(h);
}

int pellidor_set_loop_count(pellidor_song* h, int count) {
  if (!h) return PELLIDOR_ERROR_ARGUMENT;
  const int32_t loops = count <= 0 ? 1 : count > 10 ? 10 : count;
  if (loops > h->loops) h->prepared = false;  // more passes to take snapshots of
  h->loops = loops;
  h->playback.loopCount = loops;
  if (h->scout) h->scout->playback.loopCount = loops;
  return PELLIDOR_OK;
}

int64_t pellidor_frame_of_ms(const pellidor_song* h, int64_t ms) { return h ? FrameOfMs(ms, h->rate) : 0; }

int64_t pellidor_ms_of_frame(const pellidor_song* h, int64_t frame) { return h ? MsOfFrame(frame, h->rate) : 0; }

int32_t pellidor_subsong_length_ms(const pellidor_song* h, int subsong) {
  const int64_t ms = pellidor_ms_of_frame(h, pellidor_subsong_length_frames(h, subsong));
  return ms > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ms);
}

int32_t pellidor_render(pellidor_song* h, int16_t* buffer, int32_t frames) {
  if (!h || (!buffer && frames > 0) || frames < 0) return -PELLIDOR_ERROR_ARGUMENT;
  Playback* pb = &h->playback;
  if (h->seekTarget >= 0) pellidor_seek_continue(h, INT32_MAX);
  int32_t done = 0;
  while (done < frames) {
    if (h->blockPos == h->blockFill && !NextBlock(h)) break;
    const int32_t left = h->blockFill - h->blockPos, want = frames - done;
    const int32_t n = left < want ? left : want;
    std::memcpy(buffer + done, pb->block + h->blockPos, static_cast<size_t>(n) * sizeof(int16_t));
    h->blockPos += n;
    done += n;
  }
  return done;
}

int pellidor_seek(pellidor_song* h, int32_t ms) {
  if (!h) return PELLIDOR_ERROR_ARGUMENT;
  return pellidor_seek_frame(h, pellidor_frame_of_ms(h, ms));
}

int32_t pellidor_position_ms(const pellidor_song* h) {
  const int64_t ms = pellidor_ms_of_frame(h, pellidor_position_frame(h));
  return ms > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ms);
}

int64_t pellidor_position_frame(const pellidor_song* h) {
  if (!h) return 0;
  return h->seekTarget >= 0 ? h->seekTarget : PositionFrame(h);
}

int64_t pellidor_subsong_length_frames(const pellidor_song* h, int subsong) {
  if (!h || subsong < 0 || subsong >= h->song.header.subsongCount) return 0;
  return LengthFrames(const_cast<pellidor_song*>(h), subsong);
}

int pellidor_seek_frame(pellidor_song* h, int64_t frame) {
  const int r = pellidor_seek_frame_begin(h, frame);
  if (r != PELLIDOR_OK) return r;
  const int done = pellidor_seek_continue(h, INT32_MAX);
  return done < 0 ? -done : PELLIDOR_OK;
}

int pellidor_seek_frame_begin(pellidor_song* h, int64_t frame) {
  if (!h || frame < 0) return PELLIDOR_ERROR_ARGUMENT;
  if (!h->playback.open) return PELLIDOR_OK;
  const int64_t length = LengthFrames(h, h->subsong);
  h->seekTarget = frame < length ? frame : length;
  return PELLIDOR_OK;
}

int pellidor_seek_continue(pellidor_song* h, int32_t max_frames) {
  if (!h || max_frames < 0) return -PELLIDOR_ERROR_ARGUMENT;
  if (h->seekTarget < 0) return 1;
  Playback* pb = &h->playback;
  const TimelineTarget at = TimelineLocate(pb, h->seekTarget, LengthFrames(h, h->subsong));
  const int32_t perTick = pb->size.samplesPerTick;
  // Inside the block at hand: no work.
  const bool inBlock = h->blockFill > 0 && pb->ticks * perTick - h->blockFill == at.blockTick * perTick;
  if (!inBlock) {
    int64_t budget = max_frames;
    while (!TimelineSeekStep(&h->timeline, pb, at.blockTick, &budget)) {
      if (pb->ticks <= at.blockTick) return 0;
      // Behind the playback with no snapshot to go back to: from the start.
      const int64_t target = h->seekTarget;
      if (const int r = Restart(h); r != PELLIDOR_OK) return -r;
      h->seekTarget = target;
    }
    // The target's block is rendered by the next render, with the voices in force then.
    h->blockPos = h->blockFill = 0;
    h->skip = at.offset;
  } else {
    h->blockPos = at.offset < h->blockFill ? at.offset : h->blockFill;
  }
  h->ended = false;
  h->seekTarget = -1;
  return 1;
}

int pellidor_prepare_seeks(pellidor_song* h, int32_t max_frames) {
  if (!h || max_frames < 0) return -PELLIDOR_ERROR_ARGUMENT;
  if (h->prepared || !h->playback.open || !h->timeline.offsets) return 1;
  if (!h->scout && !StartScout(h)) return -PELLIDOR_ERROR_MEMORY;
  int64_t budget = max_frames;
  // To the end of the last pass, from the furthest snapshot taken so far.
  if (!TimelineSeekStep(&h->timeline, &h->scout->playback, INT64_MAX / 2, &budget)) return 0;
  FreeScout(h);
  h->prepared = true;
  return 1;
}

int32_t pellidor_subsong_ticks(const pellidor_song* h, int subsong, int* endless) {
  if (endless) *endless = 0;
  if (!h || subsong < 0 || subsong >= h->song.header.subsongCount) return -1;
  const int32_t ticks = ScannedTicks(const_cast<pellidor_song*>(h), subsong);
  // A count at the cap means the scan ran to its limit, so the subsong is taken as endless.
  if (endless) *endless = ticks >= kScanCap;
  return ticks;
}

int32_t pellidor_render_taps(pellidor_song* h, int16_t* buffer, int32_t frames, int16_t* const* taps) {
  if (!h || !taps || frames < 0) return pellidor_render(h, buffer, frames);
  if (!h->taps) {
    const int r = StartTaps(h);
    if (r != PELLIDOR_OK) return -r;
  }
  TapState* state = h->taps;
  state->keys = 0;
  return RenderBeside(h, buffer, frames, state->block, kTapChannels, state->blockSamples, taps,
                      [&](int c) { return state->taps.channel[c]; }, &state->keys, &state->taps.keysSeen);
}

uint32_t pellidor_channel_keys(const pellidor_song* h) { return h && h->taps ? h->taps->keys : 0; }

int32_t pellidor_midi(const pellidor_song* h, uint8_t* buffer, int32_t capacity) {
  if (!h || capacity < 0 || (!buffer && capacity > 0)) return -PELLIDOR_ERROR_ARGUMENT;
  // A subsong that never ends stops where its playback does.
  const int32_t scanned = ScannedTicks(const_cast<pellidor_song*>(h), h->subsong);
  const int64_t limit = scanned >= kScanCap ? static_cast<int64_t>(kScanCap) * h->loops : 0;
  const MidiTexts texts{pellidor_title(h), pellidor_author(h), pellidor_comments(h)};
  const int64_t size = WriteMidi(h->song.songImage, h->song.isD01, h->subsong, h->loops, limit, texts, buffer, capacity);
  if (size == MidiNoMemory || size > INT32_MAX) return -PELLIDOR_ERROR_MEMORY;
  if (size < 0) return -PELLIDOR_ERROR_INVALID;
  return static_cast<int32_t>(size);
}

int pellidor_set_voice_mask(pellidor_song* h, uint32_t audible) {
  if (!h) return PELLIDOR_ERROR_ARGUMENT;
  const uint32_t muted = ~audible & PELLIDOR_VOICES_ALL;
  if (h->playback.open && !SetPlaybackMutes(&h->playback, muted)) return PELLIDOR_ERROR_MEMORY;
  h->mutedVoices = muted;
  return PELLIDOR_OK;
}

uint32_t pellidor_voice_mask(const pellidor_song* h) { return h ? ~h->mutedVoices & PELLIDOR_VOICES_ALL : 0; }

const char* pellidor_voice_name(int voice) {
  static const char* const names[PELLIDOR_VOICES] = {"fm1", "fm2", "fm3", "fm4", "fm5", "fm6", "fm7", "fm8",
                                                     "fm9", "sample", "bd", "sd", "tt", "cy", "hh"};
  return voice >= 0 && voice < PELLIDOR_VOICES ? names[voice] : nullptr;
}

int32_t pellidor_render_voices(pellidor_song* h, int16_t* buffer, int32_t frames, int16_t* const* voices) {
  if (!h || !voices || frames < 0) return pellidor_render(h, buffer, frames);
  if (!h->stems) {
    const int r = StartStems(h);
    if (r != PELLIDOR_OK) return -r;
  }
  StemState* state = h->stems;
  return RenderBeside(h, buffer, frames, state->block, kPlaybackVoices, state->blockSamples, voices,
                      [&](int v) { return state->stems.voice[v]; });
}

int32_t pellidor_vgm(const pellidor_song* h, uint8_t* buffer, int32_t capacity) {
  // A null buffer with capacity 0 is allowed, to ask for the size alone.
  if (!h || capacity < 0 || (!buffer && capacity > 0)) return -PELLIDOR_ERROR_ARGUMENT;
  const int64_t size = WriteVgm(h->song.songImage, h->song.isD01, h->subsong, h->loops, 0, buffer, capacity, nullptr);
  if (size == VgmNoMemory || size > INT32_MAX) return -PELLIDOR_ERROR_MEMORY;
  if (size == VgmInvalid) return -PELLIDOR_ERROR_INVALID;
  if (size < 0) return -PELLIDOR_ERROR_ARGUMENT;
  return static_cast<int32_t>(size);
}

}  // extern "C"
