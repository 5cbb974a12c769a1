/*
 * Routes register writes and sample triggers to one of three backends through function pointers in
 * OplPort. BindOplPort fills in the pointers and has to run before any other call on the port;
 * each backend then finds its sink or io through the port passed to it. Register writes go through
 * WriteRegister, which drops them in Silent mode, and then WriteRegisterToChip, which sends
 * address before data.
 */
#include "opl/port.h"

namespace pellidor {
namespace {

void SinkAddress(const OplPort* p, uint8_t v) { p->sink->write(p->sink->context, 0, v); }
void SinkData(const OplPort* p, uint8_t v) { p->sink->write(p->sink->context, 1, v); }
// A sink may leave read and trigger null, but write is called unchecked and must be set.
uint8_t SinkStatus(const OplPort* p) { return p->sink->read ? p->sink->read(p->sink->context, 0) : 0; }
void SinkTrigger(const OplPort* p, const uint8_t* d, const uint8_t* s, int32_t n) {
  if (p->sink->trigger) p->sink->trigger(p->sink->context, d, s, n);
}

void IoAddress(const OplPort* p, uint8_t v) {
  if (p->io) p->io->out(p->io->context, 0x388, v);
}
void IoData(const OplPort* p, uint8_t v) {
  if (p->io) p->io->out(p->io->context, 0x389, v);
}
uint8_t IoStatus(const OplPort* p) { return p->io ? p->io->in(p->io->context, 0x388) : 0; }

void NoByte(const OplPort*, uint8_t) {}
uint8_t NoStatus(const OplPort*) { return 0; }
void NoTrigger(const OplPort*, const uint8_t*, const uint8_t*, int32_t) {}

}  // namespace

void BindOplPort(int32_t mode, OplPort* port, const ChipSink* sink, const IoPorts* io) {
  *port = OplPort{};
  if (mode == Emulator) {
    port->mode = Emulator;
    // Only the pointer is kept, so the sink must outlive the port; the same holds for io.
    port->sink = sink ? sink : ProcessChipSink();
    port->writeAddress = SinkAddress;
    port->writeData = SinkData;
    port->readStatus = SinkStatus;
    port->triggerSample = SinkTrigger;
  } else if (mode == HardwarePort) {
    port->mode = HardwarePort;
    port->io = io;
    port->writeAddress = IoAddress;
    port->writeData = IoData;
    port->readStatus = IoStatus;
    port->triggerSample = NoTrigger;
  } else {
    // An unknown mode number is stored as Silent, so later tests of mode see only the three enum
    // values.
    port->mode = Silent;
    port->writeAddress = NoByte;
    port->writeData = NoByte;
    port->readStatus = NoStatus;
    port->triggerSample = NoTrigger;
  }
}

void WriteRegisterToChip(const OplPort* port, int reg, int value) {
  port->writeAddress(port, static_cast<uint8_t>(reg));
  // A real chip needs time to settle after each write, and the status reads serve as the delay: 6
  // after the address, 35 after the data. Their results are discarded.
  if (port->mode == HardwarePort)
    for (int i = 0; i < 6; ++i) port->readStatus(port);
  port->writeData(port, static_cast<uint8_t>(value));
  if (port->mode == HardwarePort)
    for (int i = 0; i < 35; ++i) port->readStatus(port);
}

void SilenceChannel(const OplPort* port, int channel) {
  // Channel 9 is the sampled voice, which has no operator slots; null pointers tell the sink to
  // stop it.
  if (channel == 9) {
    if (port->mode != Silent) port->triggerSample(port, nullptr, nullptr, 0);
    return;
  }
  if (channel < 0 || channel > 8) return;
  // Channel 4, for example, has slots 9 and 12, so its first write goes to 0x2C. Clearing 0xB0 +
  // channel releases the key, 0x3F is full attenuation, and 0xFF sets the fastest envelope rates,
  // so no audible tail remains.
  const int s1 = kOperator1Slot[channel], s2 = kOperator2Slot[channel];
  const struct {
    int reg, value;
  } writes[13] = {{0x20 + s2, 0x00}, {0x20 + s1, 0x00}, {0xE0 + s2, 0x00}, {0xE0 + s1, 0x00}, {0xA0 + channel, 0x00},
                  {0xB0 + channel, 0x00}, {0xC0 + channel, 0x00}, {0x40 + s2, 0x3F}, {0x40 + s1, 0x3F},
                  {0x60 + s2, 0xFF}, {0x80 + s2, 0xFF}, {0x60 + s1, 0xFF}, {0x80 + s1, 0xFF}};
  for (const auto& w : writes) WriteRegister(port, w.reg, w.value);
}

void TriggerSample(const OplPort* port, const uint8_t* descriptor, const uint8_t* samples, int32_t samplesSize) {
  if (port->mode == Silent) return;
  port->triggerSample(port, descriptor, samples, samplesSize);
}

}  // namespace pellidor
