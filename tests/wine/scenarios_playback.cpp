// The record as handed over, playing songs to their end, and pause, seek, stop and play again.
#include <cstring>

#include "host/dialogs.h"
#include "host_output.h"
#include "host_player.h"
#include "scenarios.h"

namespace pellidor::wine {
namespace {

// The byte counts in Transport rest on this figure, so they hold only when the output opens at
// 44100 Hz. Its half (44100) and its quarter (22050) are still whole numbers of 2-byte samples.
constexpr int kBytesPerSecond = 88200;  // 44100 Hz, mono, 16 bits

// SendMessageA returns only after the window has handled the command, so a caller can check the
// new state on the very next line.
void Command(int id) { SendMessageA(Player().main, WM_COMMAND, static_cast<WPARAM>(id), 0); }

// True for n = 0 as well, which is why Render tests for an empty recording separately.
bool AllZero(const char* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (bytes[i]) return false;
  return true;
}

}  // namespace

void Header(const Options&, Checks& c) {
  const In_Module* r = Player().record;
  c.Equal(r->version, IN_VER, "version");
  c.Equal(r->description, "Pellidor! .D00 File Player v2.2 (x86)", "description");
  // The literal spells out one final zero and the compiler adds another, so sizeof counts both: 7
  // + 1 for the extensions, 36 + 2 for the description, 46 in all.
  static const char kExtensions[] = "D00;D01\0Compressed Edlib Files (*.D00;*.D01)\0";
  // memcmp is needed because a string comparison would stop at the zero after D00;D01 and never
  // reach the description.
  c.Check(std::memcmp(r->FileExtensions, kExtensions, sizeof kExtensions) == 0,
          "the extension list is the 46 bytes D00;D01, its description and two zero bytes");
  c.Equal(r->is_seekable, 1, "is_seekable");
  c.Equal(r->UsesOutputPlug, 1, "UsesOutputPlug");
  const void* callbacks[] = {(void*)r->Config, (void*)r->About, (void*)r->Init, (void*)r->Quit,
                             (void*)r->GetFileInfo, (void*)r->InfoBox, (void*)r->IsOurFile, (void*)r->Play,
                             (void*)r->Pause, (void*)r->UnPause, (void*)r->IsPaused, (void*)r->Stop,
                             (void*)r->GetLength, (void*)r->GetOutputTime, (void*)r->SetOutputTime,
                             (void*)r->SetVolume, (void*)r->SetPan};
  int present = 0;
  for (const void* f : callbacks) present += f != nullptr;
  c.Equal(present, 17, "callbacks filled in");
  // Init comes only now, so the checks above see the record as the module handed it over. The two
  // queries below then show the idle state between Init and the first Play.
  CallInit();
  c.Equal(r->IsPaused(), 0, "IsPaused before any Pause");
  c.Equal(r->GetLength(), 0, "GetLength before any Play");
  r->Quit();
}

void Render(const Options& o, Checks& c) {
  HostPlayer& p = Player();
  CallInit();
  // Posted rather than sent, so the play begins once messages are pumped and its whole course
  // falls inside the wait below.
  PostMessageA(p.main, WM_COMMAND, kCommandPlay, 0);
  // Both conditions are needed: the message alone could be seen before the player has stopped, and
  // the checks below want the finished state. A timeoutSeconds of 60 waits 55000 ms and leaves
  // five seconds for the rest.
  const bool ended = PumpUntil([&] { return p.endOfTrack > 0 && !p.playing; }, (o.timeoutSeconds - 5) * 1000);
  c.Check(ended, "the playlist plays to its end");
  c.Equal(p.endOfTrack, 1, "end-of-track messages reaching the player");
  c.Check(p.hookedAtEndOfTrack, "the windows are still subclassed when the last end of track arrives");
  c.Check(!IsSubclassed(p.main) && !IsSubclassed(p.equalizer) && !IsSubclassed(p.playlist),
          "the player's stop removed the window hooks");
  c.Equal(p.playFailures, 0, "failed plays");
  const size_t sessions = SessionCount();
  std::printf("sessions: %u\n", static_cast<unsigned>(sessions));
  // A rate of 0 in the options stands for 44100 Hz. The expected rates and the bit rate below are
  // derived from this one value.
  const int rate = o.rate ? o.rate : 44100;
  const HostVisuals& v = Visuals();
  for (size_t k = 0; k < sessions; ++k) {
    const Session s = SessionCopy(k);
    c.Check(s.sampleRate == rate && s.channels == 1 && s.bitsPerSample == 16 && s.closed,
            "playback %u opened the output at %d Hz, mono, 16 bits, and closed it", static_cast<unsigned>(k), rate);
    c.Check(!s.bytes.empty() && !AllZero(s.bytes.data(), s.bytes.size()), "playback %u delivered sound",
            static_cast<unsigned>(k));
    // The index keeps the playbacks apart: a prefix of out gives out-0.wav, out-1.wav and so on.
    if (!o.wav.empty())
      c.Check(WriteWav(o.wav + "-" + std::to_string(k) + ".wav", s), "playback %u written to a WAV file",
              static_cast<unsigned>(k));
  }
  c.Equal(v.saInit.load(), static_cast<long long>(sessions), "SAVSAInit calls");
  c.Equal(v.saDeInit.load(), static_cast<long long>(sessions), "SAVSADeInit calls");
  c.Equal(v.saLatency, Output().latency, "SAVSAInit latency");
  c.Equal(v.saRate, rate, "SAVSAInit rate");
  c.Check(v.vsaFirst == rate && v.vsaSecond == 1, "VSASetInfo(%d, %d): the rate, then one channel", v.vsaFirst,
          v.vsaSecond);
  // The bit rate is rounded and the rate is cut off: 44100 Hz gives (705600 + 500) / 1000 = 706
  // and 44, while 11025 Hz gives 176 and 11.
  c.Check(v.infoBitrate == (16 * rate + 500) / 1000 && v.infoRate == rate / 1000 && v.infoChannels == 1 &&
              v.infoSynched == 1,
          "SetInfo(%d, %d, %d, %d)", v.infoBitrate, v.infoRate, v.infoChannels, v.infoSynched);
  // Without the last condition three counters that all stayed at zero would pass as equal.
  c.Check(v.saPcm.load() == v.vsaPcm.load() && v.saPcm.load() == v.dspCalls.load() && v.saPcm.load() > 0,
          "every block went to both visualisations and the DSP stage");
  c.Check(!Output().volumes.empty() && Output().volumes[0] == -666, "Play keeps the player's volume (-666)");
}

// The groups run in one fixed order, each starting from the position, byte count and flush list
// the one before it left. Moving or dropping a Grant or a seek changes the numbers expected
// further down.
void Transport(const Options& o, Checks& c) {
  HostPlayer& p = Player();
  HostOutput& out = Output();
  In_Module* r = p.record;
  CallInit();
  // Set before the play command, because that command opens the output. From then on the test
  // decides through Grant how many bytes may be written.
  out.budgetOnOpen = true;
  Command(kCommandPlay);
  c.Check(p.playing && SessionCount() == 1, "play starts a playback");
  const int loops = o.loops ? o.loops : 2;
  c.Equal(r->GetLength(), 1000LL * loops, "GetLength of a one-second subsong");

  c.Group("transport: the output's room");
  // The playback gets time to write wrongly; a count taken at once would be zero in any case.
  Pump(150);
  c.Equal(SessionBytes(0), 0, "bytes written while the output has no room");
  Grant(2 * kBytesPerSecond);
  c.Check(PumpUntil([] { return SessionBytes(0) == 2 * kBytesPerSecond; }, 5000), "two seconds are written");
  // The 176400 bytes written at 88200 a second make 2000 ms.
  c.Equal(r->GetOutputTime(), 2000, "GetOutputTime");

  c.Group("transport: volume and panning");
  r->SetVolume(200);
  r->SetPan(-50);
  c.Check(out.lastVolume == 200 && out.lastPan == -50, "SetVolume and SetPan reach the output unchanged");

  c.Group("transport: pause");
  Command(kCommandPause);
  c.Equal(r->IsPaused(), 1, "IsPaused");
  c.Check(!out.pauseArguments.empty() && out.pauseArguments.back() == 1, "the output is paused");
  // Room is granted during the pause on purpose. Without it the unchanged count would only show
  // that the output was full. The same second is written after UnPause and brings the total to 3 *
  // 88200 = 264600 bytes.
  Grant(kBytesPerSecond);
  Pump(300);
  c.Equal(SessionBytes(0), 2 * kBytesPerSecond, "bytes written while paused");
  const Session paused = SessionCopy(0);
  c.Check(!paused.flushes.empty() && paused.flushes.back().ms == 2000,
          "the pause flushes the output at its output time (2000 ms)");
  Command(kCommandPause);
  c.Equal(r->IsPaused(), 0, "IsPaused after UnPause");
  c.Check(out.pauseArguments.back() == 0, "the output is unpaused");
  c.Check(PumpUntil([] { return SessionBytes(0) == 3 * kBytesPerSecond; }, 5000), "writing goes on after UnPause");

  c.Group("transport: seek");
  // The count before the seek is also the index of the first flush the seek adds, used as
  // s.flushes[flushes] below.
  size_t flushes = SessionCopy(0).flushes.size();
  r->SetOutputTime(7000);
  c.Check(PumpUntil([&] {
            const Session s = SessionCopy(0);
            return s.flushes.size() > flushes && s.flushes.back().ms >= 7000;
          }, 5000),
          "a forward seek flushes up to 7000 ms");
  Session s = SessionCopy(0);
  // The 15 ms leave space for one tick: at 70 ticks a second a tick lasts about 14.3 ms, so the
  // seek would land between 7000 and 7014.
  c.Check(s.flushes.back().ms < 7015, "the seek stops at the first tick at or past the target (%d ms)",
          s.flushes.back().ms);
  // Three seconds were written before the seek, so a first flush at or below 3000 ms would mean
  // the seek had started over from the beginning.
  c.Check(s.flushes[flushes].ms > 3000, "a forward seek goes on from the position (first flush %d ms)",
          s.flushes[flushes].ms);
  c.Equal(r->GetOutputTime(), s.flushes.back().ms, "GetOutputTime after the seek");
  size_t before = SessionBytes(0);
  Grant(kBytesPerSecond / 2);
  c.Check(PumpUntil([&] { return SessionBytes(0) == before + kBytesPerSecond / 2; }, 5000),
          "writing goes on after the seek");
  // The copy is taken again because the earlier one lacks the new bytes; before is the offset of
  // the first byte written after the seek.
  s = SessionCopy(0);
  c.Check(!AllZero(s.bytes.data() + before, kBytesPerSecond / 2), "the audio after the seek is not silent");

  flushes = s.flushes.size();
  r->SetOutputTime(1000);
  // The upper limit of 2000 ms keeps a flush near the old position, past 7000 ms, from being taken
  // for the end of this seek.
  c.Check(PumpUntil([&] {
            const Session t = SessionCopy(0);
            return t.flushes.size() > flushes && t.flushes.back().ms >= 1000 && t.flushes.back().ms < 2000;
          }, 5000),
          "a backward seek flushes up to 1000 ms");
  s = SessionCopy(0);
  c.Check(s.flushes.size() == flushes + 1, "a backward seek flushes once, at the position reached (%u flushes)",
          static_cast<unsigned>(s.flushes.size() - flushes));
  c.Check(s.flushes.back().ms >= 1000 && s.flushes.back().ms < 1015, "the backward seek ends at %d ms",
          s.flushes.back().ms);

  c.Group("transport: a DSP stage that doubles the samples");
  Visuals().dspActive = Visuals().dspDoubles = true;
  // Taken from the first write of the session, made while the DSP stage was off, so it is the size
  // of a block before doubling.
  const int block = s.writeSizes.front();
  before = SessionBytes(0);
  // One byte short of a doubled block. With blocks of 1152 bytes the room is 2303, enough for a
  // plain block but not for a doubled one, and the Grant(1) below completes the 2304.
  SetBudget(2 * block - 1);
  Pump(200);
  c.Equal(SessionBytes(0), before, "bytes written while the output has room for less than a doubled block");
  Grant(1);
  c.Check(PumpUntil([&] { return SessionBytes(0) == before + 2 * block; }, 5000),
          "room for a doubled block lets one doubled block through");
  // Switched off before the second play, whose samples are compared byte for byte with undoubled
  // ones.
  Visuals().dspActive = Visuals().dspDoubles = false;

  c.Group("transport: Quit while playing");
  r->Quit();
  c.Equal(SettingsValue(o, "ChannelMask"), "1023", "ChannelMask written by Quit");
  c.Check(p.playing && !SessionCopy(0).closed, "Quit does not stop the playback");
  before = SessionBytes(0);
  Grant(kBytesPerSecond / 4);
  c.Check(PumpUntil([&] { return SessionBytes(0) > before; }, 5000), "writing goes on after Quit");

  c.Group("transport: stop and play again");
  Command(kCommandStop);
  c.Check(SessionCopy(0).closed, "stop closes the output");
  c.Equal(Visuals().saDeInit.load(), 1, "SAVSADeInit calls");
  c.Equal(r->IsPaused(), 0, "IsPaused after stop");
  before = SessionBytes(0);
  // Room is offered again, so an unchanged count shows that the playback has ended and is not just
  // waiting for space.
  Grant(kBytesPerSecond);
  Pump(200);
  c.Check(SessionBytes(0) == before && SessionCount() == 1, "nothing is written after stop");
  Command(kCommandPlay);
  c.Equal(SessionCount(), 2, "output sessions after the second play");
  Grant(2 * kBytesPerSecond);
  c.Check(PumpUntil([] { return SessionBytes(1) == 2 * kBytesPerSecond; }, 5000), "the second play writes");
  const Session first = SessionCopy(0), second = SessionCopy(1);
  // The size is tested first so that memcmp stays inside the second recording. The comparison is
  // fair because the first session wrote its two seconds before its pause, seeks and doubled
  // block.
  c.Check(second.bytes.size() >= 2 * kBytesPerSecond &&
              std::memcmp(first.bytes.data(), second.bytes.data(), 2 * kBytesPerSecond) == 0,
          "the second play delivers the same first two seconds as the first");
  Command(kCommandStop);

  c.Group("transport: failing plays");
  std::string missing = o.folder + "\\missing.d00";
  c.Equal(r->Play(missing.data()), -1, "Play of a missing file");
  const std::string shortFile = o.folder + "\\short.d00";
  if (FILE* f = std::fopen(shortFile.c_str(), "wb")) {
    // The ten bytes given match the start of the header that EndlessSong builds, and the other 121
    // are zero. In that song the first table lies at offset 132, so a file of 131 bytes ends
    // before it.
    const unsigned char signature[131] = {0x4A, 0x43, 0x48, 0x26, 0x02, 0x66, 0, 4, 70, 1};
    std::fwrite(signature, 1, sizeof signature, f);
    std::fclose(f);
  }
  std::string name = shortFile;
  const size_t sessions = SessionCount();
  c.Equal(r->Play(name.data()), -1, "Play of a 131-byte file");
  c.Equal(SessionCount(), sessions, "output sessions opened by plays that failed to load");
  out.refuseOpen = true;
  // A playlist entry that has already played, so loading succeeds and the refusal to open is what
  // fails the play.
  name = p.entries[0];
  c.Equal(r->Play(name.data()), -1, "Play with an output that refuses to open");
  c.Equal(r->GetLength(), 0, "GetLength after the refused output");
  out.refuseOpen = false;
  r->Stop();
}

}  // namespace pellidor::wine
