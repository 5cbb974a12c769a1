// Snapshots of one chip's whole state: a chip restored from one renders, sample for sample, what the
// chip it was taken from rendered after the save.
#pragma once
#include <cstdint>

namespace pellidor {

struct Ym3812;

// The most bytes a snapshot of this chip can take (its rate fixes the resampler's share).
int32_t Ym3812SnapshotCapacity(const Ym3812* chip);
// Writes the snapshot into out (room for Ym3812SnapshotCapacity bytes); returns the bytes written.
int32_t Ym3812SaveSnapshot(const Ym3812* chip, uint8_t* out);
// Restores a snapshot taken of a chip of the same output rate. The chip keeps its own buffers and
// channel taps; the taps' ring of recent shares is not restored.
void Ym3812RestoreSnapshot(Ym3812* chip, const uint8_t* in);
// Moves the chip on by count output samples as Ym3812Render does, leaving the state it leaves, for a
// seek's silent stretch: through the resampler no output is made. out (room for count) may be left
// unwritten. Channel taps and voice outputs in use take the full render.
void Ym3812Skip(Ym3812* chip, int16_t* out, int32_t count);
// Ym3812Skip without the chip's recent output (the resampler's history): the operators run only where
// the state needs them, several times faster. What the next outputs are filtered from stays stale
// until a Ym3812Render or Ym3812Skip of kYm3812FreshOutputs output samples (more than the filter's
// length at every rate), so one must follow before any output counts or a snapshot is taken.
void Ym3812SkipState(Ym3812* chip, int16_t* out, int32_t count);
inline constexpr int32_t kYm3812FreshOutputs = 576;

}  // namespace pellidor
