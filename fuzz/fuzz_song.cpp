// Loads arbitrary bytes as a song under every variant and plays every subsong a while,
// through a silent port and an emulator-mode port with a sink that checks nothing but bounds.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "song/song.h"

namespace {

uint8_t gLatched;
void Write(void*, int port, uint8_t value) {
  if (port == 0) gLatched = value;
}
uint8_t Read(void*, int) { return 0; }
void Trigger(void*, const uint8_t* descriptor, const uint8_t* samples, int32_t size) {
  // Touch what the voice would read first: the descriptor's eight bytes.
  if (descriptor) {
    volatile uint8_t sum = 0;
    for (int i = 0; i < 8; ++i) sum = sum + descriptor[i];
  }
  if (samples && size > 0) {
    volatile uint8_t last = samples[size - 1];
    (void)last;
  }
}
const pellidor::ChipSink kSink{nullptr, Write, Read, Trigger};

constexpr int kTicks = 2000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pellidor;
  InstallDefaultHooksOnce();
  if (size > 70000) return 0;
  for (int variant = 0; variant < kVariantCount; ++variant) {
    const ReplayVariant& v = Variant(variant);
    if (!v.built) continue;
    Song song{};
    if (LoadSong(CreateImageFromMemory(data, static_cast<int32_t>(size)), &song, nullptr) != LoadOk) return 0;
    song.init = v.init;
    song.startSubsong = v.startSubsong;
    song.tick = v.tick;
    song.variant = variant;
    // Half the runs with a sample image made of the song's own bytes.
    if (variant == 5 && size > 0 && (data[0] & 1)) song.sampleImage = CreateImageFromMemory(data, static_cast<int32_t>(size));
    for (int mode : {static_cast<int>(Silent), static_cast<int>(Emulator)}) {
      BindSong(&song, mode, &kSink);
      int subsongs = song.header.subsongCount + 1;  // one past the count too
      if (subsongs > 4) subsongs = 4;
      for (int s = 0; s < subsongs; ++s) {
        StartSong(&song, s);
        for (int t = 0; t < kTicks; ++t) TickSong(&song);
      }
    }
    ReleaseSong(&song);
  }
  return 0;
}
