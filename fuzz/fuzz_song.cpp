// A song through one replay variant and one port: 256 ticks of one subsong or two.
// Byte 0: the variant (low 7 bits mod 6), the port (low 7 bits / 6 mod 3: silent, emulator sink,
// I/O ports) and, in bit 7, a D01 sample image made of the song's own bytes. Byte 1: the first
// subsong (low 7 bits, up to one past the header's count) and, in bit 7, the one after it too. The
// song is the rest. The sink checks what the replay hands the sampled voice.
#include <cstdint>

#include "check.h"
#include "song/song.h"

namespace {

struct Bounds {
  const pellidor::ModuleImage* song;
  const pellidor::ModuleImage* samples;
};

Bounds gBounds;

void Write(void*, int, uint8_t) {}
uint8_t Read(void*, int) { return 0; }
void Out(void*, uint16_t port, uint8_t) { Check(port == 0x388 || port == 0x389); }
uint8_t In(void*, uint16_t port) { return port == 0x388 ? 0x06 : 0xFF; }

// A descriptor lies wholly inside the song image; the samples are the song's sample image.
void Trigger(void*, const uint8_t* descriptor, const uint8_t* samples, int32_t size) {
  if (!descriptor) return;
  const pellidor::ModuleImage* song = gBounds.song;
  Check(descriptor >= song->data && descriptor + 8 <= song->data + song->size);
  const pellidor::ModuleImage* image = gBounds.samples;
  Check(image ? samples == image->data && size == image->size : samples == nullptr && size == 0);
}

const pellidor::ChipSink kSink{nullptr, Write, Read, Trigger};
const pellidor::IoPorts kPorts{nullptr, Out, In};

constexpr int kTicks = 256;
constexpr int32_t kModes[3] = {pellidor::Silent, pellidor::Emulator, pellidor::HardwarePort};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pellidor;
  InstallDefaultHooksOnce();
  if (size < 2 || size > 70000) return 0;
  const int variant = (data[0] & 0x7F) % 6;
  const int32_t mode = kModes[(data[0] & 0x7F) / 6 % 3];
  const bool ownSamples = data[0] >= 128;
  const uint8_t choice = data[1];
  data += 2;
  size -= 2;
  const ReplayVariant& v = Variant(variant);
  if (!v.built) return 0;
  Song song{};
  if (LoadSong(CreateImageFromMemory(data, static_cast<int32_t>(size)), &song, nullptr) != LoadOk) return 0;
  song.init = v.init;
  song.startSubsong = v.startSubsong;
  song.tick = v.tick;
  song.variant = variant;
  if (variant == 5) {
    song.isD01 = 1;
    if (ownSamples) song.sampleImage = CreateImageFromMemory(data, static_cast<int32_t>(size));
  }
  gBounds = Bounds{song.songImage, song.sampleImage};
  BindSong(&song, mode, &kSink, &kPorts);
  const int first = (choice & 0x7F) % (song.header.subsongCount + 1);
  for (int s = first; s <= first + (choice >> 7); ++s) {
    StartSong(&song, s);
    for (int t = 0; t < kTicks; ++t) TickSong(&song);
  }
  ReleaseSong(&song);
  return 0;
}
