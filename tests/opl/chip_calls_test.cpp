// The process-wide chip calls, the OPL script parser and the opl command.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/cmd_opl.h"
#include "opl/chip.h"
#include "opl/opl_script.h"
#include "opl/ym3812.h"
#include "opl_test_files.h"
#include "base/hooks.h"

namespace pellidor {
namespace {

// Checks the process-wide chip against a separate Ym3812 instance, then the script parser, the
// renderer built on it and the command that writes samples to a file. The process holds one chip
// at a time: it must be created before writes count and destroyed before another can be created.
// Scripts mix register writes with waits counted in samples at the chip's native rate, and
// rendering at other rates keeps the times. The command reports its outcome as an exit code.
TEST(ChipCalls, OneChipAtATime) {
  InstallDefaultHooksOnce();
  std::vector<int16_t> buffer(64, 7);
  ChipRender(0, buffer.data(), 64);  // no chip: silence
  for (int16_t s : buffer) EXPECT_EQ(s, 0);
  EXPECT_EQ(ChipWrite(0, 0, 0x20), -1);
  EXPECT_EQ(ChipRead(0, 0), 0);
  EXPECT_EQ(ChipCreate(1, 3579545, 7000), -1);
  EXPECT_EQ(ChipCreate(2, 3579545, 44100), -1);
  ASSERT_EQ(ChipCreate(1, 3579545, 44100), 0);
  EXPECT_EQ(ChipCreate(1, 3579545, 44100), -1);
  EXPECT_EQ(ChipRead(0, 0), 0x06);
  EXPECT_EQ(ChipWrite(1, 0, 0x20), -1);
  // The chip renders what an instance renders for the same writes.
  Ym3812* twin = Ym3812Create(44100);
  const uint8_t writes[][2] = {{0x20, 0x01}, {0x23, 0x01}, {0x43, 0x00}, {0x63, 0xF4}, {0x83, 0x24}, {0xA0, 0x98}, {0xB0, 0x32}};
  for (const auto& w : writes) {
    EXPECT_EQ(ChipWrite(0, 0, w[0]), 0);
    EXPECT_EQ(ChipWrite(0, 1, w[1]), 0);
    Ym3812Write(twin, 0, w[0]);
    Ym3812Write(twin, 1, w[1]);
  }
  std::vector<int16_t> a(2000), b(2000);
  ChipRender(0, a.data(), 2000);
  Ym3812Render(twin, b.data(), 2000);
  EXPECT_EQ(a, b);
  Ym3812Destroy(twin);
  ChipDestroy();
  ChipDestroy();
  ASSERT_EQ(ChipCreate(1, 3579545, 49716), 0);
  ChipRender(0, a.data(), 100);
  for (int16_t s : std::vector<int16_t>(a.begin(), a.begin() + 100)) EXPECT_EQ(s, 0);  // starts reset
  ChipDestroy();
}

// Registers and values are hexadecimal bytes, waits are decimal. The good script waits 10 + 0 + 5
// = 15 samples, and its last line needs no line break. Comments, blank lines, leading spaces and
// carriage returns are accepted.
TEST(OplScript, ParsesCommandsCommentsAndBlankLines) {
  const std::string good = "# header\n\nw 01 20   # enable\r\nw a0 4  \n s 10\ns 0\nw B0 32\ns 5 # tail";
  // Starts at a value the check does not leave behind, so the 0 below shows that success writes it
  // too.
  int32_t bad = -1;
  EXPECT_EQ(CheckOplScript(good.data(), static_cast<int32_t>(good.size()), &bad), OplScriptOk);
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(OplScriptSamples(good.data(), static_cast<int32_t>(good.size())), 15);
  // Among the faults are a missing or extra operand, an unknown command, a negative wait, a digit
  // that is not hexadecimal, and 100, which is more than a byte holds.
  for (const char* text : {"w 01\n", "w 01 20 30\n", "x 01 20\n", "s -1\n", "s 1x\n", "w 100 00\n", "w 0g 00\n",
                           "ss 10\n", "s\n", "w 01 20\ns 10\nbogus\n"}) {
    const std::string t = text;
    EXPECT_EQ(CheckOplScript(t.data(), static_cast<int32_t>(t.size()), &bad), OplScriptBad) << text;
    EXPECT_GE(bad, 1) << text;
    EXPECT_EQ(OplScriptSamples(t.data(), static_cast<int32_t>(t.size())), -1) << text;
  }
  const std::string third = "w 01 20\ns 10\nbogus\n";
  CheckOplScript(third.data(), static_cast<int32_t>(third.size()), &bad);
  // Lines count from 1, so the fault in the last of three gives 3.
  EXPECT_EQ(bad, 3);
}

// The sink may be handed the output in several pieces; appending them keeps their order.
void Collect(void* context, const int16_t* data, int32_t count) {
  auto* out = static_cast<std::vector<int16_t>*>(context);
  out->insert(out->end(), data, data + count);
}

TEST(OplScript, OtherRatesKeepTheScriptTimes) {
  InstallDefaultHooksOnce();
  // Holds a note for 49716 samples and releases it for 24858, half as long, about 1.5 seconds in
  // total.
  const std::string script = "w 20 01\nw 23 01\nw 63 F4\nw 83 24\nw A0 98\nw B0 32\ns 49716\nw B0 12\ns 24858\n";
  // The expected length is rounded down: at 44100 it comes to 66150 samples.
  for (int32_t rate : {8000, 44100, 49716, 96000}) {
    std::vector<int16_t> out;
    int32_t bad = 0;
    ASSERT_EQ(RenderOplScript(script.data(), static_cast<int32_t>(script.size()), rate, OplSampleSink{&out, Collect}, &bad),
              OplScriptOk);
    // 74574 native samples = 74574 x 72 / 3579545 s.
    EXPECT_EQ(static_cast<int64_t>(out.size()), rate == 49716 ? 74574 : int64_t{74574} * rate * 72 / 3579545) << rate;
  }
}

TEST(OplCommand, RendersChecksAndReportsErrors) {
  InstallDefaultHooksOnce();
  const std::string dir = ::testing::TempDir();
  const std::string script = dir + "/opl_command_test.opl", out = dir + "/opl_command_test.s16";
  {
    std::FILE* f = std::fopen(script.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("w 20 01\nw 23 01\nw 63 F4\nw 83 24\nw A0 98\nw B0 32\ns 1000\n", f);
    std::fclose(f);
  }
  EXPECT_EQ(cli::RunOplCommand(script, out, 49716), 0);
  std::vector<int16_t> samples;
  ASSERT_TRUE(testing::ReadS16(out, &samples));
  EXPECT_EQ(samples.size(), 1000u);
  EXPECT_EQ(cli::RunOplCommand(script, out, 44100), 0);
  ASSERT_TRUE(testing::ReadS16(out, &samples));
  // This is 887, fewer than the 1000 of the first run, so the older output must have been replaced
  // and not added to.
  EXPECT_EQ(samples.size(), static_cast<size_t>(int64_t{1000} * 44100 * 72 / 3579545));
  // One below 8000 and one above 192000 give 64, the code for wrong usage. A file that cannot be
  // opened gives 1, and a faulty script gives 2.
  EXPECT_EQ(cli::RunOplCommand(script, out, 7999), 64);
  EXPECT_EQ(cli::RunOplCommand(script, out, 192001), 64);
  EXPECT_EQ(cli::RunOplCommand(dir + "/no_such_script.opl", out, 49716), 1);
  EXPECT_EQ(cli::RunOplCommand(script, dir + "/no_such_dir/out.s16", 49716), 1);
  {
    // Overwrites the good script with one whose second line is no command.
    std::FILE* f = std::fopen(script.c_str(), "wb");
    std::fputs("w 20 01\nq\n", f);
    std::fclose(f);
  }
  EXPECT_EQ(cli::RunOplCommand(script, out, 49716), 2);
  std::remove(script.c_str());
  std::remove(out.c_str());
}

TEST(OplCommand, PublicScriptMatchesTheDie) {
  InstallDefaultHooksOnce();
  const std::string script = testing::SharedPath("opl-reference/scripts/rhythm_all_five_pattern.opl");
  std::vector<int16_t> target, ours;
  if (!testing::ReadS16(testing::SharedPath("opl-reference/die/rhythm_all_five_pattern.s16"), &target))
    GTEST_SKIP() << "no ../shared/opl-reference";
  const std::string out = ::testing::TempDir() + "/opl_command_public.s16";
  // The native rate is used so that no resampling stands between the chip's output and the
  // reference samples, which have to match exactly.
  ASSERT_EQ(cli::RunOplCommand(script, out, 49716), 0);
  ASSERT_TRUE(testing::ReadS16(out, &ours));
  EXPECT_EQ(ours, target);
  std::remove(out.c_str());
}

}  // namespace
}  // namespace pellidor
