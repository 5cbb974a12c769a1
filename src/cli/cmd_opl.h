// pellidor opl SCRIPT -o OUT.s16 [--rate HZ] [--max-length MINUTES]: renders an OPL script to raw
// s16le mono.
#pragma once
#include <cstdint>
#include <string>

#include "opl/ym3812.h"

namespace pellidor::cli {

struct OplOptions {
  std::string script, output;
  int32_t rate = kYm3812NativeRate;
  int32_t maxMinutes = 60;  // a script rendering more is refused
};

// 0 ok, 1 cannot read the script or write the output, 2 bad script, 64 bad usage (rate outside
// 8000..192000, output naming the script, a script longer than maxMinutes); messages go to stderr.
int RunOplCommand(const OplOptions& options);
inline int RunOplCommand(const std::string& script, const std::string& output, int32_t rate) {
  return RunOplCommand(OplOptions{script, output, rate});
}

}  // namespace pellidor::cli
