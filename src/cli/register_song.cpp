/*
 * Declares info, trace and length, which share one options object. That works because main
 * requires exactly one subcommand, so a run fills the fields for one of them only. The runners
 * read the object after parsing, and their copies of the shared pointer keep it alive beyond this
 * function.
 */
#include <CLI/CLI.hpp>
#include <memory>

#include "cli/commands.h"
#include "cli/options.h"

namespace pellidor::cli {

void RegisterSongCommands(CLI::App& app, Commands& commands) {
  struct Options {
    std::vector<std::string> files;
    std::string file;
    int32_t subsong = 0;
    bool subsongGiven = false;
    int32_t ticks = 3000;
    int32_t loops = 2;
    bool json = false;
  };
  auto o = std::make_shared<Options>();
  constexpr int32_t kMaxInt = 0x7FFFFFFF;
  constexpr int32_t kMaxTraceTicks = 10000000;  // 11 hours at the fastest tick rate
  // shown replaces the default in the help: info treats a missing option as every subsong, so the
  // field's 0 would mislead there.
  auto subsong = [o](CLI::App* sub, const char* help, const char* shown = nullptr) {
    AddWhole(sub, "--subsong", &o->subsong, 0, kMaxInt, help, shown)->each([o](const std::string&) {
      o->subsongGiven = true;
    });
  };

  auto* info = app.add_subcommand("info", "Show songs' headers, comments, sample files and subsong lengths");
  info->add_option("FILE", o->files, "Song files, - for standard input")->required();
  info->add_flag("--json", o->json, "One JSON object per line and file (default: text)");
  subsong(info, "Only this subsong, from 0", "all");
  AddWhole(info, "--loops", &o->loops, 1, 10, "Passes of the total length shown beside one pass");
  // Without the option RunInfo gets -1, every subsong; "--subsong 0" passes 0, the first alone.
  commands.push_back(
      {info, [o] { return RunInfo(o->files, o->json, o->subsongGiven ? o->subsong : -1, o->loops); }});

  auto* trace = app.add_subcommand("trace", "Print the register trace of a subsong");
  trace->add_option("FILE", o->file, "Song file, or - for standard input")->required();
  subsong(trace, "Subsong number, from 0");
  // Zero ticks is a valid request.
  AddWhole(trace, "--ticks", &o->ticks, 0, kMaxTraceTicks, "Ticks to trace");
  // trace and length pass the number as it is, so without the option they use subsong 0.
  commands.push_back({trace, [o] { return RunTrace(o->file, o->subsong, o->ticks); }});

  auto* length = app.add_subcommand("length", "Print a subsong's scanned length");
  length->add_option("FILE", o->file, "Song file, or - for standard input")->required();
  subsong(length, "Subsong number, from 0");
  commands.push_back({length, [o] { return RunLength(o->file, o->subsong); }});
}

}  // namespace pellidor::cli
