// Every public OPL script, and the busy nine-channel workload, against the die's render: the die-timed
// form and the original one (whose bursts the chip's bus spreads out as the die's does).
#include <gtest/gtest.h>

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

// Renders OPL scripts through RenderOplScript at the native rate and compares the samples one by
// one with stored renders. The script names come from the first column of an index file, and each
// name leads to one target and two scripts that must both reproduce it. Collect gathers the
// rendered blocks into a vector, which RendersAs then checks against the target. Absent reference
// data skips a test instead of failing it.
std::vector<std::string> ScriptNames() {
  std::string index;
  std::vector<std::string> names;
  if (!ReadText(SharedPath("opl-reference/scripts/index.tsv"), &index)) return names;
  std::istringstream lines(index);
  std::string line;
  std::getline(lines, line);  // header
  // A line without a tab is taken whole, as find then returns npos.
  while (std::getline(lines, line))
    if (!line.empty()) names.push_back(line.substr(0, line.find('\t')));
  return names;
}

// Appends, since the output may arrive in several blocks; context must point to the vector that
// RendersAs put in the sink.
void Collect(void* context, const int16_t* data, int32_t count) {
  auto* out = static_cast<std::vector<int16_t>*>(context);
  out->insert(out->end(), data, data + count);
}

// Renders script at the native rate and compares it with target; false (with a failure) if it differs.
bool RendersAs(const std::string& scriptPath, const std::vector<int16_t>& target) {
  std::string script;
  std::vector<int16_t> ours;
  EXPECT_TRUE(ReadText(scriptPath, &script)) << scriptPath;
  // Printed with the failure message if the script isn't accepted.
  int32_t badLine = 0;
  EXPECT_EQ(RenderOplScript(script.data(), static_cast<int32_t>(script.size()), kYm3812NativeRate,
                            OplSampleSink{&ours, Collect}, &badLine),
            OplScriptOk)
      << scriptPath << " line " << badLine;
  EXPECT_EQ(ours.size(), target.size()) << scriptPath;
  size_t first = 0;
  while (first < ours.size() && first < target.size() && ours[first] == target[first]) ++first;
  // Equal samples aren't enough: when one render is a prefix of the other, the sizes differ and
  // this falls through to the failure.
  if (first == ours.size() && ours.size() == target.size()) return true;
  size_t diffs = 0;
  // Counts over the common length only, so a pure length mismatch reports 0 differing samples.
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
    // A missing target ends the test here, whereas a mismatch in RendersAs lets the remaining
    // scripts run.
    ASSERT_TRUE(ReadS16(SharedPath("opl-reference/die/" + name + ".s16"), &target)) << name;
    // Both results are computed before they are combined, so a failure of the timed form doesn't
    // keep the original from being checked.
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
  // The results can be ignored because RendersAs records its own failures.
  RendersAs(SharedPath("opl-reference/die/bench/busy9.die.opl"), target);
  RendersAs(SharedPath("opl-reference/bench/busy9.opl"), target);
}

}  // namespace
}  // namespace pellidor
