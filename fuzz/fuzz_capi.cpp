// The C API on a song and a sample file from memory. The input starts with a 12-byte head:
//   0      the name the song is opened under (low 2 bits: none, .d00, .D01, a built-in sample's
//          name in a folder); the probe must take exactly what the open takes
//   1      the sample rate (an index into kRates)
//   2-3    the song's length: that many bytes after the head are the song, the rest the sample file
//   4-11   eight calls, each a high 3 bits and an argument A in the low 5: render A x 7 + 1 frames,
//          render A x 64 frames, seek to A x 13 ms, select subsong A, set the loop count A - 8,
//          the length of subsong A, attach the sample file, read the texts
// At the chip's own rate, rendering in pieces must give the samples rendering in one go gives.
// Rendering is capped at kFrameCap frames an input and length calls at one (the last call; a seek
// counts its subsong's length as well, on the replay alone), so every input ends soon.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "check.h"
#include "pellidor/pellidor.h"

namespace {

// Mostly the chip's own rate: a chip at any other sets up its resampler's tables, which takes a few
// milliseconds here.
constexpr int32_t kRates[16] = {49716, 49716, 49716, 49716, 49716, 49716, 49716, 49716,
                                44100, 8000,  192000, 49715, 7999,  192001, 0,     -49716};
constexpr const char* kNames[4] = {nullptr, "song.d00", "song.D01", "/songs/Crooner theme.d01"};
constexpr int32_t kFrameCap = 2048;

struct Run {
  pellidor_song* song;
  int32_t rendered;    // frames rendered from this input
  bool ended;          // a render came back short; until a restart every render gives 0
  int32_t lastPosition;
};

void Render(Run* r, int32_t frames) {
  if (r->rendered + frames > kFrameCap) frames = kFrameCap - r->rendered;
  // A buffer of exactly frames samples, so a write past it is caught.
  auto* buffer = static_cast<int16_t*>(std::malloc(static_cast<size_t>(frames > 0 ? frames : 1) * 2));
  const int32_t n = pellidor_render(r->song, buffer, frames);
  std::free(buffer);
  Check(n >= 0 && n <= frames);
  if (r->ended) Check(n == 0);
  if (n < frames) r->ended = true;
  r->rendered += n;
  const int32_t position = pellidor_position_ms(r->song);
  Check(position >= r->lastPosition);
  r->lastPosition = position;
}

void Restarted(Run* r) {
  r->ended = false;
  r->lastPosition = pellidor_position_ms(r->song);
}

// Texts, sources and the render's argument checks.
void Texts(Run* r) {
  pellidor_song* song = r->song;
  Check(std::strlen(pellidor_raw_title(song)) <= 32 && std::strlen(pellidor_raw_author(song)) <= 32);
  Check(std::strlen(pellidor_title(song)) <= 3 * 32 && std::strlen(pellidor_author(song)) <= 3 * 32);
  Check(std::strlen(pellidor_comments(song)) <= 3 * std::strlen(pellidor_raw_comments(song)));
  // Converted texts hold no control character but the comments' line breaks.
  for (const char* text : {pellidor_title(song), pellidor_author(song), pellidor_comments(song)})
    for (const char* p = text; *p; ++p) Check(static_cast<unsigned char>(*p) >= 0x20 || (*p == '\n' && text == pellidor_comments(song)));
  Check(pellidor_render(song, nullptr, 0) == 0);
  Check(pellidor_render(song, nullptr, 1) == -PELLIDOR_ERROR_ARGUMENT);
  Check(pellidor_render(song, nullptr, -1) == -PELLIDOR_ERROR_ARGUMENT);
  const int source = pellidor_sample_source(song);
  Check(source >= PELLIDOR_SAMPLES_NONE && source <= PELLIDOR_SAMPLES_BUILT_IN);
}

void Call(Run* r, uint8_t op, bool last, const uint8_t* samples, size_t samplesSize) {
  pellidor_song* song = r->song;
  const int arg = op & 31;
  switch (op >> 5) {
    case 0: Render(r, arg * 7 + 1); break;
    case 1: Render(r, arg * 64); break;
    case 2: {
      const int32_t target = arg * 13;
      Check(pellidor_seek(song, target) == PELLIDOR_OK);
      Restarted(r);
      // On sample round(target x rate / 1000), unless the song ends before it: then at the end.
      const int64_t frame = (static_cast<int64_t>(target) * pellidor_sample_rate(song) + 500) / 1000;
      const int64_t position = pellidor_position_frame(song);
      Check(position <= frame);
      if (position < frame) {
        int16_t one;
        Check(pellidor_render(song, &one, 1) == 0);
        r->ended = true;
      }
      break;
    }
    case 3: {
      const int before = pellidor_current_subsong(song);
      const int result = pellidor_select_subsong(song, arg);
      const bool exists = arg < pellidor_subsong_count(song);
      Check(result == (exists ? PELLIDOR_OK : PELLIDOR_ERROR_ARGUMENT));
      Check(pellidor_current_subsong(song) == (exists ? arg : before));
      if (exists) {
        Restarted(r);
        Check(r->lastPosition == 0);
      }
      break;
    }
    case 4: {
      Check(pellidor_set_loop_count(song, arg - 8) == PELLIDOR_OK);
      const int loops = pellidor_loop_count(song);
      Check(loops >= 1 && loops <= 10);
      break;
    }
    case 5: {
      // A length scans up to 42000 ticks: only the last call asks for one, of subsong 0-3; other
      // arguments and places read texts.
      if (arg >= 4 || !last) return Texts(r);
      const int32_t ms = pellidor_subsong_length_ms(song, arg);
      Check(ms >= 0);
      if (arg >= pellidor_subsong_count(song)) Check(ms == 0);
      Check(pellidor_subsong_length_ms(song, arg) == ms);
      break;
    }
    case 6: {
      const int result = pellidor_attach_samples(song, samples, samplesSize);
      Check(result == PELLIDOR_OK || result == PELLIDOR_ERROR_INVALID || result == PELLIDOR_ERROR_ARGUMENT);
      if (result == PELLIDOR_OK) {
        Check(pellidor_sample_source(song) == PELLIDOR_SAMPLES_FILE);
        Restarted(r);
      }
      break;
    }
    case 7: {
      // Preparing seeks runs a playback of its own: the handle's position stays.
      if (arg >= 16) return Texts(r);
      const int64_t position = pellidor_position_frame(song);
      const int result = pellidor_prepare_seeks(song, arg * 512);
      Check(result == 0 || result == 1 || result == -PELLIDOR_ERROR_MEMORY);
      Check(pellidor_position_frame(song) == position);
      break;
    }
    default: Texts(r); break;
  }
}

// The companion name differs from the song's in its third character from the end only.
void CheckSampleFileName(const char* name) {
  char buffer[64];
  const size_t n = pellidor_sample_file_name(name, buffer, sizeof buffer);
  if (!name || std::strlen(name) < 3) return Check(n == 0 && buffer[0] == '\0');
  Check(n == std::strlen(name) && std::strlen(buffer) == n);
  for (size_t i = 0; i < n; ++i) Check(buffer[i] == (i == n - 3 ? 's' : name[i]));
}

// The same frames whether subsong 0 renders in the pieces the call bytes make (1-64 frames) or,
// once restarted, in one go.
void CheckPieces(Run* r, const uint8_t* ops) {
  int16_t a[8 * 64], b[8 * 64];
  int32_t done = 0;
  bool ended = false;
  for (int i = 0; i < 8 && !ended; ++i) {
    const int32_t want = (ops[i] & 63) + 1, n = pellidor_render(r->song, a + done, want);
    Check(n >= 0 && n <= want);
    done += n;
    ended = n < want;
  }
  int16_t one;
  if (ended) Check(pellidor_render(r->song, &one, 1) == 0);
  Check(pellidor_select_subsong(r->song, 0) == PELLIDOR_OK);
  Check(pellidor_render(r->song, b, done) == done && std::memcmp(a, b, sizeof(int16_t) * done) == 0);
  r->rendered = done;
  r->lastPosition = pellidor_position_ms(r->song);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 12) return 0;
  const char* name = kNames[data[0] & 3];
  const int32_t rate = kRates[data[1] & 15];
  size_t songSize = static_cast<size_t>(data[2] | data[3] << 8);
  const uint8_t* ops = data + 4;
  const uint8_t* songData = data + 12;
  size -= 12;
  if (songSize > size) songSize = size;
  // Song and samples in heap blocks of their own, so a read past either is caught.
  auto* songBytes = static_cast<uint8_t*>(std::malloc(songSize ? songSize : 1));
  auto* sampleBytes = static_cast<uint8_t*>(std::malloc(size - songSize ? size - songSize : 1));
  std::memcpy(songBytes, songData, songSize);
  std::memcpy(sampleBytes, songData + songSize, size - songSize);
  CheckSampleFileName(name);

  const bool probed = pellidor_probe(songBytes, songSize, name) == 1;
  Run run{};
  const int opened = pellidor_open_memory(songBytes, songSize, name, rate, &run.song);
  const bool rateOk = rate >= PELLIDOR_MIN_RATE && rate <= PELLIDOR_MAX_RATE;
  if (!rateOk || songSize == 0) Check(opened == PELLIDOR_ERROR_ARGUMENT && !run.song);
  else Check(opened == PELLIDOR_OK || opened == PELLIDOR_ERROR_INVALID);
  // What the probe takes, the library opens, and no more.
  if (rateOk && songSize > 0) Check((opened == PELLIDOR_OK) == probed);
  if (opened == PELLIDOR_OK) {
    Check(pellidor_sample_rate(run.song) == rate && pellidor_loop_count(run.song) == 2);
    Check(pellidor_current_subsong(run.song) == 0 && pellidor_position_ms(run.song) == 0);
    if (rate == PELLIDOR_NATIVE_RATE && pellidor_subsong_count(run.song) > 0) CheckPieces(&run, ops);
    for (int i = 0; i < 8; ++i) Call(&run, ops[i], i == 7, sampleBytes, size - songSize);
    pellidor_close(run.song);
  }
  std::free(songBytes);
  std::free(sampleBytes);
  return 0;
}
