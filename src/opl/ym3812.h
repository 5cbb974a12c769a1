// One emulated YM3812 (OPL2) chip: an instance type with no global state, integer arithmetic only.
#pragma once
#include <cstdint>

namespace pellidor {

struct Ym3812;

// The chip's native output rate is 3579545 / 72 Hz; a rate of exactly this figure rounded (49716) gives
// the native samples unchanged, any other rate in 8000..192000 goes through the resampler.
inline constexpr int32_t kYm3812Clock = 3579545;
inline constexpr int32_t kYm3812NativeRate = 49716;
inline constexpr int32_t kYm3812MinRate = 8000;
inline constexpr int32_t kYm3812MaxRate = 192000;

// A reset chip rendering at outputRate; null when memory is short or the rate is out of range.
Ym3812* Ym3812Create(int32_t outputRate);
void Ym3812Destroy(Ym3812* chip);
// All registers 0, all operators silent, counters, noise and resampler history at their start; writes
// still on their way to the registers are dropped.
void Ym3812Reset(Ym3812* chip);
// Port 0 latches the register address, port 1 writes the data to the latched register. As on the
// chip's bus, the data is stored when the chip's slot counter next passes the register's position,
// a write at least 8 cycles after the one before: a burst of writes lands about one per sample.
void Ym3812Write(Ym3812* chip, int port, uint8_t value);
// Port 0: the status byte (bit 7 IRQ, bit 6 timer 1 flag, bit 5 timer 2 flag, low bits 0x06); port 1: 0xFF.
uint8_t Ym3812Read(Ym3812* chip, int port);
// Writes count mono samples at the output rate, continuing seamlessly from the previous call.
void Ym3812Render(Ym3812* chip, int16_t* out, int32_t count);
int32_t Ym3812OutputRate(const Ym3812* chip);
// Per-channel outputs beside the mix: while taps is non-null, every Ym3812Render also writes, for
// each output sample it renders, channel c's (0-8) share of the output word into taps[c][i] (a null
// taps[c] skips that channel), at the output rate: the native sample nearest to each output
// sample, unfiltered. Rhythm mode's instruments count in channels 6-8. Null (the default): nothing
// is computed and the render costs what it costs without taps.
void Ym3812SetChannelTaps(Ym3812* chip, int16_t* const* taps);

// Voices of the output word, as bits: 0-8 the FM channels' melodic output, 10-14 rhythm mode's bass
// drum, snare, tom-tom, cymbal and hi-hat (bit 9 is not the chip's). A voice's share is what its
// carriers (and additive modulators) add to the sum the output word is made of; in rhythm mode
// channels 6-8 have no melodic output, their slots are the rhythm instruments.
inline constexpr int kYm3812Voices = 15;
inline constexpr uint32_t kYm3812AllVoices = 0x7DFF;
// The voices summed into the output word from the next sample on (the others' shares are left out
// before the clip and the DAC step); kYm3812AllVoices, the default, renders as without a mask. The
// chip's state never depends on it. -1 when memory is short (the mask is then unchanged).
int Ym3812SetVoiceMask(Ym3812* chip, uint32_t audible);
// Stems beside the output: while stems is non-null, every Ym3812Render also writes voice v's share
// through the same clip and DAC step into stems[v][i] (a null stems[v] skips it), at the output rate
// (resampled as the output is). Summed before the DAC step, the shares of all voices are the output
// word's sum. The pointers may move between renders; which are null stays as set (set the stems again
// to change it: their resampled history restarts silent). -1 when memory is short.
int Ym3812SetVoiceStems(Ym3812* chip, int16_t* const* stems);

}  // namespace pellidor
