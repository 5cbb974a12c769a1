// Every public OPL script, and the busy nine-channel workload, against the die's render: the die-timed
// form and the original one (whose bursts the chip's bus spreads out as the die's does).
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "opl/opl_script.h"
#include "opl/ym3812.h"
#include "opl_test_files.h"
#include "base/hooks.h"

namespace pellidor {
namespace {

using testing::ReadS16;
using testing::ReadText;
using testing::SharedPath;

// Reads the first tab-separated column of each index row; a row without a tab is taken whole,
// because find then returns npos. An unreadable index gives an empty list, which the caller turns
// into a skipped test instead of a failure.
std::vector<std::string> ScriptNames() {
  std::string index;
  std::vector<std::string> names;
  if (!ReadText(SharedPath("opl-reference/scripts/index.tsv"), &index)) return names;
  std::istringstream lines(index);
  std::string line;
  std::getline(lines, line);  // header
  while (std::getline(lines, line))
    if (!line.empty()) names.push_back(line.substr(0, line.find('\t')));
  return names;
}

// The sink callback for both RendersAs and RenderHash. The context must point to a live
// std::vector<int16_t>; samples are appended, so a render may arrive in several pieces and still
// end up as one run in order.
void Collect(void* context, const int16_t* data, int32_t count) {
  auto* out = static_cast<std::vector<int16_t>*>(context);
  out->insert(out->end(), data, data + count);
}

// Renders script at the native rate and compares it with target; false (with a failure) if it differs.
bool RendersAs(const std::string& scriptPath, const std::vector<int16_t>& target) {
  std::string script;
  std::vector<int16_t> ours;
  // EXPECT is used throughout because the ASSERT macros return without a value, which a function
  // returning bool can't do. After a failed read or render the comparison therefore still runs on
  // whatever is in the vectors.
  EXPECT_TRUE(ReadText(scriptPath, &script)) << scriptPath;
  int32_t badLine = 0;
  EXPECT_EQ(RenderOplScript(script.data(), static_cast<int32_t>(script.size()), kYm3812NativeRate,
                            OplSampleSink{&ours, Collect}, &badLine),
            OplScriptOk)
      << scriptPath << " line " << badLine;
  EXPECT_EQ(ours.size(), target.size()) << scriptPath;
  // Walks the common prefix. When one render is merely shorter, first stops at the shorter length,
  // so the test for success below has to compare the sizes as well.
  size_t first = 0;
  while (first < ours.size() && first < target.size() && ours[first] == target[first]) ++first;
  if (first == ours.size() && ours.size() == target.size()) return true;
  size_t diffs = 0;
  // Counts differences over the shared length only; surplus samples of a longer render are
  // reported by the size check above, not here.
  for (size_t i = 0; i < ours.size() && i < target.size(); ++i) diffs += ours[i] != target[i];
  ADD_FAILURE() << scriptPath << ": first difference at sample " << first << ", " << diffs << " of "
                << ours.size() << " differ";
  return false;
}

TEST(Ym3812Reference, EveryPublicScriptIsBitExactWithTheDie) {
  InstallDefaultHooksOnce();
  const std::vector<std::string> names = ScriptNames();
  if (names.empty()) GTEST_SKIP() << "no ../shared/opl-reference";
  int exact = 0;
  for (const std::string& name : names) {
    std::vector<int16_t> target;
    // A script listed in the index without a readable die render ends the whole test, so the names
    // after it are not compared.
    ASSERT_TRUE(ReadS16(SharedPath("opl-reference/die/" + name + ".s16"), &target)) << name;
    // Both forms are rendered into named results before they are combined. Calling RendersAs
    // inside the && would skip the original form whenever the timed one differs, and hide its
    // failure.
    const bool timed = RendersAs(SharedPath("opl-reference/die/scripts/" + name + ".die.opl"), target);
    const bool original = RendersAs(SharedPath("opl-reference/scripts/" + name + ".opl"), target);
    exact += timed && original;
  }
  std::printf("bit-exact in both forms: %d of %zu scripts\n", exact, names.size());
}

TEST(Ym3812Reference, BusyNineChannelWorkloadIsBitExactWithTheDie) {
  InstallDefaultHooksOnce();
  std::vector<int16_t> target;
  if (!ReadS16(SharedPath("opl-reference/die/bench/busy9.s16"), &target)) GTEST_SKIP() << "no die renders";
  // The returned bools can be dropped, since RendersAs has already recorded a test failure for
  // each mismatch.
  RendersAs(SharedPath("opl-reference/die/bench/busy9.die.opl"), target);
  RendersAs(SharedPath("opl-reference/bench/busy9.opl"), target);
}

}  // namespace
}  // namespace pellidor

namespace pellidor {
namespace {

// FNV-1a (64 bits) of a render's little-endian bytes, as the die's renders were hashed.
uint64_t RenderHash(const std::string& script, size_t* samples) {
  // Installed here because the tests built on RenderHash don't do it themselves.
  InstallDefaultHooksOnce();
  std::vector<int16_t> out;
  int32_t badLine = 0;
  EXPECT_EQ(RenderOplScript(script.data(), static_cast<int32_t>(script.size()), kYm3812NativeRate,
                            OplSampleSink{&out, Collect}, &badLine),
            OplScriptOk)
      << "line " << badLine;
  uint64_t h = 0xCBF29CE484222325ull;
  // Each sample is fed low byte first by shifting, so the hash doesn't depend on the host's byte
  // order: -2 is 0xFFFE and goes in as 0xFE, then 0xFF.
  for (const int16_t v : out)
    for (const int shift : {0, 8}) {
      h ^= (static_cast<uint16_t>(v) >> shift) & 0xFF;
      h *= 0x100000001B3ull;
    }
  *samples = out.size();
  return h;
}

// Lets a script be written as one string with bars for line ends: "w B0 25|s 4" becomes two lines,
// each closed by a newline.
std::string Lines(const std::string& bars) {
  std::string text = bars;
  for (char& c : text)
    if (c == '|') c = '\n';
  return text + "\n";
}

TEST(Ym3812Reference, RhythmSwitchedOnMatchesTheDieForEachInstrumentAndChannelState) {
  // Rhythm mode switched on after 3000 samples (and, in the second form, off for one frame 1500
  // samples later and on again), slots 12-17 set up alike, channel 0 pitched but silent. In the
  // first rhythm frame the hi-hat reads the cymbal latch, which opens one slot late and holds slot
  // 0's phase bits; the other instruments and the keyed notes of channels 6-8 do not depend on it.
  const char* const kStates[3][2] = {
      {"silent", ""},
      {"keyed notes", "|w A6 41|w A7 57|w A8 C3|w B6 2E|w B7 2A|w B8 31"},
      {"pitched, unkeyed", "|w A6 41|w A7 57|w A8 C3|w B6 0E|w B7 0A|w B8 11"},
  };
  // The order of the entries is the second index of kDie, so the two tables must be changed
  // together. Each key is one of the low five bits of register 0xBD.
  const struct {
    const char* name;
    uint8_t key;
  } kInstruments[5] = {{"bass drum", 0x10}, {"hi-hat", 0x01}, {"tom-tom", 0x04}, {"snare", 0x08}, {"cymbal", 0x02}};
  // The die's renders, by state, instrument and form (on; off one frame and on again).
  const uint64_t kDie[3][5][2] = {
      {{0x3D80175BC8B355F5ull, 0xCAD681800DD7304Cull}, {0xC9C3544A438DF950ull, 0xEBD72E44D1285F8Bull},
       {0x34B333A0C6C009FDull, 0xF5F203EBA5977D8Bull}, {0xA124808E42E0407Dull, 0x3C136AE4EFD3C336ull},
       {0xDA4D06AE6A2B6145ull, 0x0D0DC0CF3EB96AE0ull}},
      {{0xE814C030F54A671Aull, 0x4477D7D2546BA499ull}, {0xE814C030F54A671Aull, 0x4477D7D2546BA499ull},
       {0xE814C030F54A671Aull, 0x4477D7D2546BA499ull}, {0xE814C030F54A671Aull, 0x4477D7D2546BA499ull},
       {0xE814C030F54A671Aull, 0x4477D7D2546BA499ull}},
      {{0xD25E28F75A49A419ull, 0x83A7CCE4F5BEA426ull}, {0x94CEDE8EB86EB6F1ull, 0xDCC716334BE739A6ull},
       {0xC356F890457BC1EBull, 0xCA43F8497F8CA4EDull}, {0xF3FD9CF4937A2FC6ull, 0xC9108C634D0A0501ull},
       {0x539EB81C80FB7302ull, 0x10A6327B97B11EC6ull}},
  };
  // Offsets 0x10 to 0x15 give the six slots the same four writes; the first yields "w 30 01|w 50
  // 00|w 70 F4|w 90 46|". The closing bar lets the next piece follow directly.
  std::string slots;
  for (int offset = 0x10; offset < 0x16; ++offset) {
    char line[64];
    std::snprintf(line, sizeof line, "w %02X 01|w %02X 00|w %02X F4|w %02X 46|", 0x20 + offset, 0x40 + offset,
                  0x60 + offset, 0x80 + offset);
    slots += line;
  }
  for (int s = 0; s < 3; ++s)
    for (int i = 0; i < 5; ++i)
      for (int offOn = 0; offOn < 2; ++offOn) {
        char on[16];
        // Bit 0x20 switches rhythm mode on in the same write that keys the instrument, so the
        // hi-hat gets "w BD 21".
        std::snprintf(on, sizeof on, "w BD %02X", 0x20 | kInstruments[i].key);
        // A state's text is empty or brings its own leading bar, so no blank line arises. The
        // keyed and unkeyed states differ only in bit 0x20 of the 0xB6-0xB8 writes, 2E against 0E
        // for channel 6.
        std::string script = slots + "w A0 9B|w B0 07" + kStates[s][1] + "|s 3000|" + on;
        // The second form runs 3000 + 1500 + 1 + 6 = 4507 samples, the first 3006.
        if (offOn) script += std::string("|s 1500|w BD 00|s 1|") + on;
        script += "|s 6";
        size_t samples = 0;
        EXPECT_EQ(RenderHash(Lines(script), &samples), kDie[s][i][offOn])
            << kStates[s][0] << ", " << kInstruments[i].name << (offOn ? ", off one frame and on again" : "");
      }
}

TEST(Ym3812Reference, ShortScriptsWhereTheRandomSearchFoundTheDieApart) {
  // Sets up channel 0 without writing 0xB0, so the note stays unkeyed until a case keys it itself
  // or leaves that to the timer. It has no closing bar; text appended to it must start with one.
  const std::string kVoice = "w 20 21|w 23 01|w 40 10|w 43 00|w 60 F3|w 63 F4|w 80 24|w 83 24|w C0 06|w A0 40";
  const struct {
    const char* name;
    std::string script;
    // The sum of the script's "s" counts, for example 3165 + 6957 + 4 = 10126 for the louder
    // hi-hat. It has to be updated with the script.
    size_t samples;
    uint64_t die;
  } cases[] = {
      {"rhythm on: the hi-hat's first frame reads slot 0's phase bits", "w B0 25|s 1122|w BD 2F|s 4", 1126,
       0xF18A878FC596B6BAull},
      {"rhythm on: slot 0's phase bits, not its channel's carrier's, at another multiplier",
       "w 20 05|w B0 25|s 1122|w BD 2F|s 4", 1126, 0xF18A878FC596B6BAull},
      {"rhythm on: a louder hi-hat, channel 0 pitched but silent",
       "w 71 85|s 3165|w B7 27|w B0 07|s 6957|w BD 7C|s 4", 10126, 0xB8A038789AD4B053ull},
      {"0xB9 reaches channel 0's carrier a frame late, its modulator as 0xB0 does",
       kVoice + "|w B0 31|s 2000|w B9 12|s 40", 2040, 0x9E072BE791F78EF9ull},
      {"0xA9-0xAB store channels 0-2 at positions 9-11",
       kVoice + "|w 21 02|w 24 03|w 22 01|w 25 01|w 61 F3|w 64 F4|w 62 F3|w 65 F4|w B0 31|w B1 2D|w B2 29|s 2000"
                "|w A9 57|w AA 57|w AB 57|s 3|w A9 1A|s 30",
       2033, 0xDDF14D7FDD8DEC98ull},
      {"0xA9 at position 9: an operator write of slot 9 after it lands two frames later",
       "w 28 01|w 2B 01|w 48 10|w 4B 00|w 68 F3|w 6B F4|w A3 40|w B3 31|s 1000|w A9 57|w 4B 20|s 30", 1030,
       0x64320DC7DA0E696Full},
      {"CSM: timer 1's start keys every slot on", "w 74 FF|s 2523|w 08 80|w 04 21|s 11", 2534,
       0x5561094E2348BDD9ull},
      {"CSM: a start's preset written in the same burst", kVoice + "|w 08 80|s 100|w 04 01|w 02 FD|s 60", 160,
       0x32A584860F5152ADull},
      {"CSM: the overflow after a preset changed while running",
       "s 658|w 03 EB|w 04 41|s 1207|w B6 11|s 1561|w 02 CC|s 927|w 08 C0|s 11", 4364, 0xEEA17CFF295FED9Bull},
      {"CSM: stopped on a tick's frame, the tick still counts", kVoice + "|w 02 FF|w 08 80|w 04 01|s 9|w 04 00|s 40",
       49, 0xD2826A0ED73E8E46ull},
  };
  for (const auto& k : cases) {
    size_t samples = 0;
    // This call fills samples, so it must come before the length check. A wrong length points to
    // the script or its timing, a wrong hash alone to the sample values.
    EXPECT_EQ(RenderHash(Lines(k.script), &samples), k.die) << k.name;
    EXPECT_EQ(samples, k.samples) << k.name;
  }
}

}  // namespace
}  // namespace pellidor
