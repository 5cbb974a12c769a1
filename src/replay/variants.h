// Entry points of the replay variants.
#pragma once
#include "replay/state.h"

namespace pellidor {

void InitVersion4(const OplPort* port, PlayerState* s, const uint8_t* songData, uint32_t songSize,
                  const uint8_t* sampleData, uint32_t sampleSize);
int TickVersion4(const OplPort* port, PlayerState* s);
int StartSubsongVersion34(const OplPort* port, PlayerState* s, int32_t subsong);

}  // namespace pellidor
