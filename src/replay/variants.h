// Entry points of the replay variants.
#pragma once
#include "replay/state.h"

namespace pellidor {

void InitVersion0(const OplPort* port, PlayerState* s, const uint8_t* songData, uint32_t songSize,
                  const uint8_t* sampleData, uint32_t sampleSize);
int TickVersion0(const OplPort* port, PlayerState* s);
// Versions 1 and 2 share Init; versions 0 to 2 share StartSubsong.
void InitVersion2(const OplPort* port, PlayerState* s, const uint8_t* songData, uint32_t songSize,
                  const uint8_t* sampleData, uint32_t sampleSize);
int StartSubsongVersion2(const OplPort* port, PlayerState* s, int32_t subsong);
int TickVersion1(const OplPort* port, PlayerState* s);
int TickVersion2(const OplPort* port, PlayerState* s);
void InitVersion3(const OplPort* port, PlayerState* s, const uint8_t* songData, uint32_t songSize,
                  const uint8_t* sampleData, uint32_t sampleSize);
int TickVersion3(const OplPort* port, PlayerState* s);
void InitVersion4(const OplPort* port, PlayerState* s, const uint8_t* songData, uint32_t songSize,
                  const uint8_t* sampleData, uint32_t sampleSize);
int TickVersion4(const OplPort* port, PlayerState* s);
// Needs songData and songSize set first. A track word of 0 leaves its channel untouched; a clear
// bit 7 in the level byte resets the tick and row counters and silences the channel. The result is
// 0 even when the subsong does not exist.
int StartSubsongVersion34(const OplPort* port, PlayerState* s, int32_t subsong);
// Keeps the sampleData pointer, so the buffer must outlive its use by later ticks; a null pointer
// gives a size of 0.
void InitD01(const OplPort* port, PlayerState* s, const uint8_t* songData, uint32_t songSize,
             const uint8_t* sampleData, uint32_t sampleSize);
int StartSubsongD01(const OplPort* port, PlayerState* s, int32_t subsong);
// Channel 9 starts samples and skips the version 2 channel update.
int TickD01(const OplPort* port, PlayerState* s);

}  // namespace pellidor
