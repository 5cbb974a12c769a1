// Extended file information and decoding for the player's services, through the module's exports.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "extended_exports.h"
#include "host_output.h"
#include "host_player.h"

namespace pellidor::wine {

// Looks up the module's extended exports by name and tests them in two scenarios. One asks for
// information fields through the ANSI and wide forms and compares them with a table of known
// texts. The other opens songs as decode handles, reads them whole, after seeks, under a
// killswitch, two at a time and beside a playback, and writes the bytes as WAV files with a list
// for the later comparison. Both call Init first and give up when an export is missing, because
// the table of function pointers is then incomplete. A handle's format, size and bytes travel in a
// Decode, and whoever opened the handle closes it.
bool FindExtended(Checks& c, Extended* e) {
  *e = Extended{Export<decltype(e->info)>("winampGetExtendedFileInfo"),
                Export<decltype(e->infoW)>("winampGetExtendedFileInfoW"),
                Export<decltype(e->open)>("winampGetExtendedRead_open"),
                Export<decltype(e->openW)>("winampGetExtendedRead_openW"),
                Export<decltype(e->getData)>("winampGetExtendedRead_getData"),
                Export<decltype(e->setTime)>("winampGetExtendedRead_setTime"),
                Export<decltype(e->close)>("winampGetExtendedRead_close")};
  return c.Check(e->info && e->infoW && e->open && e->openW && e->getData && e->setTime && e->close,
                 "the module has the seven extended exports");
}

std::wstring WidePath(const std::string& ansi) {
  // A name that needs more than 1024 units, terminator included, makes the conversion return 0,
  // and the caller gets an empty name.
  wchar_t wide[1024];
  return MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, wide, 1024) > 0 ? wide : L"";
}

std::string Utf8(const std::wstring& text) {
  char utf8[4096];
  return WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8, sizeof utf8, nullptr, nullptr) > 0 ? utf8 : "";
}

std::string InfoA(const Extended& e, const std::string& file, const char* field, int outLength) {
  // The '#' filling makes text the export left unwritten show up in the comparison. A non-zero
  // result obliges the export to terminate the text, as the string is built up to the first zero.
  std::vector<char> out(static_cast<size_t>(outLength) + 1, '#');
  return e.info(file.c_str(), field, out.data(), outLength) ? std::string(out.data()) : "(0)";
}

std::string InfoW(const Extended& e, const std::wstring& file, const char* field, int outLength) {
  std::vector<wchar_t> out(static_cast<size_t>(outLength) + 1, L'#');
  return e.infoW(file.c_str(), field, out.data(), outLength) ? Utf8(out.data()) : "(0)";
}

// Appends to d->bytes without clearing them, so after a seek on a fresh Decode they hold just what
// follows the seek. The handle stays open for the caller to close.
void ReadToEnd(const Extended& e, void* handle, Decode* d, size_t chunk) {
  std::vector<char> buffer(chunk);
  int kill = 0;
  size_t n;
  while ((n = e.getData(handle, buffer.data(), chunk, &kill)) > 0) d->bytes.insert(d->bytes.end(), buffer.data(), buffer.data() + n);
}

void AddRender(const Options& o, Checks& c, const std::string& label, const std::vector<char>& bytes, int rate,
               int song, int subsong, int startMs) {
  Session s;
  s.sampleRate = rate;
  s.channels = 1;
  s.bitsPerSample = 16;
  s.bytes = bytes;
  const std::string wav = o.wav + "-" + label + ".wav";
  // Append mode lets successive calls build up one list, a line of four tab-separated fields for
  // each render.
  FILE* list = std::fopen((o.wav + ".txt").c_str(), "a");
  c.Check(WriteWav(wav, s) && list, "%s is written for the comparison", wav.c_str());
  if (list) {
    std::fprintf(list, "%s\t%d\t%d\t%d\n", label.c_str(), song, subsong, startMs);
    std::fclose(list);
  }
}

namespace {

// Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole name comes
// back.
std::string BaseName(const std::string& path) { return path.substr(path.find_last_of("\\/") + 1); }

// The fields of the songs the tests know, at 44100 Hz and two passes (lengths: the samples of the
// extended read, in ms rounded).
const std::map<std::string, std::map<std::string, std::string>> kExpected = {
    {"two.d00",
     {{"title", "Two Subsongs"},
      {"artist", "Pellidor Tests"},
      {"comment", "Two short subsongs:\r\none second, then two."},
      {"length", "2014"},
      {"formatinformation", "EdLib D00 song, header version 4\r\nReplay: version 4\r\nTick rate: 70 Hz\r\nSubsongs: 2\r\n"
                            "Lengths of one pass: 0:01.0, 0:02.0"}}},
    {"v0_duration.d00",
     {{"title", "Untitled"},
      {"artist", "Unknown Composer"},
      {"comment", ""},
      {"length", "1486"},
      {"formatinformation", "EdLib D00 song, header version 0\r\nReplay: version 0\r\nTick rate: 70 Hz\r\nSubsongs: 1\r\n"
                            "Lengths of one pass: 0:00.7"}}},
    {"d01_samples.d01",
     {{"title", "Untitled"},
      {"artist", "Unknown Composer"},
      {"comment", ""},
      {"length", "1057"},
      {"formatinformation",
       "EdLib D01 song, header version 4\r\nReplay: D01, with the sampled voice\r\nTick rate: 70 Hz\r\nSubsongs: 1\r\n"
       "Lengths of one pass: 0:00.5\r\nSamples: the .s01 file beside the song"}}},
};
// The bitrate follows from the format: 44100 Hz * 16 bits * 1 channel = 705.6 kbit/s, rounded to
// 706. At another rate this value would not match.
const std::map<std::string, std::string> kCommon = {
    {"type", "0"}, {"family", "EdLib D00/D01 song"}, {"lossless", "1"}, {"bitrate", "706"}};

constexpr int kTickRate = 70;

// Bytes of one decoded block of 16-bit mono: a single tick if that has at least 576 samples, else
// the fewest whole ticks that exceed 576. At 44100 Hz a tick is 630 samples, so 1260 bytes; at
// 8000 Hz it is 114 samples, so 6 ticks, 684 samples and 1368 bytes.
int BlockBytes(int rate) {
  const int perTick = rate / kTickRate;
  return 2 * perTick * (perTick >= 576 ? 1 : 576 / perTick + 1);
}

// One getData call on a thread of its own, with a killswitch the test sets.
struct ThreadRead {
  const Extended* e;
  void* h;
  std::vector<char>* buffer;
  // Set by the test's thread while the read is running on the other one.
  volatile int kill;
  // Valid once the thread has ended; until then it keeps its initial value.
  size_t result;
};
DWORD WINAPI ReadOnThread(LPVOID p) {
  auto* r = static_cast<ThreadRead*>(p);
  r->result = r->e->getData(r->h, r->buffer->data(), r->buffer->size(), const_cast<int*>(&r->kill));
  return 0;
}

// The export fills the Decode's format fields directly. The bytes are left alone, so a Decode can
// be reused to open the same song again.
void* OpenA(const Extended& e, const std::string& file, Decode* d) {
  void* h = e.open(file.c_str(), &d->size, &d->bitsPerSample, &d->channels, &d->sampleRate);
  d->opened = h != nullptr;
  return h;
}

}  // namespace

void ExtendedInfo(const Options& o, Checks& c) {
  CallInit();
  Extended e;
  if (!FindExtended(c, &e)) return;
  for (const std::string& song : o.songs) {
    const std::string name = BaseName(song);
    c.Group("extended-info: " + name);
    const auto found = kExpected.find(name);
    if (!c.Check(found != kExpected.end(), "the scenario knows the fields of %s", name.c_str())) continue;
    std::map<std::string, std::string> fields = found->second;
    // insert keeps entries that already exist, so a song's own value would win over a common one.
    fields.insert(kCommon.begin(), kCommon.end());
    for (const auto& [field, value] : fields) {
      c.Equal(InfoA(e, song, field.c_str()), value, ("\"" + field + "\"").c_str());
      c.Equal(InfoW(e, WidePath(song), field.c_str()), value, ("\"" + field + "\" (wide)").c_str());
    }
    c.Equal(InfoA(e, song, "album"), "(0)", "an unknown field");
    c.Equal(InfoW(e, WidePath(song), "year"), "(0)", "an unknown field (wide)");
  }

  c.Group("extended-info: cut to the caller's length");
  // The expected texts below require the first song to be the one titled "Two Subsongs".
  const std::string two = o.songs.at(0);
  // The length counts the terminator: 5 leaves room for "Two " and the zero.
  c.Equal(InfoA(e, two, "title", 5), "Two ", "the title in 5 characters");
  c.Equal(InfoW(e, WidePath(two), "title", 5), "Two ", "the title in 5 characters (wide)");
  // One character holds just the terminator. The export still has to return non-zero, or InfoA
  // would give "(0)" instead of the empty text.
  c.Equal(InfoA(e, two, "length", 1), "", "the length in 1 character");
  c.Equal(InfoW(e, WidePath(two), "comment", 1), "", "the comment in 1 character (wide)");
  // Calls the export directly, because the test needs to see that the caller's own "abc" survives
  // a length of 0.
  char none[4] = "abc";
  c.Equal(e.info(two.c_str(), "title", none, 0), 0, "no room at all");
  c.Equal(none, "abc", "nothing written without room");

  c.Group("extended-info: no song");
  const std::string garbage = o.folder + "\\garbage.d00", folder = o.folder + "\\folder.d00";
  if (FILE* f = std::fopen(garbage.c_str(), "wb")) {
    for (int i = 0; i < 30; ++i) std::fputs("not a song", f);
    std::fclose(f);
  }
  // The result is not looked at: a folder already there serves as well.
  CreateDirectoryA(folder.c_str(), nullptr);
  const std::pair<std::string, const char*> files[] = {
      {"", "the empty name (asked at start-up)"}, {garbage, "a garbage file"}, {folder, "a folder"},
      {o.folder + "\\missing.d00", "a missing file"}};
  for (const auto& [file, what] : files) {
    for (const char* field : {"type", "title", "length"}) {
      c.Equal(InfoA(e, file, field), "(0)", (std::string(what) + ": " + field).c_str());
      c.Equal(InfoW(e, WidePath(file), field), "(0)", (std::string(what) + ": " + field + " (wide)").c_str());
    }
    Decode d;
    c.Check(OpenA(e, file, &d) == nullptr, "%s does not open for decoding", what);
  }
}

void ExtendedRead(const Options& o, Checks& c) {
  CallInit();
  Extended e;
  if (!FindExtended(c, &e)) return;
  const int rate = o.rate ? o.rate : 44100, block = BlockBytes(rate);

  c.Group("extended-read: whole songs");
  for (size_t i = 0; i < o.songs.size(); ++i) {
    Decode d;
    void* h = OpenA(e, o.songs[i], &d);
    if (!c.Check(h != nullptr, "song %u opens", static_cast<unsigned>(i))) continue;
    c.Check(d.bitsPerSample == 16 && d.channels == 1 && d.sampleRate == rate, "16 bits, mono, %d Hz (%d, %d, %d)", rate,
            d.bitsPerSample, d.channels, d.sampleRate);
    // Odd songs are read in pieces smaller than a block, so a block has to be carried over between
    // calls; even ones in pieces that span many blocks.
    ReadToEnd(e, h, &d, i % 2 ? 1000 : 65536);
    c.Equal(static_cast<long long>(d.bytes.size()), d.size, "the bytes read, against the size from open");
    AddRender(o, c, "whole-" + std::to_string(i), d.bytes, rate, static_cast<int>(i), 0, 0);
    e.close(h);
  }

  c.Group("extended-read: setTime");
  // Targets at the start, inside the first tick, on tick boundaries (70 Hz), across the pass boundary
  // and 1 ms before the end; each reached on a fresh handle, forward after a short read, and backward
  // after reading past it. The native render's --start lands on the same sample.
  Decode whole;
  // Opened just for the size, from which the targets are worked out.
  if (void* h = OpenA(e, o.songs[0], &whole)) e.close(h);
  // Two bytes make a frame, and adding rate / 2 rounds to the nearest ms. 88830 frames at 44100 Hz
  // would give 2014 ms, and so the last two targets 1004 and 2013.
  const long long frames = whole.size / 2, endMs = (frames * 1000 + rate / 2) / rate;
  const long long targets[] = {0, 7, 300, 1000, endMs / 2 - 3, endMs - 1};
  for (const long long startMs : targets) {
    // The middle of a long song (the one-pass song that never ends) only repeats the others slowly.
    if (endMs > 10000 && startMs == endMs / 2 - 3) continue;
    for (const int approach : {0, 1, 2}) {
      Decode d;
      void* h = OpenA(e, o.songs[0], &d);
      if (!c.Check(h != nullptr, "the song opens")) continue;
      // Dividing before doubling keeps the offset on a whole sample: 7 ms at 44100 Hz is 308
      // samples, byte 616.
      const long long at = startMs * rate / 1000 * 2;
      // For 1000 ms at 44100 Hz the offset is 88200: approach 1 reads 85200 bytes and then seeks
      // forward, approach 2 reads 96200, or the whole song if shorter, and seeks back. Near the
      // start approach 1 is clamped to 0 and equals approach 0.
      const long long before = approach == 0 ? 0 : approach == 1 ? std::max(0LL, at - 3000) & ~1LL
                                                                  : std::min<long long>(d.size, at + 8000);
      std::vector<char> skip(static_cast<size_t>(before));
      int kill = 0;
      c.Equal(static_cast<long long>(e.getData(h, skip.data(), skip.size(), &kill)), before, "bytes read before the seek");
      c.Equal(e.setTime(h, static_cast<int>(startMs)), 1, "setTime's result");
      ReadToEnd(e, h, &d, 4096);
      AddRender(o, c, "seek-" + std::to_string(startMs) + "-" + std::to_string(approach), d.bytes, rate, 0, 0,
                static_cast<int>(startMs));
      e.close(h);
    }
  }

  c.Group("extended-read: killswitch");
  {
    Decode d;
    void* h = OpenA(e, o.songs[0], &d);
    // Two bytes more than the song, so a read that returns d.size has reached the end rather than
    // filled the buffer.
    std::vector<char> buffer(static_cast<size_t>(d.size) + 2);
    int kill = 1;
    c.Equal(static_cast<long long>(e.getData(h, buffer.data(), buffer.size(), &kill)), 0, "a set killswitch: no bytes");
    e.close(h);
    // Set while a read of the whole song runs: what was written then, plus the block in progress at most.
    bool stopped = false;
    // Whether the switch falls inside the read depends on thread timing, so a read that finishes
    // first is tried again, up to 20 times.
    for (int attempt = 0; attempt < 20 && !stopped; ++attempt) {
      h = OpenA(e, o.songs[0], &d);
      std::memset(buffer.data(), 0x5A, buffer.size());
      // Lives on this stack frame and is used by the thread, which therefore has to be waited for
      // before the iteration ends.
      ThreadRead read{&e, h, &buffer, 0, 0};
      HANDLE thread = CreateThread(nullptr, 0, ReadOnThread, &read, 0, nullptr);
      volatile const char* first = buffer.data();
      // Spins until the first sample is overwritten. The wait with a timeout of 0 ends the loop
      // too if the thread finishes, for instance when that sample really is 0x5A5A.
      while (first[0] == 0x5A && first[1] == 0x5A && WaitForSingleObject(thread, 0) == WAIT_TIMEOUT) {
      }
      read.kill = 1;
      // Counted after the switch is set, by stepping back over untouched pairs. Samples written in
      // between are included, which can only loosen the limit checked below.
      size_t written = buffer.size();
      while (written >= 2 && buffer[written - 1] == 0x5A && buffer[written - 2] == 0x5A) written -= 2;
      // The result may be read and the handle closed only after the thread has left getData.
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
      e.close(h);
      if (read.result >= static_cast<size_t>(d.size)) continue;  // the whole song came before the switch
      stopped = true;
      std::printf("killswitch: %u of %d bytes read, %u written when it was set (try %d)\n",
                  static_cast<unsigned>(read.result), d.size, static_cast<unsigned>(written), attempt + 1);
      // With 12600 bytes found written at 44100 Hz, the read may return at most 12600 + 1260 =
      // 13860.
      c.Check(read.result <= written + static_cast<size_t>(block),
              "the read stops within one block of the switch: %u bytes, %u written when it was set, blocks of %d",
              static_cast<unsigned>(read.result), static_cast<unsigned>(written), block);
    }
    c.Check(stopped, "a read was caught by the killswitch before the end of the song");
  }

  c.Group("extended-read: two handles at once");
  {
    // With a single song in the list both handles decode that one.
    const size_t other = o.songs.size() > 1 ? 1 : 0;
    Decode a, b;
    void* ha = OpenA(e, o.songs[0], &a);
    void* hb = OpenA(e, o.songs[other], &b);
    if (c.Check(ha && hb && ha != hb, "two handles open")) {
      char chunk[1000];
      int kill = 0;
      // Unequal pieces of 1000 and 700 bytes keep the handles out of step. The one that ends first
      // is still asked on each round and has to go on returning 0 until the other is done.
      for (bool more = true; more;) {
        const size_t na = e.getData(ha, chunk, 1000, &kill);
        a.bytes.insert(a.bytes.end(), chunk, chunk + na);
        const size_t nb = e.getData(hb, chunk, 700, &kill);
        b.bytes.insert(b.bytes.end(), chunk, chunk + nb);
        more = na || nb;
      }
      AddRender(o, c, "first-of-two", a.bytes, rate, 0, 0, 0);
      AddRender(o, c, "second-of-two", b.bytes, rate, static_cast<int>(other), 0, 0);
    }
    // Closed one by one, as one handle may have opened although the check failed.
    if (ha) e.close(ha);
    if (hb) e.close(hb);
  }

  c.Group("extended-read: beside a playback");
  {
    HostPlayer& p = Player();
    p.entries = {o.songs[0]};
    // Has to be set before the play command, so that the output opens with no room and the
    // playback cannot run ahead of the grant.
    Output().budgetOnOpen = true;
    SendMessageA(p.main, WM_COMMAND, kCommandPlay, 0);
    Grant(rate);  // half a second, then the playback waits for room
    // Waits for rate / 2 bytes, half of the grant and a quarter of a second of sound.
    c.Check(PumpUntil([&] { return SessionBytes(0) >= static_cast<size_t>(rate / 2); }, 5000), "the playback has begun");
    Decode d;
    void* h = OpenA(e, o.songs[0], &d);
    if (c.Check(h != nullptr, "a handle opens while the song plays")) {
      ReadToEnd(e, h, &d, 3000);
      e.close(h);
      AddRender(o, c, "during-playback", d.bytes, rate, 0, 0, 0);
    }
    // Cleared before the limit is lifted, or a session opened later would start with a budget of 0
    // and stall.
    Output().budgetOnOpen = false;
    Grant(-1);
    c.Check(PumpUntil([&] { return p.endOfTrack > 0 && !p.playing; }, 20000), "the playback plays to its end");
    // Session k is listed as subsong k, so the playback is expected to open the output once for
    // each subsong, in order.
    for (size_t k = 0; k < SessionCount(); ++k)
      AddRender(o, c, "playback-" + std::to_string(k), SessionCopy(k).bytes, rate, 0, static_cast<int>(k), 0);
  }
}

}  // namespace pellidor::wine
