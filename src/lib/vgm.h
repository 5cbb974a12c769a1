// The VGM writer behind pellidor_vgm.
#pragma once
#include <cstdint>

#include "base/hooks.h"

namespace pellidor {

// A song image's subsong with loops passes as a VGM 1.51 file: its first capacity bytes into buffer;
// returns the file's size, or a negative pellidor_result.
int32_t WriteVgm(const ModuleImage* image, bool isD01, int subsong, int loops, uint8_t* buffer, int32_t capacity);

}  // namespace pellidor
