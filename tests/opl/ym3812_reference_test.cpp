// Every public OPL script at the native rate against its target render (opl-reference README).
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

void Collect(void* context, const int16_t* data, int32_t count) {
  auto* out = static_cast<std::vector<int16_t>*>(context);
  out->insert(out->end(), data, data + count);
}

TEST(Ym3812Reference, EveryPublicScriptIsBitExact) {
  InstallDefaultHooksOnce();
  const std::vector<std::string> names = ScriptNames();
  if (names.empty()) GTEST_SKIP() << "no ../shared/opl-reference";
  int exact = 0;
  for (const std::string& name : names) {
    std::string script;
    std::vector<int16_t> target, ours;
    ASSERT_TRUE(ReadText(SharedPath("opl-reference/scripts/" + name + ".opl"), &script)) << name;
    if (!ReadS16(SharedPath("opl-reference/ymfm-chip/" + name + ".s16"), &target)) {
      ASSERT_TRUE(ReadS16(SharedPath("opl-reference/ymfm/" + name + ".s16"), &target)) << name;
    }
    int32_t badLine = 0;
    ASSERT_EQ(RenderOplScript(script.data(), static_cast<int32_t>(script.size()), kYm3812NativeRate,
                              OplSampleSink{&ours, Collect}, &badLine),
              OplScriptOk)
        << name << " line " << badLine;
    ASSERT_EQ(ours.size(), target.size()) << name;
    size_t first = 0;
    while (first < ours.size() && ours[first] == target[first]) ++first;
    if (first == ours.size()) {
      ++exact;
    } else {
      size_t diffs = 0;
      for (size_t i = 0; i < ours.size(); ++i) diffs += ours[i] != target[i];
      ADD_FAILURE() << name << ": first difference at sample " << first << " (ours " << ours[first] << ", target "
                    << target[first] << "), " << diffs << " of " << ours.size() << " differ";
    }
  }
  std::printf("bit-exact: %d of %zu scripts\n", exact, names.size());
}

}  // namespace
}  // namespace pellidor
