// play: the Player on its playback thread, feeding the audio device through SDL, with keys on a terminal.
// SDL is loaded only when play runs, so the other commands do not map its fifty libraries.
#include <SDL.h>
#include <dlfcn.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "cli/commands.h"
#include "cli/playback_commands.h"
#include "cli/song_file.h"
#include "engine/player.h"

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
};
SdlCalls gSdl;

bool LoadSdl() {
  void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!library) return false;
  auto bind = [library](auto& call, const char* name) {
    call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(dlsym(library, name));
    return call != nullptr;
  };
  return bind(gSdl.Init, "SDL_Init") && bind(gSdl.Quit, "SDL_Quit") && bind(gSdl.GetError, "SDL_GetError") &&
         bind(gSdl.OpenAudioDevice, "SDL_OpenAudioDevice") && bind(gSdl.CloseAudioDevice, "SDL_CloseAudioDevice") &&
         bind(gSdl.PauseAudioDevice, "SDL_PauseAudioDevice") && bind(gSdl.LockAudioDevice, "SDL_LockAudioDevice") &&
         bind(gSdl.UnlockAudioDevice, "SDL_UnlockAudioDevice") && bind(gSdl.Delay, "SDL_Delay");
}

// The host's output: a ring of samples that the device's callback drains.
struct DeviceOutput {
  SDL_AudioDeviceID device = 0;
  int32_t rate = 44100;
  std::vector<int16_t> ring;
  std::atomic<int64_t> written{0}, played{0};  // samples since the device opened
  int64_t baseSamples = 0;                     // played at the last Flush
  int baseMs = 0;
  bool paused = false;
};
DeviceOutput gDevice;
std::atomic<bool> gEnded{false};
volatile std::sig_atomic_t gInterrupted = 0;

void Pull(void*, Uint8* stream, int bytes) {
  auto* out = reinterpret_cast<int16_t*>(stream);
  const int64_t want = bytes / 2, read = gDevice.played.load(std::memory_order_relaxed);
  const int64_t have = gDevice.written.load(std::memory_order_acquire) - read;
  const int64_t n = have < want ? have : want;
  const int64_t size = static_cast<int64_t>(gDevice.ring.size());
  for (int64_t i = 0; i < n; ++i) out[i] = gDevice.ring[static_cast<size_t>((read + i) % size)];
  for (int64_t i = n; i < want; ++i) out[i] = 0;
  gDevice.played.store(read + n, std::memory_order_release);
}

int Open(int rate, int, int, int, int) {
  SDL_AudioSpec want{}, have{};
  want.freq = rate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 1024;
  want.callback = Pull;
  gDevice.device = gSdl.OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!gDevice.device) return -1;
  gDevice.rate = rate;
  gDevice.ring.assign(static_cast<size_t>(rate / 2), 0);  // half a second ahead of the device
  gDevice.written = gDevice.played = 0;
  gDevice.baseSamples = gDevice.baseMs = 0;
  gDevice.paused = false;
  gSdl.PauseAudioDevice(gDevice.device, 0);
  return 500;
}
void Close() {
  if (gDevice.device) gSdl.CloseAudioDevice(gDevice.device);
  gDevice.device = 0;
}
int Write(char* buffer, int length) {
  const auto* s = reinterpret_cast<const int16_t*>(buffer);
  const int64_t at = gDevice.written.load(std::memory_order_relaxed), size = static_cast<int64_t>(gDevice.ring.size());
  for (int i = 0; i < length / 2; ++i) gDevice.ring[static_cast<size_t>((at + i) % size)] = s[i];
  gDevice.written.store(at + length / 2, std::memory_order_release);
  return 0;
}
int CanWrite() {
  const int64_t queued = gDevice.written.load() - gDevice.played.load();
  return static_cast<int>((static_cast<int64_t>(gDevice.ring.size()) - queued) * 2);
}
int IsPlaying() { return gDevice.written.load() != gDevice.played.load(); }
int Pause(int pause) {
  const int previous = gDevice.paused;
  gDevice.paused = pause != 0;
  gSdl.PauseAudioDevice(gDevice.device, pause);
  return previous;
}
void SetLevel(int) {}
void Flush(int ms) {
  gSdl.LockAudioDevice(gDevice.device);
  gDevice.written.store(gDevice.played.load());
  gDevice.baseSamples = gDevice.played.load();
  gDevice.baseMs = ms;
  gSdl.UnlockAudioDevice(gDevice.device);
}
int Time(int64_t samples) { return gDevice.baseMs + static_cast<int>((samples - gDevice.baseSamples) * 1000 / gDevice.rate); }
int OutputTime() { return Time(gDevice.played.load()); }
int WrittenTime() { return Time(gDevice.written.load()); }
void Ended(void*) { gEnded = true; }

const HostOutput kOutput = {Open, Close, Write, CanWrite, IsPlaying, Pause, SetLevel, SetLevel, Flush, OutputTime,
                            WrittenTime};
const HostCalls kHost = {&kOutput, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr,  nullptr, nullptr, nullptr, Ended};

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

std::string Clock(int ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d", ms / 60000, ms / 1000 % 60);
  return text;
}

}  // namespace

int RunPlay(const PlaybackOptions& o) {
  int32_t rate;
  SongHeader header;
  if (int r = CheckPlaybackOptions(o, &rate, &header)) return r;
  if (!LoadSdl()) {
    std::fprintf(stderr, "pellidor: no audio device: SDL2 (libSDL2-2.0.so.0) is not installed\n");
    return ExitUnreadable;
  }
  if (gSdl.Init(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "pellidor: no audio device: %s\n", gSdl.GetError());
    return ExitUnreadable;
  }
  std::signal(SIGINT, [](int) { gInterrupted = 1; });
  Player player(&kHost);
  player.settings.sampleRate = rate;
  player.settings.SetLoopCount(o.loops);
  int32_t subsong = o.subsong;
  int result = ExitOk;
  bool first = true;
  {
    Keys keys;
    const bool status = !o.quiet && isatty(STDERR_FILENO);
    for (bool quit = false; !quit;) {
      player.currentSubsong = subsong;
      player.keepSubsong = true;
      gEnded = false;
      if (player.Play(AbsolutePath(o.file).c_str()) != PlayStarted) {
        std::fprintf(stderr, "pellidor: cannot open the audio device: %s\n", gSdl.GetError());
        result = ExitUnreadable;
        break;
      }
      if (first && o.startMs > 0) player.SetSeekTarget(o.startMs);
      first = false;
      int32_t next = -1;  // the subsong to go on with, or -1 to stop
      for (;;) {
        if (gInterrupted) {
          quit = true;
          break;
        }
        if (gEnded) {
          next = subsong + 1 < header.subsongCount ? subsong + 1 : -1;
          break;
        }
        if (status)
          std::fprintf(stderr, "\r\033[K%s - %s  subsong %d/%d  %s / %s%s", header.author, header.title, subsong + 1,
                       header.subsongCount, Clock(player.GetOutputTime()).c_str(),
                       Clock(player.GetLength()).c_str(), player.IsPaused() ? "  [paused]" : "");
        const int key = keys.Next(100);
        if (key == 'q' || key == 'Q') {
          quit = true;
          break;
        }
        if (key == ' ') player.SetPaused(!player.IsPaused());
        if (key == 'L' || key == 'R') {
          const int target = player.GetOutputTime() + (key == 'R' ? 5000 : -5000);
          player.SetSeekTarget(target < 0 ? 0 : target);
        }
        if (key == 'n') {  // next past the last subsong ends
          next = subsong + 1 < header.subsongCount ? subsong + 1 : -1;
          break;
        }
        if (key == 'p' && subsong > 0) {
          next = subsong - 1;
          break;
        }
      }
      player.Stop();
      if (next < 0) break;
      subsong = next;
    }
    if (status) std::fputc('\n', stderr);
  }
  gSdl.Quit();
  return result;
}

}  // namespace pellidor::cli
