// The pellidor subcommands. Each Register function adds its subcommands to the app and the list of
// runners; a runner returns the process exit code.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace pellidor::cli {

enum ExitCode : int { ExitOk = 0, ExitUnreadable = 1, ExitInvalid = 2, ExitUsage = 64 };

struct Command {
  CLI::App* sub;
  std::function<int()> run;
};
using Commands = std::vector<Command>;

void RegisterSongCommands(CLI::App& app, Commands& commands);      // info, trace, length
void RegisterOplCommands(CLI::App& app, Commands& commands);       // opl
void RegisterPlaybackCommands(CLI::App& app, Commands& commands);  // render, play, vgm

// subsong -1: every subsong; loops: the passes of the total length shown beside one pass.
int RunInfo(const std::vector<std::string>& files, bool json, int32_t subsong = -1, int32_t loops = 2);
int RunTrace(const std::string& file, int32_t subsong, int32_t ticks);
int RunLength(const std::string& file, int32_t subsong);

}  // namespace pellidor::cli
