// Where register writes and sample triggers go: an emulated chip, the AdLib I/O ports, or nowhere.
#pragma once
#include <cstdint>

namespace pellidor {

enum OplMode : int32_t { Emulator = 0, HardwarePort = 1, Silent = 2 };

// The emulator a port writes to in Emulator mode: bound at run time, so several songs can play at once.
struct ChipSink {
  void* context;
  void (*write)(void* context, int port, uint8_t value);
  uint8_t (*read)(void* context, int port);
  // Sampled voice: a descriptor inside the song image and the sample file's bytes; both null = stop.
  void (*trigger)(void* context, const uint8_t* descriptor, const uint8_t* samples, int32_t samplesSize);
};

// The I/O byte operations behind HardwarePort mode (0x388 address/status, 0x389 data).
struct IoPorts {
  void* context;
  void (*out)(void* context, uint16_t port, uint8_t value);
  uint8_t (*in)(void* context, uint16_t port);
};

struct OplPort {
  OplMode mode;
  void (*writeAddress)(const OplPort* port, uint8_t value);
  void (*writeData)(const OplPort* port, uint8_t value);
  uint8_t (*readStatus)(const OplPort* port);
  void (*triggerSample)(const OplPort* port, const uint8_t* descriptor, const uint8_t* samples, int32_t samplesSize);
  const ChipSink* sink;  // Emulator mode
  const IoPorts* io;     // HardwarePort mode
};

// Emulator mode writes to sink (or the process-wide chip 0 and voice 0 when sink is null);
// HardwarePort uses io (or does nothing without it); any other mode is Silent.
void BindOplPort(int32_t mode, OplPort* port, const ChipSink* sink = nullptr, const IoPorts* io = nullptr);
void WriteRegisterToChip(const OplPort* port, int reg, int value);
inline void WriteRegister(const OplPort* port, int reg, int value) {
  if (port->mode != Silent) WriteRegisterToChip(port, reg, value);
}
void SilenceChannel(const OplPort* port, int channel);
void TriggerSample(const OplPort* port, const uint8_t* descriptor, const uint8_t* samples, int32_t samplesSize);

// The process-wide sink: chip 0 of ChipCreate and sampled voice 0.
const ChipSink* ProcessChipSink();

// Operator slots of channels 0-8.
inline constexpr uint8_t kOperator1Slot[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
inline constexpr uint8_t kOperator2Slot[9] = {3, 4, 5, 11, 12, 13, 19, 20, 21};

}  // namespace pellidor
