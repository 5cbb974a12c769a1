// Provisional forms of the 2.3 calls, each replaced by its real one as it lands.
#include <cstring>

#include "pellidor/pellidor.h"

extern "C" {

const char* pellidor_raw_title(const pellidor_song* song) { return pellidor_title(song); }
const char* pellidor_raw_author(const pellidor_song* song) { return pellidor_author(song); }
const char* pellidor_raw_comments(const pellidor_song* song) { return pellidor_comments(song); }

size_t pellidor_sample_file_candidate(const char* song_name, int index, char* buffer, size_t capacity) {
  if (index == 0) return pellidor_sample_file_name(song_name, buffer, capacity);
  if (buffer && capacity > 0) buffer[0] = '\0';
  return 0;
}

int pellidor_set_voice_mask(pellidor_song* song, uint32_t) { return song ? PELLIDOR_OK : PELLIDOR_ERROR_ARGUMENT; }
uint32_t pellidor_voice_mask(const pellidor_song*) { return PELLIDOR_VOICES_ALL; }

const char* pellidor_voice_name(int voice) {
  static const char* const names[PELLIDOR_VOICES] = {"fm1", "fm2", "fm3", "fm4", "fm5", "fm6", "fm7", "fm8",
                                                     "fm9", "sample", "bd", "sd", "tt", "cy", "hh"};
  return voice >= 0 && voice < PELLIDOR_VOICES ? names[voice] : nullptr;
}

int32_t pellidor_render_voices(pellidor_song* song, int16_t* buffer, int32_t frames, int16_t* const* voices) {
  const int32_t n = pellidor_render(song, buffer, frames);
  if (voices)
    for (int v = 0; v < PELLIDOR_VOICES; ++v)
      if (voices[v] && n > 0) std::memset(voices[v], 0, static_cast<size_t>(n) * sizeof(int16_t));
  return n;
}

int32_t pellidor_midi(const pellidor_song* song, uint8_t*, int32_t capacity) {
  return !song || capacity < 0 ? -PELLIDOR_ERROR_ARGUMENT : -PELLIDOR_ERROR_INVALID;
}

}  // extern "C"
