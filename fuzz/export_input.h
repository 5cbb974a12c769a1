// The input of the export targets (VGM, MIDI): byte 0 holds the name (bit 0: .d01), the subsong
// (bits 1-3), the loops (bits 4-5, plus one) and the cut (bits 6-7: 1, 64, 256 or 512 ticks); the
// song is the rest, in a heap block of its own.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/hooks.h"

struct ExportInput {
  pellidor::ModuleImage* image;  // null: nothing to fuzz
  bool d01;
  int32_t subsong, loops;
  int64_t cut;
};

inline ExportInput ReadExportInput(const uint8_t* data, size_t size) {
  pellidor::InstallDefaultHooksOnce();
  if (size < 1 || size > 70000) return ExportInput{};
  static constexpr int64_t kCuts[4] = {1, 64, 256, 512};
  return ExportInput{pellidor::CreateImageFromMemory(data + 1, static_cast<int32_t>(size - 1)), (data[0] & 1) != 0,
                     data[0] >> 1 & 7, (data[0] >> 4 & 3) + 1, kCuts[data[0] >> 6]};
}
