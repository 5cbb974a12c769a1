// A subsong's notes as a Standard MIDI File (type 1), from the replay's register writes and sample
// triggers alone: no chip runs. The rules (tracks, channels, pitch, velocity, programs) are in
// docs/midi.md.
#pragma once
#include <cstdint>

#include "base/hooks.h"

namespace pellidor {

enum MidiResult : int64_t { MidiNoMemory = -1, MidiInvalid = -2, MidiNoSubsong = -3, MidiNoTickRate = -4 };

struct MidiTexts {
  const char* title;  // UTF-8; null or empty: none
  const char* author;
  const char* comments;
};

// Plays subsong (loops passes) of a song image on a load of its own, at most limitTicks ticks (0: until
// the passes have ended), and writes the file's first capacity bytes into buffer (null with capacity
// 0: the size only); returns the file's size, or a negative MidiResult.
int64_t WriteMidi(const ModuleImage* image, bool isD01, int32_t subsong, int32_t loops, int64_t limitTicks,
                  const MidiTexts& texts, uint8_t* buffer, int64_t capacity);

// The semitone (MIDI key, 69 = 440 Hz) of an F-number and block at the chip's clock, in 1/2^24
// semitones; 0 for an F-number of 0.
int64_t MidiPitch(int32_t fnum, int32_t block);

}  // namespace pellidor
