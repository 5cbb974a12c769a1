// The process-wide chip sink: chip 0 and sampled voice 0.
#include "opl/port.h"

namespace pellidor {
namespace {

void Write(void*, int, uint8_t) {}
uint8_t Read(void*, int) { return 0; }
void Trigger(void*, const uint8_t*, const uint8_t*, int32_t) {}

constexpr ChipSink kProcessSink = {nullptr, Write, Read, Trigger};

}  // namespace

const ChipSink* ProcessChipSink() { return &kProcessSink; }

}  // namespace pellidor
