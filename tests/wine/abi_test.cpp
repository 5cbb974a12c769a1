// The host's records as this module declares them, against the 32-bit layout: sizes and every offset.
#include <cstddef>

#include "check.h"
#include "host/winamp_abi.h"

using pellidor::In_Module;
using pellidor::Out_Module;

// Compares where the compiler places each listed member of the two host records with the offset
// the host expects. AT turns a member into a table row holding its name, its offsetof value and
// the expected number; main then passes the record sizes and both tables to Checks, which prints
// the failures. The expected numbers assume 4-byte pointers, so the test only makes sense in a
// 32-bit build.
#define AT(record, member, offset) {#member, offsetof(record, member), offset}

int main() {
  pellidor::wine::Checks c;
  struct Member {
    const char* name;
    size_t actual, expected;
  };
  // Rows follow declaration order in steps of 4, so a member added to or dropped from the record
  // shifts every later row.
  const Member input[] = {
      AT(In_Module, version, 0),         AT(In_Module, description, 4),    AT(In_Module, hMainWindow, 8),
      AT(In_Module, hDllInstance, 12),   AT(In_Module, FileExtensions, 16), AT(In_Module, is_seekable, 20),
      AT(In_Module, UsesOutputPlug, 24), AT(In_Module, Config, 28),        AT(In_Module, About, 32),
      AT(In_Module, Init, 36),           AT(In_Module, Quit, 40),          AT(In_Module, GetFileInfo, 44),
      AT(In_Module, InfoBox, 48),        AT(In_Module, IsOurFile, 52),     AT(In_Module, Play, 56),
      AT(In_Module, Pause, 60),          AT(In_Module, UnPause, 64),       AT(In_Module, IsPaused, 68),
      AT(In_Module, Stop, 72),           AT(In_Module, GetLength, 76),     AT(In_Module, GetOutputTime, 80),
      AT(In_Module, SetOutputTime, 84),  AT(In_Module, SetVolume, 88),     AT(In_Module, SetPan, 92),
      AT(In_Module, SAVSAInit, 96),      AT(In_Module, SAVSADeInit, 100),  AT(In_Module, SAAddPCMData, 104),
      AT(In_Module, SAGetMode, 108),     AT(In_Module, SAAdd, 112),        AT(In_Module, VSAAddPCMData, 116),
      AT(In_Module, VSAGetMode, 120),    AT(In_Module, VSAAdd, 124),       AT(In_Module, VSASetInfo, 128),
      AT(In_Module, dsp_isactive, 132),  AT(In_Module, dsp_dosamples, 136), AT(In_Module, EQSet, 140),
      AT(In_Module, SetInfo, 144),       AT(In_Module, outMod, 148),
  };
  const Member output[] = {
      AT(Out_Module, version, 0),        AT(Out_Module, description, 4),   AT(Out_Module, id, 8),
      AT(Out_Module, hMainWindow, 12),   AT(Out_Module, hDllInstance, 16), AT(Out_Module, Config, 20),
      AT(Out_Module, About, 24),         AT(Out_Module, Init, 28),         AT(Out_Module, Quit, 32),
      AT(Out_Module, Open, 36),          AT(Out_Module, Close, 40),        AT(Out_Module, Write, 44),
      AT(Out_Module, CanWrite, 48),      AT(Out_Module, IsPlaying, 52),    AT(Out_Module, Pause, 56),
      AT(Out_Module, SetVolume, 60),     AT(Out_Module, SetPan, 64),       AT(Out_Module, Flush, 68),
      AT(Out_Module, GetOutputTime, 72), AT(Out_Module, GetWrittenTime, 76),
  };
  // The offsets say nothing about what follows the last member; the sizes do: outMod at 148 plus 4
  // bytes gives 152, and GetWrittenTime at 76 plus 4 gives 80.
  c.Equal(static_cast<long long>(sizeof(In_Module)), 152, "sizeof(In_Module)");
  c.Equal(static_cast<long long>(sizeof(Out_Module)), 80, "sizeof(Out_Module)");
  // A mismatch doesn't stop the loop, so the first member reported marks where the layout starts
  // to differ. The casts match %u, whatever the width of size_t.
  for (const Member& m : input)
    c.Check(m.actual == m.expected, "In_Module::%s at %u, expected %u", m.name, static_cast<unsigned>(m.actual),
            static_cast<unsigned>(m.expected));
  for (const Member& m : output)
    c.Check(m.actual == m.expected, "Out_Module::%s at %u, expected %u", m.name, static_cast<unsigned>(m.actual),
            static_cast<unsigned>(m.expected));
  // The number of failures becomes the exit code, so 0 means that both layouts match.
  return c.Summary();
}
