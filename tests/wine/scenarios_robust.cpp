// Bounded work in the playback: a Stop during a seek with a slow output, a song that never reports its
// end, a Pause with nothing playing; and no song read from a pipe or a device.
#include <cstdio>
#include <cstring>
#include <vector>

#include "extended_exports.h"
#include "host_output.h"
#include "host_player.h"
#include "scenarios.h"
#include "song_fixture.h"

namespace pellidor::wine {
namespace {

// The file name is fixed and "wb" truncates, so a later call in the same folder replaces the
// earlier song. Only tickRate differs between the callers: 70 gives ticks of about 14.3 ms, 255
// gives ticks of about 3.9 ms.
std::string WriteEndlessSong(const Options& o, int tickRate) {
  const std::vector<uint8_t> bytes = testing::EndlessSong(tickRate).Build();
  const std::string path = o.folder + "\\endless.d00";
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  return path;
}

// The division is done in double, so fractions of a millisecond survive: at a 10 MHz counter,
// 25000 counts are 2.5 ms. Only the difference of two calls means anything.
double NowMs() {
  LARGE_INTEGER count, frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(count.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

}  // namespace

// Two playbacks of one song: session 0 is stopped in the middle of its seek, session 1 is left to
// finish the same seek. The session numbers rely on each PlayCurrent opening one output session.
void StopDuringSlowSeek(const Options& o, Checks& c) {
  HostPlayer& p = Player();
  In_Module* r = p.record;
  CallInit();
  p.entries = {WriteEndlessSong(o, 70)};
  PlayCurrent();
  c.Check(p.playing, "the endless song plays");
  // One pass is 42000 ticks, and 42000 / 70 is 600 s. The factor two is the number of passes
  // without a --loops option, so another value there changes the expected length.
  c.Equal(r->GetLength(), 2 * 600 * 1000, "GetLength: the scanned 600 s times two passes");
  c.Check(PumpUntil([] { return SessionBytes(0) > 0; }, 5000), "the playback writes");

  // 150 s of ticks to skip; the output takes o.flushMs for every Flush.
  r->SetOutputTime(150000);
  // Gives the playback time to take up the seek. Without it, Stop could arrive before any skipping
  // had begun, and the time measured would say nothing about a seek.
  Pump(20);
  const double start = NowMs();
  StopPlayback();
  const double stopMs = NowMs() - start;
  std::printf("Stop during a seek to 150 s took %.1f ms\n", stopMs);
  // 150 s at 70 ticks per second are 10500 ticks to skip. A Flush of 10 ms for each of them would
  // hold Stop up for as long as 105 s, far beyond this limit.
  c.Check(stopMs < 50, "Stop during the seek returns within 50 ms (%.1f ms)", stopMs);
  // No flush at all is also right, since Stop may cut the seek off before it gets that far.
  c.Check(SessionCopy(0).flushes.size() <= 1, "the seek flushed the output at most once (%u flushes)",
          static_cast<unsigned>(SessionCopy(0).flushes.size()));

  c.Group("stop-during-slow-seek: a seek that ends");
  PlayCurrent();
  c.Check(PumpUntil([] { return SessionBytes(1) > 0; }, 5000), "the second playback writes");
  r->SetOutputTime(150000);
  c.Check(PumpUntil([] { return !SessionCopy(1).flushes.empty(); }, 5000), "the seek flushes the output");
  const Session s = SessionCopy(1);
  // The upper bound is one tick, 1000 / 70 or about 14.3 ms, past the target. The size is tested
  // before flushes[0] is read; the message argument is evaluated even when the check fails, so it
  // needs its own test for an empty list.
  c.Check(s.flushes.size() == 1 && s.flushes[0].ms >= 150000 && s.flushes[0].ms < 150015,
          "one Flush, at the position reached (%d ms)", s.flushes.empty() ? -1 : s.flushes[0].ms);
  StopPlayback();
}

// The expected numbers hold only for a run with --rate 8000 and --loops 1; the scenario does not
// set these itself.
void EndlessSongEnds(const Options& o, Checks& c) {
  HostPlayer& p = Player();
  In_Module* r = p.record;
  CallInit();
  // 255 ticks per second at 8000 Hz: 31 samples per tick, so the 42000 ticks of one pass are 1302000
  // samples.
  p.entries = {WriteEndlessSong(o, 255)};
  PlayCurrent();
  c.Check(p.playing, "the endless song plays");
  // 42000 / 255 is 164.7, cut to whole seconds. The audio is slightly shorter, 1302000 / 8000 or
  // 162.75 s, because 8000 / 255 is cut to 31 samples per tick.
  c.Equal(r->GetLength(), 164 * 1000, "GetLength: the scanned 164 s, one pass");
  // Gives up 10 s before the time limit, so that a missing message is reported by the check below
  // and not by the watchdog ending the process: a limit of 60 s waits 50 s.
  const bool ended = PumpUntil([&] { return p.endOfTrack > 0; }, (o.timeoutSeconds - 10) * 1000);
  c.Check(ended, "the end-of-track message arrives");
  c.Equal(p.endOfTrack, 1, "end-of-track messages");
  c.Check(!p.playing && SessionCount() == 1 && SessionCopy(0).closed, "the player stopped at the end of the track");
  // Two bytes per sample make 2604000 bytes in all.
  c.Equal(static_cast<long long>(SessionBytes(0)), 42000LL * 31 * 2, "bytes written: 42000 ticks of 31 samples");
}

void PauseWhileStopped(const Options&, Checks& c) {
  HostPlayer& p = Player();
  HostOutput& out = Output();
  In_Module* r = p.record;
  CallInit();
  r->Pause();
  r->UnPause();
  c.Check(out.pauseArguments.empty(), "Pause and UnPause before any play leave the output alone");
  PlayCurrent();
  c.Check(p.playing, "the song plays");
  r->Pause();
  r->UnPause();
  c.Equal(static_cast<long long>(out.pauseArguments.size()), 2, "Pause and UnPause while playing reach the output");
  StopPlayback();
  r->Pause();
  r->UnPause();
  // The list is never cleared here, so a count still at 2, not 4, shows that the last two calls
  // added nothing.
  c.Equal(static_cast<long long>(out.pauseArguments.size()), 2, "Pause and UnPause after Stop leave the closed output alone");
}

namespace {

// A named pipe that hands a whole song to each client, until stopped.
struct SongPipe {
  // The name ends in .d00 like a real song, so its extension alone gives no reason to refuse it.
  static constexpr const wchar_t* kName = L"\\\\.\\pipe\\pellidor-song.d00";
  std::vector<char> bytes;
  volatile LONG stop = 0;
  HANDLE thread = nullptr;

  // Serves one client at a time, with a new pipe instance for each. The thread only reads bytes,
  // which Start fills before creating it, so no lock is needed.
  static DWORD WINAPI Serve(void* self) {
    auto* p = static_cast<SongPipe*>(self);
    while (!p->stop) {
      HANDLE pipe = CreateNamedPipeW(kName, PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES,
                                     65536, 65536, 0, nullptr);
      if (pipe == INVALID_HANDLE_VALUE) return 1;
      // A client may connect between the two calls. ConnectNamedPipe then returns zero with
      // ERROR_PIPE_CONNECTED, although the connection is good.
      if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
        DWORD written = 0;
        // Tested again because the client just accepted may be the destructor's own, which reads
        // nothing.
        if (!p->stop) WriteFile(pipe, p->bytes.data(), static_cast<DWORD>(p->bytes.size()), &written, nullptr);
        // Waits until the client has read everything; DisconnectNamedPipe discards whatever is
        // still unread.
        FlushFileBuffers(pipe);
        DisconnectNamedPipe(pipe);
      }
      CloseHandle(pipe);
    }
    return 0;
  }
  bool Start(const std::string& song) {
    if (FILE* f = std::fopen(song.c_str(), "rb")) {
      char chunk[4096];
      for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
      std::fclose(f);
    }
    thread = bytes.empty() ? nullptr : CreateThread(nullptr, 0, Serve, this, 0, nullptr);
    Sleep(100);  // the first instance is waiting
    return thread != nullptr;
  }
  // The flag must be set before the connection is made, or the thread could go round again and
  // block in ConnectNamedPipe. The wait comes before the members are destroyed, because the thread
  // uses bytes.
  ~SongPipe() {
    if (!thread) return;
    InterlockedExchange(&stop, 1);
    HANDLE client = CreateFileW(kName, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);  // ends the wait
    if (client != INVALID_HANDLE_VALUE) CloseHandle(client);
    WaitForSingleObject(thread, 5000);
    CloseHandle(thread);
  }
};

}  // namespace

void PipesAndDevices(const Options& o, Checks& c) {
  CallInit();
  Extended e;
  if (!FindExtended(c, &e) || o.songs.empty()) return;
  SongPipe pipe;
  if (!c.Check(pipe.Start(o.songs[0]), "a named pipe serves the song")) return;
  const std::string title = InfoA(e, o.songs[0], "title");
  // The checks below ask for a title different from this one, which proves something only if this
  // one was really read from the song.
  c.Check(title != "(0)" && !title.empty(), "the song itself has a title (%s)", title.c_str());
  // Windows has traditionally taken NUL and CON for devices even when an extension follows, so the
  // last two do not name ordinary files.
  const std::wstring names[] = {SongPipe::kName, L"\\\\.\\NUL", L"NUL.d00", L"CON.d00"};
  for (const std::wstring& name : names) {
    const std::string utf8 = Utf8(name);
    c.Group("pipes-and-devices: " + utf8);
    c.Check(InfoW(e, name, "title") != title, "no title read from it");
    c.Check(InfoA(e, utf8, "title") != title, "no title read from it by the ANSI export");
    int size = 0, bits = 0, channels = 0, rate = 0;
    void* h = e.openW(name.c_str(), &size, &bits, &channels, &rate);
    c.Check(h == nullptr, "the extended read does not open it");
    if (h) e.close(h);
  }
}

}  // namespace pellidor::wine
