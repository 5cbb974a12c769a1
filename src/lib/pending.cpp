// Provisional forms of the 2.3 calls, each replaced by its real one as it lands.
#include <cstring>

#include "pellidor/pellidor.h"

extern "C" {

int32_t pellidor_midi(const pellidor_song* song, uint8_t*, int32_t capacity) {
  return !song || capacity < 0 ? -PELLIDOR_ERROR_ARGUMENT : -PELLIDOR_ERROR_INVALID;
}

}  // extern "C"
