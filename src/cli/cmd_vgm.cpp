// vgm: the register stream of a subsong as a VGM 1.51 file (YM3812 at 3579545 Hz) with a GD3 tag.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/playback_commands.h"
#include "cli/song_file.h"
#include "engine/scan.h"
#include "opl/ym3812.h"

namespace pellidor::cli {
namespace {

constexpr int64_t kVgmRate = 44100;
constexpr size_t kHeaderSize = 0x80;

struct VgmStream {
  std::vector<uint8_t> data;
  uint8_t latch = 0;
  int32_t samplesTriggered = 0;
};

void RecordWrite(void* context, int port, uint8_t value) {
  auto* v = static_cast<VgmStream*>(context);
  if (port == 0) {
    v->latch = value;
    return;
  }
  v->data.insert(v->data.end(), {0x5A, v->latch, value});
}
uint8_t RecordRead(void*, int) { return 0; }
void RecordTrigger(void* context, const uint8_t* descriptor, const uint8_t*, int32_t) {
  if (descriptor) ++static_cast<VgmStream*>(context)->samplesTriggered;
}

void Wait(std::vector<uint8_t>& out, int64_t samples) {
  while (samples > 0) {
    if (samples == 735 || samples == 882) {
      out.push_back(samples == 735 ? 0x62 : 0x63);
      return;
    }
    if (samples <= 16) {
      out.push_back(static_cast<uint8_t>(0x70 + samples - 1));
      return;
    }
    const int64_t n = samples < 0xFFFF ? samples : 0xFFFF;
    out.insert(out.end(), {0x61, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)});
    samples -= n;
  }
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A GD3 text: the song's 8-bit characters as UTF-16LE code units; only the notes keep line breaks.
void Gd3Text(std::vector<uint8_t>& out, const char* text, bool lines) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (*p == '\r') continue;
    if (*p < 0x20 && !(lines && *p == '\n')) continue;
    out.insert(out.end(), {*p, 0});
  }
  out.insert(out.end(), {0, 0});
}

std::vector<uint8_t> Gd3(const Song& song) {
  char comments[4096];
  GetSongComments(&song, comments, sizeof comments);
  std::vector<uint8_t> texts;
  const char* fields[11] = {song.header.title, "", "", "", "PC / AdLib", "", song.header.author, "", "", "pellidor",
                            comments};
  for (int i = 0; i < 11; ++i) Gd3Text(texts, fields[i], i == 10);
  std::vector<uint8_t> tag = {'G', 'd', '3', ' ', 0, 1, 0, 0, 0, 0, 0, 0};
  Put32(tag, 8, static_cast<uint32_t>(texts.size()));
  tag.insert(tag.end(), texts.begin(), texts.end());
  return tag;
}

}  // namespace

int RunVgm(const PlaybackOptions& o) {
  Song song{};
  if (int r = LoadForCommand(o.file, &song)) return r;
  struct Release {
    Song* s;
    ~Release() { ReleaseSong(s); }
  } release{&song};
  const SongHeader h = song.header;
  if (o.subsong >= h.subsongCount) {
    std::fprintf(stderr, "pellidor: %s has %d subsong%s\n", o.file.c_str(), h.subsongCount,
                 h.subsongCount == 1 ? "" : "s");
    return ExitUsage;
  }
  if (h.tickRate == 0) {
    std::fprintf(stderr, "pellidor: %s: a tick rate of 0 plays nothing\n", o.file.c_str());
    return ExitInvalid;
  }
  SongHeader scanned;
  const bool endless =
      ScanImageTicks(song.songImage->data, song.songImage->size, o.file.c_str(), &scanned, o.subsong) >= kScanCap;
  const int64_t limitTicks = endless ? static_cast<int64_t>(kScanCap) * o.loops : 0;

  VgmStream stream;
  stream.data.resize(kHeaderSize);
  const ChipSink sink{&stream, RecordWrite, RecordRead, RecordTrigger};
  BindSong(&song, Emulator, &sink);
  StartSong(&song, o.subsong);
  // Tick k's writes come at sample ⌊(k − 1) × 44100 ÷ tickRate⌋, so the waits never drift.
  int64_t ticks = 0;
  for (int32_t ends = 0; ends < o.loops && !(limitTicks && ticks >= limitTicks);) {
    if (TickSong(&song)) ++ends;
    ++ticks;
    Wait(stream.data, ticks * kVgmRate / h.tickRate - (ticks - 1) * kVgmRate / h.tickRate);
  }
  if (endless)
    std::fprintf(stderr, "pellidor: %s: subsong %d does not report its end; stopping after %lld ticks\n",
                 o.file.c_str(), o.subsong, static_cast<long long>(ticks));
  if (stream.samplesTriggered)
    std::fprintf(stderr, "pellidor: %s: the sampled channel is not exported (VGM has no YM3812 samples)\n",
                 o.file.c_str());
  std::vector<uint8_t>& b = stream.data;
  b.push_back(0x66);
  const size_t gd3At = b.size();
  const std::vector<uint8_t> gd3 = Gd3(song);
  b.insert(b.end(), gd3.begin(), gd3.end());
  b[0] = 'V', b[1] = 'g', b[2] = 'm', b[3] = ' ';
  Put32(b, 0x04, static_cast<uint32_t>(b.size() - 0x04));
  Put32(b, 0x08, 0x151);
  Put32(b, 0x14, static_cast<uint32_t>(gd3At - 0x14));
  Put32(b, 0x18, static_cast<uint32_t>(ticks * kVgmRate / h.tickRate));
  Put32(b, 0x34, static_cast<uint32_t>(kHeaderSize - 0x34));
  Put32(b, 0x50, static_cast<uint32_t>(kYm3812Clock));

  FILE* f = std::fopen(o.output.c_str(), "wb");
  bool ok = f && std::fwrite(b.data(), 1, b.size(), f) == b.size();
  if (f) ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "pellidor: %s: cannot write the file\n", o.output.c_str());
    return ExitUnreadable;
  }
  return ExitOk;
}

}  // namespace pellidor::cli
