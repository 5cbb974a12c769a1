// Provisional forms of the 2.3 calls, each replaced by its real one as it lands.
#include <cstring>

#include "pellidor/pellidor.h"

extern "C" {

int64_t pellidor_position_frame(const pellidor_song* song) {
  if (!song) return 0;
  return static_cast<int64_t>(pellidor_position_ms(song)) * pellidor_sample_rate(song) / 1000;
}

namespace {
int64_t pendingTarget = -1;  // provisional only: one pending seek
}

int pellidor_seek_frame_begin(pellidor_song* song, int64_t frame) {
  if (!song || frame < 0) return PELLIDOR_ERROR_ARGUMENT;
  pendingTarget = frame;
  return PELLIDOR_OK;
}

int pellidor_seek_continue(pellidor_song* song, int32_t) {
  if (!song) return -PELLIDOR_ERROR_ARGUMENT;
  if (pendingTarget >= 0) pellidor_seek_frame(song, pendingTarget);
  pendingTarget = -1;
  return 1;
}

int32_t pellidor_midi(const pellidor_song* song, uint8_t*, int32_t capacity) {
  return !song || capacity < 0 ? -PELLIDOR_ERROR_ARGUMENT : -PELLIDOR_ERROR_INVALID;
}

}  // extern "C"
