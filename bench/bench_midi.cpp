// MIDI export of a whole corpus song (two passes of d_e3m7, 152 s each), side by side with the VGM
// export, its peer: both run the replay alone, so the difference is what each writer does per write.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/midi.h"
#include "engine/vgm.h"
#include "song/song.h"

namespace {

using namespace pellidor;

const std::string kSong = std::string(PELLIDOR_SHARED_DIR) + "/corpus/d_e3m7.d00";

void Export(benchmark::State& state, bool midi) {
  InstallDefaultHooksOnce();
  Song song{};
  if (LoadSongImage(kSong.c_str(), &song) != LoadOk) {
    state.SkipWithError("the corpus song is absent");
    return;
  }
  int64_t bytes = 0;
  for (auto _ : state) {
    const int64_t size = midi ? WriteMidi(song.songImage, false, 0, 2, 0, MidiTexts{}, nullptr, 0)
                              : WriteVgmTicks(song.songImage, false, 0, 2, 0, nullptr, 0, nullptr, nullptr);
    benchmark::DoNotOptimize(size);
    bytes += size;
  }
  state.SetBytesProcessed(bytes);
  ReleaseSong(&song);
}

void BM_MidiExport(benchmark::State& state) { Export(state, true); }
void BM_VgmExport(benchmark::State& state) { Export(state, false); }

BENCHMARK(BM_MidiExport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VgmExport)->Unit(benchmark::kMillisecond);

}  // namespace
