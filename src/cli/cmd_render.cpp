// render: a song through the Player and its render loop, driven here, into a 16-bit mono WAV file.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cli/commands.h"
#include "cli/playback_commands.h"
#include "cli/song_file.h"
#include "engine/player.h"
#include "engine/scan.h"
#include "opl/ym3812.h"

namespace pellidor::cli {
namespace {

// The output the loop writes to: it never blocks, and keeps the last block for the caller.
struct RenderOutput {
  std::vector<int16_t> block;
  int64_t written = 0;  // samples taken so far
  int32_t rate = 44100;
};
RenderOutput gOutput;

int Open(int rate, int, int, int, int) {
  gOutput.rate = rate;
  return 0;
}
void Close() {}
int Write(char* buffer, int length) {
  const auto* s = reinterpret_cast<const int16_t*>(buffer);
  gOutput.block.assign(s, s + length / 2);
  gOutput.written += length / 2;
  return 0;
}
int CanWrite() { return 1 << 30; }
int IsPlaying() { return 0; }
int Pause(int) { return 0; }
void SetLevel(int) {}
void Flush(int) {}
int OutputTime() { return static_cast<int>(gOutput.written * 1000 / gOutput.rate); }

const HostOutput kOutput = {Open, Close, Write, CanWrite, IsPlaying, Pause, SetLevel, SetLevel, Flush, OutputTime,
                            OutputTime};
const HostCalls kHost = {&kOutput, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr,  nullptr, nullptr, nullptr, nullptr};

void PutLe(uint8_t* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A 16-bit mono WAV file (or stdout) with an optional fade over the last samples of each song: those
// stay in a delay line until the song has ended.
class WavWriter {
 public:
  bool Open(const std::string& path, int32_t rate, int32_t fadeSamples) {
    file_ = path == "-" ? stdout : std::fopen(path.c_str(), "wb");
    if (!file_) return false;
    rate_ = rate;
    ring_.assign(static_cast<size_t>(fadeSamples), 0);
    Header(0xFFFFFFFFu);  // sizes unknown until the end; patched when the file can seek
    return true;
  }
  void Put(const int16_t* s, size_t n) {
    if (ring_.empty()) return Emit(s, n);
    for (size_t i = 0; i < n; ++i) {
      if (count_ == ring_.size()) {
        Emit(&ring_[head_], 1);
        ring_[head_] = s[i];
        head_ = (head_ + 1) % ring_.size();
      } else {
        ring_[(head_ + count_++) % ring_.size()] = s[i];
      }
    }
  }
  // Fades what the delay line holds down to silence and writes it.
  void EndSong() {
    const size_t n = count_;
    for (size_t i = 0; i < n; ++i) {
      int16_t& s = ring_[(head_ + i) % ring_.size()];
      s = static_cast<int16_t>(static_cast<int64_t>(s) * static_cast<int64_t>(n - i) / static_cast<int64_t>(n));
      Emit(&s, 1);
    }
    head_ = count_ = 0;
  }
  // False when a write failed.
  bool Close() {
    if (!file_) return false;
    if (dataBytes_ <= 0xFFFFFFFFu - 36 && std::fseek(file_, 0, SEEK_SET) == 0) Header(static_cast<uint32_t>(dataBytes_));
    const bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
    if (file_ != stdout) std::fclose(file_);
    file_ = nullptr;
    return ok;
  }

 private:
  void Header(uint32_t dataBytes) {
    uint8_t h[44];
    std::memcpy(h, "RIFF", 4);
    PutLe(h + 4, dataBytes == 0xFFFFFFFFu ? dataBytes : 36 + dataBytes, 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutLe(h + 16, 16, 4);
    PutLe(h + 20, 1, 2);  // PCM
    PutLe(h + 22, 1, 2);  // mono
    PutLe(h + 24, static_cast<uint32_t>(rate_), 4);
    PutLe(h + 28, static_cast<uint32_t>(rate_) * 2, 4);
    PutLe(h + 32, 2, 2);
    PutLe(h + 34, 16, 2);
    std::memcpy(h + 36, "data", 4);
    PutLe(h + 40, dataBytes, 4);
    std::fwrite(h, 1, sizeof h, file_);
  }
  void Emit(const int16_t* s, size_t n) {
    uint8_t bytes[2048];
    while (n) {
      const size_t k = n < sizeof bytes / 2 ? n : sizeof bytes / 2;
      for (size_t i = 0; i < k; ++i) PutLe(bytes + 2 * i, static_cast<uint16_t>(s[i]), 2);
      std::fwrite(bytes, 2, k, file_);
      dataBytes_ += 2 * k;
      s += k;
      n -= k;
    }
  }
  FILE* file_ = nullptr;
  int32_t rate_ = 0;
  uint64_t dataBytes_ = 0;
  std::vector<int16_t> ring_;
  size_t head_ = 0, count_ = 0;
};

std::string DefaultOutput(const std::string& file) {
  std::string base = file.substr(file.find_last_of('/') + 1);
  const size_t dot = base.find_last_of('.');
  return (dot == std::string::npos || dot == 0 ? base : base.substr(0, dot)) + ".wav";
}

std::string Clock(int64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d", static_cast<int>(ms / 60000), static_cast<int>(ms / 1000 % 60));
  return text;
}

struct Progress {
  bool shown;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now(), next = start;
  void Show(int32_t subsong, int32_t count, int32_t positionMs, int32_t lengthMs, int64_t renderedMs, bool last) {
    const auto now = std::chrono::steady_clock::now();
    if (!shown || (!last && now < next)) return;
    next = now + std::chrono::milliseconds(250);
    const double wall = std::chrono::duration<double>(now - start).count();
    const int percent = lengthMs > 0 ? (positionMs >= lengthMs ? 100 : static_cast<int>(100LL * positionMs / lengthMs))
                                     : 100;
    std::fprintf(stderr, "\rsubsong %d/%d  %3d%%  %s / %s  %.0fx real time ", subsong + 1, count, last ? 100 : percent,
                 Clock(positionMs).c_str(), Clock(lengthMs).c_str(), wall > 0 ? renderedMs / 1000.0 / wall : 0.0);
    if (last) std::fputc('\n', stderr);
  }
};

// Renders one subsong into the writer; an exit code.
int RenderSubsong(const PlaybackOptions& o, int32_t rate, int32_t subsong, int32_t shown, int32_t count,
                  WavWriter& wav, Progress& progress) {
  SongHeader header;
  const int32_t scanned = ScanSongTicks(o.file.c_str(), &header, subsong);
  // A song that never reports its end stops at the scan's cap times the loop count.
  const int64_t limitTicks = scanned >= kScanCap ? static_cast<int64_t>(kScanCap) * o.loops : 0;
  if (limitTicks && header.tickRate)
    std::fprintf(stderr, "pellidor: %s: subsong %d does not report its end; stopping after %s\n", o.file.c_str(),
                 subsong, Clock(limitTicks * 1000 / header.tickRate).c_str());

  Player player(&kHost);
  player.callerDriven = true;
  player.settings.sampleRate = rate;
  player.settings.SetLoopCount(o.loops);
  player.currentSubsong = subsong;
  player.keepSubsong = true;
  gOutput = RenderOutput{};
  if (int r = player.Play(AbsolutePath(o.file).c_str())) {
    std::fprintf(stderr, "pellidor: %s: cannot play (%d)\n", o.file.c_str(), r);
    return r == PlayUnreadable ? ExitUnreadable : ExitInvalid;
  }
  if (o.startMs > 0) player.SetSeekTarget(o.startMs);
  const Playback& pb = player.playback;
  for (;;) {
    if (RunPass(&player) == PassEnded) break;
    if (gOutput.block.empty()) continue;
    size_t n = gOutput.block.size();
    const int64_t over = limitTicks ? pb.ticks - limitTicks : 0;
    if (over > 0) n -= static_cast<size_t>(over) * static_cast<size_t>(pb.size.samplesPerTick);
    wav.Put(gOutput.block.data(), n);
    gOutput.block.clear();
    progress.Show(shown, count, PlaybackPositionMs(&pb), player.GetLength(), gOutput.written * 1000 / rate, false);
    if (limitTicks && pb.ticks >= limitTicks) break;
  }
  wav.EndSong();
  progress.Show(shown, count, PlaybackPositionMs(&pb), player.GetLength(), gOutput.written * 1000 / rate, true);
  player.Stop();
  return ExitOk;
}

}  // namespace

int32_t ParseRate(const std::string& text) {
  if (text == "native") return kYm3812NativeRate;
  char* end = nullptr;
  const long rate = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || rate < kYm3812MinRate || rate > kYm3812MaxRate) return 0;
  return static_cast<int32_t>(rate);
}

int CheckPlaybackOptions(const PlaybackOptions& o, int32_t* rate, SongHeader* header) {
  *rate = ParseRate(o.rate);
  if (!*rate) {
    std::fprintf(stderr, "pellidor: --rate must be 8000 to 192000 Hz or native\n");
    return ExitUsage;
  }
  Song song{};
  if (int r = LoadForCommand(o.file, &song)) return r;
  *header = song.header;
  const int32_t count = header->subsongCount;
  ReleaseSong(&song);
  if (!o.all && o.subsong >= count) {
    std::fprintf(stderr, "pellidor: %s has %d subsong%s\n", o.file.c_str(), count, count == 1 ? "" : "s");
    return ExitUsage;
  }
  return ExitOk;
}

int RunRender(const PlaybackOptions& o) {
  int32_t rate;
  SongHeader header;
  if (int r = CheckPlaybackOptions(o, &rate, &header)) return r;
  const int32_t count = header.subsongCount;
  const std::string path = o.output.empty() ? DefaultOutput(o.file) : o.output;
  WavWriter wav;
  if (!wav.Open(path, rate, static_cast<int32_t>(o.fadeSeconds * rate))) {
    std::fprintf(stderr, "pellidor: %s: cannot write the file\n", path.c_str());
    return ExitUnreadable;
  }
  Progress progress{!o.quiet && isatty(STDERR_FILENO)};
  const int32_t first = o.all ? 0 : o.subsong, last = o.all ? count - 1 : o.subsong;
  int result = ExitOk;
  for (int32_t k = first; k <= last && result == ExitOk; ++k)
    result = RenderSubsong(o, rate, k, k - first, last - first + 1, wav, progress);
  if (!wav.Close() && result == ExitOk) {
    std::fprintf(stderr, "pellidor: %s: cannot write the file\n", path.c_str());
    return ExitUnreadable;
  }
  return result;
}

}  // namespace pellidor::cli
