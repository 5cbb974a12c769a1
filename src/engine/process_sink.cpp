// The process-wide chip sink: chip 0 of ChipCreate and sampled voice 0 of the voice pool.
#include "opl/chip.h"
#include "opl/port.h"
#include "sample/voice.h"

namespace pellidor {
namespace {

void Write(void*, int port, uint8_t value) { ChipWrite(0, port, value); }
uint8_t Read(void*, int port) { return ChipRead(0, port); }
void Trigger(void*, const uint8_t* descriptor, const uint8_t* samples, int32_t samplesSize) {
  SampleVoiceTrigger(0, descriptor, samples, samplesSize);
}

constexpr ChipSink kProcessSink = {nullptr, Write, Read, Trigger};

}  // namespace

const ChipSink* ProcessChipSink() { return &kProcessSink; }

}  // namespace pellidor
