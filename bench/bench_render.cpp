// The render command's path: the Player and its render loop driven by the caller into an output that
// never blocks, on the busiest corpus song. The "realtime" counter is seconds of audio per second (× real time).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/player.h"
#include "engine/taps.h"
#include "sample/sample_file.h"

namespace {

using namespace pellidor;

int Open(int, int, int, int, int) { return 0; }
void Nothing() {}
int Write(char*, int) { return 0; }
int Room() { return 1 << 30; }
int Zero() { return 0; }
int PauseOutput(int) { return 0; }
void Level(int) {}
const HostOutput kOutput = {Open, Nothing, Write, Room, Zero, PauseOutput, Level, Level, Level, Zero, Zero};
const HostCalls kHost = {&kOutput, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr,  nullptr, nullptr, nullptr, nullptr};

const std::string kSong = std::string(PELLIDOR_SHARED_DIR) + "/corpus/d_e3m7.d00";

void RenderSong(benchmark::State& state) {
  InstallDefaultHooksOnce();
  const int32_t rate = static_cast<int32_t>(state.range(0));
  int64_t samples = 0;
  for (auto _ : state) {
    Player player(&kHost);
    player.callerDriven = true;
    player.settings.sampleRate = rate;
    player.settings.SetLoopCount(1);
    if (player.Play(kSong.c_str()) != PlayStarted) {
      state.SkipWithError("the corpus song is absent");
      return;
    }
    while (RunPass(&player) != PassEnded) samples += player.playback.size.blockSamples;
    player.Stop();
  }
  state.counters["realtime"] = benchmark::Counter(static_cast<double>(samples) / rate, benchmark::Counter::kIsRate);
}
// 44100 Hz goes through the resampler; 49716 Hz is the chip's own rate.
BENCHMARK(RenderSong)->Arg(44100)->Arg(49716)->Unit(benchmark::kMillisecond)->UseRealTime();

// The library's path: one playback block by block, without and with channel taps (second argument).
void RenderPlayback(benchmark::State& state) {
  InstallDefaultHooksOnce();
  const int32_t rate = static_cast<int32_t>(state.range(0));
  Song song{};
  if (LoadSongFile(kSong.c_str(), &song) != LoadOk) {
    state.SkipWithError("the corpus song is absent");
    return;
  }
  std::vector<int16_t> tapBlocks;
  PlaybackTaps taps{};
  int64_t samples = 0;
  for (auto _ : state) {
    Playback pb{};
    OpenPlayback(&pb, &song, rate, 0, 1, 0);  // a song that ends: no tick limit
    if (state.range(1)) {
      tapBlocks.assign(static_cast<size_t>(kTapChannels * pb.size.blockSamples), 0);
      for (int c = 0; c < kTapChannels; ++c) taps.channel[c] = tapBlocks.data() + c * pb.size.blockSamples;
      AttachTaps(&pb, &taps);
    }
    while (!pb.endReached) {
      RenderBlock(&pb);
      samples += pb.size.blockSamples;
    }
    ClosePlaybackResources(&pb);
  }
  ReleaseSong(&song);
  state.counters["realtime"] = benchmark::Counter(static_cast<double>(samples) / rate, benchmark::Counter::kIsRate);
}
BENCHMARK(RenderPlayback)->Args({44100, 0})->Args({44100, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
