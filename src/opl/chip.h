// The process-wide chip calls: one YM3812 instance behind chip number 0.
#pragma once
#include <cstdint>

namespace pellidor {

// Creates the chip (count must be 1; the clock is the chip's 3579545 Hz); 0, or -1 when a chip exists
// already, memory is short or an argument is out of range.
int ChipCreate(int count, int32_t clock, int32_t rate);
// Port 0 latches the register address, port 1 writes data; 0, or -1 without that chip.
int ChipWrite(int chip, int port, uint8_t value);
// The status byte (port 0); 0 without that chip.
uint8_t ChipRead(int chip, int port);
// Writes count samples at the output rate, continuing from the previous call (silence without a chip).
void ChipRender(int chip, int16_t* buffer, int32_t count);
// Destroys the chip so that ChipCreate may be called again.
void ChipDestroy();

}  // namespace pellidor
