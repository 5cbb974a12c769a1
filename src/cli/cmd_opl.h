// pellidor opl SCRIPT -o OUT.s16 [--rate HZ]: renders an OPL script to raw s16le mono.
#pragma once
#include <string>

namespace pellidor::cli {

// 0 ok, 1 cannot read the script or write the output, 2 bad script, 64 bad usage (rate outside
// 8000..192000); messages go to stderr.
int RunOplCommand(const std::string& scriptPath, const std::string& outPath, int rate);

}  // namespace pellidor::cli
