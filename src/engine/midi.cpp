/*
 * Converts a subsong to a MIDI file by playing it into a chip sink that records. WriteMidi sets
 * the recorder's time and runs one tick; the engine's register writes arrive in RecordWrite and
 * become notes, bends and drum hits through Write, while sample triggers arrive in RecordTrigger.
 * Events collect in one byte buffer per track and are joined into a file at the end. Times on a
 * track must never go back, because each event stores its distance from the one before.
 */
#include "engine/midi.h"

#include <bit>
#include <cstring>
#include <new>
#include <utility>

#include "opl/ym3812.h"
#include "song/song.h"

namespace pellidor {
namespace {

constexpr int kFmTracks = 9;
// FM channel c uses track 1 + c and MIDI channel c; MIDI channel 9, counted from 0, is General
// MIDI's percussion channel.
constexpr int kDrumTrack = 10, kSampleTrack = 11, kTracks = 12;  // track 0: tempo and texts
constexpr uint8_t kDrumChannel = 9, kSampleChannel = 10;
constexpr int kBendRange = 24;    // semitones each way, set by RPN 0 on every FM channel
constexpr int kFirstSampleKey = 60;
constexpr uint8_t kSampleVelocity = 100;

// 127 x 10^(-0.75 TL / 40): the carrier's attenuation on the General MIDI velocity curve.
constexpr uint8_t kVelocity[64] = {127, 122, 116, 112, 107, 102, 98, 94, 90, 86, 82, 79, 76, 72, 69, 66,
                                   64,  61,  58,  56,  54,  51,  49, 47, 45, 43, 41, 40, 38, 36, 35, 33,
                                   32,  31,  29,  28,  27,  26,  25, 24, 23, 22, 21, 20, 19, 18, 17, 17,
                                   16,  15,  15,  14,  13,  13,  12, 12, 11, 11, 10, 10, 10, 9,  9,  8};

// Rhythm instruments by register 0xBD bit (0 hi-hat .. 4 bass drum): General MIDI drum keys and the
// carrier slot whose level gives the velocity (register offset).
constexpr uint8_t kDrumKey[5] = {42, 49, 45, 38, 36};
constexpr uint8_t kDrumSlot[5] = {0x11, 0x15, 0x12, 0x14, 0x13};

// Operator register offsets of channels 0-8.
constexpr uint8_t kModulator[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};

// A growing byte buffer through the memory hooks.
struct Bytes {
  // Owned, but there is no destructor: WriteMidi frees it through MemFree.
  uint8_t* data = nullptr;
  int32_t size = 0, capacity = 0;
  // Sticky: once set, the buffer cannot grow again, so WriteMidi need check it only once, after
  // the last event.
  bool failed = false;
  void Put(uint8_t b) {
    if (size == capacity && !Grow()) return;
    data[size++] = b;
  }
  bool Grow() {
    // Capacity doubles from 1024 to at most 2^29, which keeps the doubling inside int32_t.
    if (failed || capacity > (1 << 28)) return !(failed = true);
    const int32_t more = capacity ? capacity * 2 : 1024;
    auto* bigger = static_cast<uint8_t*>(MemAllocate(more));
    if (!bigger) return !(failed = true);
    if (data) {
      MemCopy(bigger, data, size);
      MemFree(data);
    }
    data = bigger;
    capacity = more;
    return true;
  }
};

struct Track {
  Bytes bytes;
  int64_t last = 0;  // time of the last event
  bool used = false; // a note was played

  // n counts the bytes of the event with its status byte: 2 for a program change, 3 for notes,
  // controllers and bends.
  void Event(int64_t at, uint8_t a, uint8_t b, uint8_t c, int n) {
    Delta(at);
    bytes.Put(a);
    if (n > 1) bytes.Put(b);
    if (n > 2) bytes.Put(c);
  }
  void Meta(int64_t at, uint8_t type, const uint8_t* text, int32_t length) {
    Delta(at);
    bytes.Put(0xFF);
    bytes.Put(type);
    Var(static_cast<uint32_t>(length));
    for (int32_t i = 0; i < length; ++i) bytes.Put(text[i]);
  }
  void Text(int64_t at, uint8_t type, const char* text) {
    if (text && *text) Meta(at, type, reinterpret_cast<const uint8_t*>(text), static_cast<int32_t>(std::strlen(text)));
  }
  void Delta(int64_t at) {
    // at must not be before last: the difference is cast to unsigned, and a negative one would
    // become a huge delay.
    Var(static_cast<uint32_t>(at - last));
    last = at;
  }
  // MIDI's variable-length number: groups of 7 bits, high group first, the top bit set on all but
  // the last. 200 splits into 0x48 and 1 and is written 81 48 (hex). Five groups hold any 32-bit
  // value.
  void Var(uint32_t v) {
    uint8_t out[5];
    int n = 0;
    do out[n++] = static_cast<uint8_t>(v & 0x7F);
    while ((v >>= 7) != 0);
    while (n-- > 0) bytes.Put(static_cast<uint8_t>(out[n] | (n ? 0x80 : 0)));
  }
};

struct Voice {
  bool on = false;
  uint8_t key = 0;
  // 8192 is the wheel's centre, where a MIDI channel starts, so a first note exactly on its key
  // needs no bend event.
  int32_t bend = 8192;
  // No program yet: -1 differs from every result of Program, so the first note always sends a
  // program change.
  int32_t program = -1;
};

struct Recorder {
  uint8_t regs[256] = {};
  uint8_t latch = 0;
  int64_t now = 0;
  Track track[kTracks];
  Voice fm[kFmTracks];
  uint8_t drums = 0;  // rhythm instruments sounding (register 0xBD bits 0-4)
  const uint8_t* image = nullptr;
  int32_t tickRate = 0;
  // The sampled voice: its note, when it ends by itself, and the samples by first trigger.
  bool sampleOn = false;
  uint8_t sampleKey = 0;
  int64_t sampleEnd = 0;
  // Descriptor offsets in order of first trigger; the index plus kFirstSampleKey is the key, so
  // there is one slot for each key from 60 to 127.
  int32_t sampleOffsets[128 - kFirstSampleKey] = {};
  int32_t samplesSeen = 0;
};

bool Rhythm(const Recorder& r) { return (r.regs[0xBD] & 0x20) != 0; }

// The F-number's low 8 bits are in 0xA0 + c, its top 2 in 0xB0 + c next to the block and the
// key-on bit. 0x44 and 0x32 give F-number 0x244 = 580, block 4, key on.
int32_t Fnum(const Recorder& r, int c) { return r.regs[0xA0 + c] | (r.regs[0xB0 + c] & 3) << 8; }
int32_t Block(const Recorder& r, int c) { return (r.regs[0xB0 + c] >> 2) & 7; }

// The General MIDI program of the instrument now in channel c's registers (docs/midi.md).
int32_t Program(const Recorder& r, int c) {
  const uint8_t m = kModulator[c], car = static_cast<uint8_t>(m + 3);
  const bool sustaining = (r.regs[0x20 + car] & 0x20) != 0;
  const bool additive = (r.regs[0xC0 + c] & 1) != 0;
  const int attack = r.regs[0x60 + car] >> 4, decay = r.regs[0x60 + car] & 15;
  const int modLevel = r.regs[0x40 + m] & 0x3F, feedback = (r.regs[0xC0 + c] >> 1) & 7;
  const int modMultiple = r.regs[0x20 + m] & 15;
  // The order of the tests matters: a slow attack settles the choice before the envelope or the
  // connection is looked at. Attack rates count upwards in speed, so below 8 is the slow half.
  if (attack < 8) return additive ? 89 : 48;  // Pad 2 (warm), String Ensemble 1
  if (!sustaining) {
    if (additive) return 4;                    // Electric Piano 1
    if (modMultiple >= 5) return 14;           // Tubular Bells
    if (decay >= 10) return 12;                // Marimba
    return 0;                                  // Acoustic Grand Piano
  }
  if (additive) return 16;                     // Drawbar Organ
  // Levels are attenuations, so 40 and above is a weak modulator and a plain tone. This comes
  // before the feedback test: level 45 with feedback 7 is still a flute.
  if (modLevel >= 40) return 73;               // Flute
  if (feedback >= 6 || modLevel <= 15) return 81;  // Lead 2 (sawtooth)
  return 80;                                   // Lead 1 (square)
}

// Sets the wheel so that the voice's key sounds at pitch, which is in 1/2^24 semitones; v.key must
// already be the sounding note's key.
void Bend(Recorder& r, int c, int64_t pitch) {
  Voice& v = r.fm[c];
  const int64_t offset = pitch - (static_cast<int64_t>(v.key) << 24);
  const int64_t span = int64_t{kBendRange} << 24;
  // Half the span, with the offset's sign, rounds to nearest. One semitone up is 8192 / 24 =
  // 341.3, so the wheel goes to 8533; a full 24 up gives 16384 and is clamped to 16383 below.
  int64_t bend = 8192 + (offset * 8192 + (offset < 0 ? -span / 2 : span / 2)) / span;
  bend = bend < 0 ? 0 : bend > 16383 ? 16383 : bend;
  if (bend == v.bend) return;
  v.bend = static_cast<int32_t>(bend);
  r.track[1 + c].Event(r.now, static_cast<uint8_t>(0xE0 | c), static_cast<uint8_t>(bend & 0x7F),
                       static_cast<uint8_t>(bend >> 7), 3);
}

// The program change and the bend go out before the note-on at the same time, so the note starts
// with the right instrument and pitch. Both, and the velocity, are taken from the registers as
// they stand at key-on; later instrument or level writes show from the next note.
void NoteOn(Recorder& r, int c) {
  Voice& v = r.fm[c];
  Track& t = r.track[1 + c];
  const int32_t program = Program(r, c);
  if (program != v.program) {
    v.program = program;
    t.Event(r.now, static_cast<uint8_t>(0xC0 | c), static_cast<uint8_t>(program), 0, 2);
  }
  const int64_t pitch = MidiPitch(Fnum(r, c), Block(r, c));
  // Half a semitone is added before the shift, which picks the nearest key; the bend then carries
  // the rest, at most about 171 wheel steps unless the key was clamped.
  int64_t key = (pitch + (int64_t{1} << 23)) >> 24;
  key = key < 0 ? 0 : key > 127 ? 127 : key;
  v.key = static_cast<uint8_t>(key);
  Bend(r, c, pitch);
  // The carrier's 6-bit level without the key-scaling bits above it; level 16 gives velocity 64.
  const uint8_t level = r.regs[0x40 + kModulator[c] + 3] & 0x3F;
  t.Event(r.now, static_cast<uint8_t>(0x90 | c), v.key, kVelocity[level], 3);
  v.on = true;
  t.used = true;
}

void NoteOff(Recorder& r, int c) {
  Voice& v = r.fm[c];
  if (!v.on) return;
  r.track[1 + c].Event(r.now, static_cast<uint8_t>(0x80 | c), v.key, 0x40, 3);
  v.on = false;
}

// Sends events just for the bits that changed: from 0x10 to 0x11 the hi-hat starts and the bass
// drum rings on. A drum is struck again only after its bit has been cleared.
void Drums(Recorder& r, uint8_t sounding) {
  Track& t = r.track[kDrumTrack];
  for (int d = 0; d < 5; ++d) {
    const bool was = (r.drums >> d) & 1, is = (sounding >> d) & 1;
    if (was && !is) t.Event(r.now, 0x80 | kDrumChannel, kDrumKey[d], 0x40, 3);
    if (!was && is) {
      t.Event(r.now, 0x90 | kDrumChannel, kDrumKey[d], kVelocity[r.regs[0x40 + kDrumSlot[d]] & 0x3F], 3);
      t.used = true;
    }
  }
  r.drums = sounding;
}

void Write(Recorder& r, uint8_t reg, uint8_t value) {
  const uint8_t old = r.regs[reg];
  r.regs[reg] = value;
  if (reg == 0xBD) {
    // Entering rhythm mode must end notes held on these channels: their frequency writes are
    // ignored from here on, so a key-off would never arrive.
    if ((value & 0x20) && !(old & 0x20))
      for (int c = 6; c < 9; ++c) NoteOff(r, c);
    // With the rhythm bit clear the drum bits count as 0, so leaving the mode ends each drum still
    // sounding.
    Drums(r, (value & 0x20) ? value & 0x1F : 0);
    return;
  }
  const bool frequency = (reg >= 0xA0 && reg <= 0xA8) || (reg >= 0xB0 && reg <= 0xB8);
  // Other registers are only stored, for NoteOn and Drums to read later.
  if (!frequency) return;
  const int c = reg & 15;
  if (c >= 6 && Rhythm(r)) return;  // channels 7-9 are the rhythm instruments
  // A note starts or ends where the key-on bit differs from the voice's state; a frequency write
  // during a held note becomes a bend instead of a new note.
  const bool was = r.fm[c].on, is = (r.regs[0xB0 + c] & 0x20) != 0;
  if (is && !was)
    NoteOn(r, c);
  else if (!is && was)
    NoteOff(r, c);
  else if (is)
    Bend(r, c, MidiPitch(Fnum(r, c), Block(r, c)));
}

void EndSample(Recorder& r, int64_t at) {
  if (!r.sampleOn) return;
  r.track[kSampleTrack].Event(at, 0x80 | kSampleChannel, r.sampleKey, 0x40, 3);
  r.sampleOn = false;
}

void RecordWrite(void* context, int port, uint8_t value) {
  auto* r = static_cast<Recorder*>(context);
  if (port == 0)
    r->latch = value;
  else
    Write(*r, r->latch, value);
}
uint8_t RecordRead(void*, int) { return 0; }

// A sample plays from its trigger until the next trigger or its last audible byte.
void RecordTrigger(void* context, const uint8_t* descriptor, const uint8_t*, int32_t samplesSize) {
  auto* r = static_cast<Recorder*>(context);
  // The old note ends here or at its own end, whichever is earlier; this also holds for a null
  // descriptor, which just stops the sample.
  EndSample(*r, r->sampleEnd < r->now ? r->sampleEnd : r->now);
  if (!descriptor) return;
  const int32_t offset = static_cast<int32_t>(descriptor - r->image);
  int n = 0;
  while (n < r->samplesSeen && r->sampleOffsets[n] != offset) ++n;
  // When the table is full, further samples are not remembered and share key 127 with the last
  // one.
  if (n == r->samplesSeen && n < static_cast<int>(sizeof r->sampleOffsets / sizeof r->sampleOffsets[0]))
    r->sampleOffsets[r->samplesSeen++] = offset;
  r->sampleKey = static_cast<uint8_t>(kFirstSampleKey + n > 127 ? 127 : kFirstSampleKey + n);
  // The descriptor's fields are 16-bit, low byte first.
  const uint32_t start = descriptor[0] | descriptor[1] << 8, length = descriptor[2] | descriptor[3] << 8;
  const uint32_t tc = descriptor[6] | descriptor[7] << 8;
  uint32_t bytes = length > 40 ? length - 40 : 0;
  // Clips the length to the sample data that follows start; with no size given the descriptor's
  // length stands.
  if (samplesSize > 0) {
    const uint32_t inside = start < static_cast<uint32_t>(samplesSize) ? samplesSize - start : 0;
    if (inside < bytes) bytes = inside;
  }
  // A time constant of 256 or more would make the divisor below zero or negative. The sample has
  // its key by now, so later samples keep their numbers either way.
  if (tc >= 256 || bytes == 0) return;
  const int64_t rate = 1000000 / (256 - tc);
  // Rounded up to whole ticks. With time constant 131 the rate is 1000000 / 125 = 8000; at 70
  // ticks a second 4000 bytes last 35 ticks and 4001 bytes 36.
  const int64_t ticks = (static_cast<int64_t>(bytes) * r->tickRate + rate - 1) / rate;
  r->track[kSampleTrack].Event(r->now, 0x90 | kSampleChannel, r->sampleKey, kSampleVelocity, 3);
  r->track[kSampleTrack].used = true;
  r->sampleOn = true;
  r->sampleEnd = r->now + (ticks > 0 ? ticks : 1);
}

// High byte first, as MIDI files store their numbers.
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v >> 16);
  Put16(p + 2, v);
}

}  // namespace

int64_t MidiPitch(int32_t fnum, int32_t block) {
  // log2 below needs a nonzero argument, so F-number 0 is given the lowest pitch.
  if (fnum <= 0) return 0;
  // log2 in 1/2^24 units by repeated squaring of the mantissa: integers only, the same everywhere.
  auto log2 = [](uint64_t x) {
    const int e = 63 - std::countl_zero(x);
    // Scales x to a mantissa from 1 up to 2 with 31 fraction bits, so its square fits in 64 bits.
    uint64_t m = e >= 31 ? x >> (e - 31) : x << (31 - e);
    int64_t result = static_cast<int64_t>(e) << 24;
    for (int b = 23; b >= 0; --b) {
      // Squaring doubles the logarithm, moving its next binary digit before the point: a result of
      // 2 or more means that digit is 1, and halving brings the mantissa back in range.
      m = (m * m) >> 31;
      if (m >= (uint64_t{1} << 32)) {
        m >>= 1;
        result |= int64_t{1} << b;
      }
    }
    return result;
  };
  // f = fnum x clock / 72 x 2^(block - 20); key 69 at 440 Hz.
  const uint64_t a = static_cast<uint64_t>(fnum) * kYm3812Clock << block;
  const uint64_t b = uint64_t{72 * 440} << 20;
  return (int64_t{69} << 24) + 12 * (log2(a) - log2(b));
}

int64_t WriteMidi(const ModuleImage* image, bool isD01, int32_t subsong, int32_t loops, int64_t limitTicks,
                  const MidiTexts& texts, uint8_t* buffer, int64_t capacity) {
  ModuleImage* copy = CreateImageFromMemory(image->data, image->size);
  auto* r = static_cast<Recorder*>(MemAllocate(static_cast<int32_t>(sizeof(Recorder))));
  if (!copy || !r) {
    if (copy) ReleaseImage(copy);
    if (r) MemFree(r);
    return MidiNoMemory;
  }
  // MemAllocate returns raw memory; the constructor sets the starting values, such as the centred
  // wheels and the unset programs.
  new (r) Recorder();
  Song song{};
  int64_t result = 0;
  // The header is read only after a successful load. A failure here skips the playback but still
  // reaches the cleanup at the end.
  if (LoadSong(copy, &song, isD01 ? "song.d01" : nullptr) != LoadOk)
    result = MidiInvalid;
  else if (subsong < 0 || subsong >= song.header.subsongCount)
    result = MidiNoSubsong;
  else if (song.header.tickRate == 0)
    result = MidiNoTickRate;
  if (result == 0) {
    r->image = song.songImage->data;
    r->tickRate = song.header.tickRate;
    Track& meta = r->track[0];
    meta.Text(0, 0x03, texts.title);
    meta.Text(0, 0x01, texts.author);
    meta.Text(0, 0x01, texts.comments);
    // With tickRate ticks to a quarter note of one second, one MIDI tick lasts exactly one replay
    // tick.
    static constexpr uint8_t kTempo[3] = {0x0F, 0x42, 0x40};  // 1000000 us a quarter note
    meta.Meta(0, 0x51, kTempo, 3);
    for (int c = 0; c < kFmTracks; ++c) {
      Track& t = r->track[1 + c];
      char name[4] = {'f', 'm', static_cast<char>('1' + c), 0};
      t.Text(0, 0x03, name);
      const uint8_t status = static_cast<uint8_t>(0xB0 | c);
      // Controllers 101 and 100 select parameter 0, the bend range; 6 and 38 set 24 semitones and
      // 0 cents; 127 in both deselects it, so later data entry cannot change the range.
      for (auto [cc, v] : {std::pair<uint8_t, uint8_t>{101, 0}, {100, 0}, {6, kBendRange}, {38, 0}, {101, 127}, {100, 127}})
        t.Event(0, status, cc, v, 3);
    }
    r->track[kDrumTrack].Text(0, 0x03, "rhythm");
    r->track[kSampleTrack].Text(0, 0x03, "sample");
    const ChipSink sink{r, RecordWrite, RecordRead, RecordTrigger};
    BindSong(&song, Emulator, &sink);
    StartSong(&song, subsong);
    // Tick k's writes (k from 1) at MIDI tick k - 1: one replay tick a MIDI tick.
    int64_t ticks = 0;
    // ends counts the passes finished. With limitTicks 0 nothing else stops the loop, so a subsong
    // that never reports its end needs a limit.
    for (int32_t ends = 0; ends < loops && !(limitTicks && ticks >= limitTicks);) {
      r->now = ticks;
      // Closed before the tick runs, at its own end time, so a trigger in this tick cannot put a
      // later event on the track first.
      if (r->sampleOn && r->sampleEnd <= r->now) EndSample(*r, r->sampleEnd);
      if (TickSong(&song)) ++ends;
      ++ticks;
    }
    // One tick past the last one played, so notes begun in the last tick still last a tick.
    r->now = ticks;
    EndSample(*r, r->sampleEnd < ticks ? r->sampleEnd : ticks);
    for (int c = 0; c < kFmTracks; ++c) NoteOff(*r, c);
    Drums(*r, 0);
    // The file: header, the tempo track, nine FM tracks, then the rhythm and sample tracks if played.
    int tracks = 0;
    int64_t size = 14;
    bool failed = false;
    for (int t = 0; t < kTracks; ++t) {
      if (t >= kDrumTrack && !r->track[t].used) continue;
      static constexpr uint8_t kEnd[1] = {0};
      // Each track ends at the same time, the song's length, even where its last note is earlier.
      // This must come before the size is added up, as it adds bytes.
      r->track[t].Meta(ticks, 0x2F, kEnd, 0);
      failed |= r->track[t].bytes.failed;
      size += 8 + r->track[t].bytes.size;
      ++tracks;
    }
    if (failed) {
      result = MidiNoMemory;
    } else {
      uint8_t head[14] = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
      Put16(head + 8, 1);
      Put16(head + 10, static_cast<uint32_t>(tracks));
      Put16(head + 12, static_cast<uint32_t>(song.header.tickRate));  // ticks a quarter note
      int64_t at = 0;
      auto put = [&](const uint8_t* bytes, int64_t n) {
        // Copies what fits but advances by the full length. The returned size is the whole file's,
        // so a capacity of 0 just measures it.
        for (int64_t i = 0; i < n && at + i < capacity; ++i) buffer[at + i] = bytes[i];
        at += n;
      };
      put(head, 14);
      for (int t = 0; t < kTracks; ++t) {
        if (t >= kDrumTrack && !r->track[t].used) continue;
        uint8_t chunk[8] = {'M', 'T', 'r', 'k'};
        Put32(chunk + 4, static_cast<uint32_t>(r->track[t].bytes.size));
        put(chunk, 8);
        put(r->track[t].bytes.data, r->track[t].bytes.size);
      }
      result = size;
    }
  }
  ReleaseSong(&song);
  // The buffers are freed before the recorder, since its destructor does not release them.
  for (Track& t : r->track)
    if (t.bytes.data) MemFree(t.bytes.data);
  r->~Recorder();
  MemFree(r);
  return result;
}

}  // namespace pellidor
