/*
 * Plays a song into a byte stream instead of a chip. BuildVgm reserves the header, then alternates
 * engine ticks, whose register writes the sink callbacks append as VGM commands, with waits that
 * carry the time between them. The end mark and the GD3 tag follow, and the header is filled last,
 * since its offsets and sample count are known only then.
 */
#include "cli/vgm_writer.h"

#include <cstring>
#include <string>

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
  // 0x5A is VGM's YM3812 write, followed by register and value.
  v->data.insert(v->data.end(), {0x5A, v->latch, value});
}
uint8_t RecordRead(void*, int) { return 0; }
void RecordTrigger(void* context, const uint8_t* descriptor, const uint8_t*, int32_t) {
  if (descriptor) ++static_cast<VgmStream*>(context)->samplesTriggered;
}

// Takes one byte for 735 samples (1/60 s), 882 (1/50 s) or 1 to 16, else 0x61 with a 16-bit count,
// low byte first. 70000 becomes 65535 and then 4465 (61 71 11); zero adds nothing.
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

// Little-endian, over four bytes that must already exist.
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
  // GD3 fixes the number and order of its strings, so the unused ones stay in as empty texts.
  const char* fields[11] = {song.header.title,  "", "", "",         "PC / AdLib", "",
                            song.header.author, "", "", "pellidor", comments};
  for (int i = 0; i < 11; ++i) Gd3Text(texts, fields[i], i == 10);
  // Sized whole and filled: growing a 12-byte head makes GCC 12 report a false -Warray-bounds.
  static constexpr uint8_t kHead[12] = {'G', 'd', '3', ' ', 0, 1, 0, 0, 0, 0, 0, 0};
  std::vector<uint8_t> tag(sizeof kHead + texts.size());
  std::memcpy(tag.data(), kHead, sizeof kHead);
  if (!texts.empty()) std::memcpy(tag.data() + sizeof kHead, texts.data(), texts.size());
  // The length field leaves out the 12-byte head.
  Put32(tag, 8, static_cast<uint32_t>(texts.size()));
  return tag;
}

}  // namespace

int BuildVgm(Song* song, int32_t subsong, int32_t loops, int64_t maxTicks, std::vector<uint8_t>* out,
             VgmReport* report) {
  *report = VgmReport{};
  const SongHeader h = song->header;
  if (subsong < 0 || subsong >= h.subsongCount) return VgmNoSubsong;
  // The sample positions below divide by the tick rate.
  if (h.tickRate == 0) return VgmNoTickRate;
  SongHeader scanned;
  report->endless = ScanImageTicks(song->songImage->data, song->songImage->size, song->isD01 ? "song.d01" : nullptr,
                                   &scanned, subsong) >= kScanCap;
  int64_t limitTicks = report->endless ? static_cast<int64_t>(kScanCap) * loops : 0;
  // Strictly less: a maximum equal to the cap's bound shortens nothing, so it is not reported as a
  // cut.
  if (report->endless && maxTicks > 0 && maxTicks < limitTicks) {
    limitTicks = maxTicks;
    report->cutByMaximum = true;
  }

  VgmStream stream;
  stream.data.resize(kHeaderSize);
  const ChipSink sink{&stream, RecordWrite, RecordRead, RecordTrigger};
  // Writes made while binding and starting come before the first wait, so they fall at sample 0.
  BindSong(song, Emulator, &sink);
  StartSong(song, subsong);
  // Tick k's writes come at sample ⌊(k − 1) × 44100 ÷ tickRate⌋, so the waits never drift.
  int64_t ticks = 0;
  // limitTicks is 0 for a subsong that ends; then only the count of passes stops the loop.
  for (int32_t ends = 0; ends < loops && !(limitTicks && ticks >= limitTicks);) {
    if (TickSong(song)) ++ends;
    ++ticks;
    // At 80 ticks a second a tick is 551.25 samples: the waits are 551, 551, 551 and 552, 2205 in
    // all.
    Wait(stream.data, ticks * kVgmRate / h.tickRate - (ticks - 1) * kVgmRate / h.tickRate);
  }
  report->ticks = ticks;
  report->sampledVoice = stream.samplesTriggered > 0;
  std::vector<uint8_t>& b = stream.data;
  b.push_back(0x66);
  const size_t gd3At = b.size();
  const std::vector<uint8_t> gd3 = Gd3(*song);
  b.insert(b.end(), gd3.begin(), gd3.end());
  b[0] = 'V', b[1] = 'g', b[2] = 'm', b[3] = ' ';
  // VGM offsets count from their own field, hence the subtractions here and below.
  Put32(b, 0x04, static_cast<uint32_t>(b.size() - 0x04));
  Put32(b, 0x08, 0x151);
  Put32(b, 0x14, static_cast<uint32_t>(gd3At - 0x14));
  // Equals the sum of the waits, whose inner terms cancel out.
  Put32(b, 0x18, static_cast<uint32_t>(ticks * kVgmRate / h.tickRate));
  Put32(b, 0x34, static_cast<uint32_t>(kHeaderSize - 0x34));
  Put32(b, 0x50, static_cast<uint32_t>(kYm3812Clock));
  *out = std::move(b);
  return VgmOk;
}

}  // namespace pellidor::cli
