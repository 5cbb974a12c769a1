// play: a song through the library into the audio device's ring through SDL, with keys on a terminal.
// SDL is loaded only when play runs, so the other commands do not map its fifty libraries.
#include <SDL.h>
#include <dlfcn.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "cli/commands.h"
#include "cli/output_file.h"
#include "cli/playback_commands.h"
#include "cli/song_file.h"
#include "cli/song_samples.h"
#include "engine/render_loop.h"
#include "engine/scan.h"

namespace pellidor::cli {
namespace {

struct SdlCalls {
  decltype(&SDL_Init) Init;
  decltype(&SDL_Quit) Quit;
  decltype(&SDL_GetError) GetError;
  decltype(&SDL_OpenAudioDevice) OpenAudioDevice;
  decltype(&SDL_CloseAudioDevice) CloseAudioDevice;
  decltype(&SDL_PauseAudioDevice) PauseAudioDevice;
  decltype(&SDL_LockAudioDevice) LockAudioDevice;
  decltype(&SDL_UnlockAudioDevice) UnlockAudioDevice;
  decltype(&SDL_Delay) Delay;
  decltype(&SDL_SetHint) SetHint;
};
SdlCalls gSdl;

void SilentAlsa(const char*, int, const char*, int, const char*, ...) {}

// ALSA prints its errors on standard error unless given a handler; SDL tries it when no sound server
// answers, so without a device eight lines would stand before ours. The library stays loaded: SDL
// opens the same one.
void QuietAlsa() {
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!alsa) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  if (auto set = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"))) set(SilentAlsa);
}

bool LoadSdl() {
  QuietAlsa();
  void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!library) return false;
  auto bind = [library](auto& call, const char* name) {
    call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(dlsym(library, name));
    return call != nullptr;
  };
  return bind(gSdl.Init, "SDL_Init") && bind(gSdl.Quit, "SDL_Quit") && bind(gSdl.GetError, "SDL_GetError") &&
         bind(gSdl.OpenAudioDevice, "SDL_OpenAudioDevice") && bind(gSdl.CloseAudioDevice, "SDL_CloseAudioDevice") &&
         bind(gSdl.PauseAudioDevice, "SDL_PauseAudioDevice") && bind(gSdl.LockAudioDevice, "SDL_LockAudioDevice") &&
         bind(gSdl.UnlockAudioDevice, "SDL_UnlockAudioDevice") && bind(gSdl.Delay, "SDL_Delay") &&
         bind(gSdl.SetHint, "SDL_SetHint");
}

// The device's ring: the main thread renders into it, the device's callback drains it. Only the two
// counters are shared, as atomics; everything else belongs to the main thread.
struct DeviceRing {
  std::vector<int16_t> samples;
  std::atomic<int64_t> written{0}, played{0};  // samples since the device opened
};
DeviceRing gRing;

void Pull(void*, Uint8* stream, int bytes) {
  auto* out = reinterpret_cast<int16_t*>(stream);
  const int64_t want = bytes / 2, read = gRing.played.load(std::memory_order_relaxed);
  const int64_t have = gRing.written.load(std::memory_order_acquire) - read;
  const int64_t n = have < want ? have : want;
  const int64_t size = static_cast<int64_t>(gRing.samples.size());
  for (int64_t i = 0; i < n; ++i) out[i] = gRing.samples[static_cast<size_t>((read + i) % size)];
  for (int64_t i = n; i < want; ++i) out[i] = 0;
  gRing.played.store(read + n, std::memory_order_release);
}

// Raw keys while stdin is a terminal; restored on destruction.
struct Keys {
  bool active = false;
  termios saved{};
  Keys() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0) return;
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    active = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  ~Keys() {
    if (active) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  }
  // The next key, 'L'/'R' for the arrows, or 0 after waiting up to ms.
  int Next(int ms) const {
    if (!active) {
      gSdl.Delay(static_cast<Uint32>(ms));
      return 0;
    }
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return 0;
    unsigned char c[3];
    const ssize_t n = read(STDIN_FILENO, c, sizeof c);
    if (n == 3 && c[0] == 27 && c[1] == '[') return c[2] == 'C' ? 'R' : c[2] == 'D' ? 'L' : 0;
    return n >= 1 ? c[0] : 0;
  }
};

// One subsong on the device: renders ahead of it, seeks, and knows the position it plays.
class SubsongPlayer {
 public:
  SubsongPlayer(pellidor_song* song, SDL_AudioDeviceID device, int32_t rate)
      : song_(song), device_(device), rate_(rate) {}
  // limitSamples: where a subsong that never ends is cut (0: plays to its end).
  void Start(int32_t subsong, int32_t startMs, int64_t limitSamples) {
    pellidor_select_subsong(song_, subsong);
    limit_ = limitSamples;
    rendered_ = 0;
    ended_ = false;
    Seek(startMs);
  }
  void Seek(int32_t ms) {
    gSdl.LockAudioDevice(device_);
    pellidor_seek(song_, ms < 0 ? 0 : ms);
    gRing.written.store(gRing.played.load());  // drop what was queued
    gSdl.UnlockAudioDevice(device_);
    baseMs_ = pellidor_position_ms(song_);
    basePlayed_ = gRing.played.load();
    rendered_ = static_cast<int64_t>(baseMs_) * rate_ / 1000;
    ended_ = limit_ && rendered_ >= limit_;
  }
  // Renders into the ring's free space.
  void Fill() {
    int16_t block[1024];
    while (!ended_) {
      const int64_t queued = gRing.written.load() - gRing.played.load();
      int64_t room = static_cast<int64_t>(gRing.samples.size()) - queued;
      if (limit_ && limit_ - rendered_ < room) room = limit_ - rendered_;
      if (room <= 0) break;
      const int32_t want = room < 1024 ? static_cast<int32_t>(room) : 1024;
      const int32_t n = pellidor_render(song_, block, want);
      if (n > 0) pellidor_prepare_seeks(song_, n * PELLIDOR_PREPARE_PER_FRAME);
      const int64_t at = gRing.written.load(std::memory_order_relaxed),
                    size = static_cast<int64_t>(gRing.samples.size());
      for (int32_t i = 0; i < n; ++i) gRing.samples[static_cast<size_t>((at + i) % size)] = block[i];
      gRing.written.store(at + (n > 0 ? n : 0), std::memory_order_release);
      rendered_ += n > 0 ? n : 0;
      if (n < want || (limit_ && rendered_ >= limit_)) ended_ = true;
    }
  }
  // The subsong has ended and the device has played all of it.
  bool Done() const { return ended_ && gRing.played.load() == gRing.written.load(); }
  int32_t PositionMs() const {
    return baseMs_ + static_cast<int32_t>((gRing.played.load() - basePlayed_) * 1000 / rate_);
  }

 private:
  pellidor_song* song_;
  SDL_AudioDeviceID device_;
  int32_t rate_;
  int64_t limit_ = 0, rendered_ = 0, basePlayed_ = 0;
  int32_t baseMs_ = 0;
  bool ended_ = false;
};

}  // namespace

int RunPlay(const PlaybackOptions& o) {
  const int32_t rate = ParseRate(o.rate);
  if (!rate) {
    std::fprintf(stderr, "pellidor: --rate must be a whole number from 8000 to 192000 or native, not '%s'\n",
                 o.rate.c_str());
    return ExitUsage;
  }
  OpenedSong song;
  std::string error;
  if (int r = OpenSong(o.file, rate, o.samples, &song, &error)) {
    std::fprintf(stderr, "pellidor: %s\n", error.c_str());
    return r;
  }
  pellidor_song* h = song.handle;
  pellidor_set_loop_count(h, o.loops);
  const int32_t count = pellidor_subsong_count(h), tickRate = pellidor_tick_rate(h);
  if (o.subsong >= count) {
    std::fprintf(stderr, "pellidor: %s: --subsong %d is past its %d subsong%s (0 to %d)\n", o.file.c_str(), o.subsong,
                 count, count == 1 ? "" : "s", count - 1);
    return ExitUsage;
  }
  BlockSize size;
  if (!ComputeBlockSize(rate, tickRate, &size)) {
    std::fprintf(stderr, "pellidor: %s: a tick rate of %d plays nothing\n", o.file.c_str(), tickRate);
    return ExitInvalid;
  }
  // The library's length, which for a subsong that never reports its end is the scan's cap times the
  // loops: where it stops.
  auto limitOf = [&](int32_t subsong, int64_t* lengthMs) {
    int endless = 0;
    pellidor_subsong_ticks(h, subsong, &endless);
    const int64_t frames = pellidor_subsong_length_frames(h, subsong);
    *lengthMs = (frames * 1000 + rate / 2) / rate;
    return endless ? frames : 0;
  };
  int64_t firstLength;
  limitOf(o.subsong, &firstLength);
  if (o.startMs >= firstLength) {
    std::fprintf(stderr, "pellidor: %s: --start %d is at or past the end of subsong %d (%s)\n", o.file.c_str(),
                 o.startMs, o.subsong, Duration(firstLength).c_str());
    return ExitUsage;
  }
  if (std::string w = MissingSamplesWarning(o.file, song); !w.empty())
    std::fprintf(stderr, "pellidor: %s\n", w.c_str());
  if (!LoadSdl()) {
    std::fprintf(stderr, "pellidor: no audio device: SDL2 (libSDL2-2.0.so.0) is not installed\n");
    return ExitUnreadable;
  }
  // Our own signal handlers stop play; the sound server lists us by name.
  gSdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  gSdl.SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "pellidor");
  if (gSdl.Init(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "pellidor: no audio device: %s\n", gSdl.GetError());
    return ExitUnreadable;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = rate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 1024;
  want.callback = Pull;
  gRing.samples.assign(static_cast<size_t>(rate / 4), 0);  // a quarter of a second ahead of the device
  gRing.written = gRing.played = 0;
  const SDL_AudioDeviceID device = gSdl.OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!device) {
    std::fprintf(stderr, "pellidor: no audio device: %s\n", gSdl.GetError());
    gSdl.Quit();
    return ExitUnreadable;
  }
  CatchStopSignals();
  int result = ExitOk;
  {
    Keys keys;
    const bool status = !o.quiet && isatty(STDERR_FILENO);
    SubsongPlayer player(h, device, rate);
    int32_t subsong = o.subsong;
    int64_t lengthMs;
    player.Start(subsong, o.startMs, limitOf(subsong, &lengthMs));
    gSdl.PauseAudioDevice(device, 0);
    bool paused = false;
    uint32_t audible = o.voices.Audible();
    pellidor_set_voice_mask(h, audible);
    for (;;) {
      if (int s = StopSignal()) {
        result = SignalExit(s);
        break;
      }
      player.Fill();
      int32_t next = -2;  // the subsong to go on with; -1 ends, -2 stays
      if (player.Done()) next = subsong + 1 < count ? subsong + 1 : -1;
      if (status)
        std::fprintf(stderr, "\r\033[K%s - %s  subsong %d of 0-%d  %s / %s%s%s", pellidor_author(h), pellidor_title(h),
                     subsong, count - 1, Duration(player.PositionMs()).c_str(), Duration(lengthMs).c_str(),
                     paused ? "  [paused]" : "", MutedText(audible).c_str());
      const int key = next == -2 ? keys.Next(20) : 0;
      if (key == 'q' || key == 'Q') break;
      if (key == ' ') gSdl.PauseAudioDevice(device, paused = !paused);
      if (key == 'L' || key == 'R') player.Seek(player.PositionMs() + (key == 'R' ? 5000 : -5000));
      if (key == 'n') next = subsong + 1 < count ? subsong + 1 : -1;  // next past the last subsong ends
      if (key == 'p' && subsong > 0) next = subsong - 1;
      if (ToggleVoiceKey(key, &audible)) pellidor_set_voice_mask(h, audible);
      if (next == -1) break;
      if (next >= 0) {
        subsong = next;
        player.Start(subsong, 0, limitOf(subsong, &lengthMs));
      }
    }
    gSdl.CloseAudioDevice(device);
    if (status) std::fputc('\n', stderr);
  }
  gSdl.Quit();
  return result;
}

}  // namespace pellidor::cli
