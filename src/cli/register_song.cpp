#include <CLI/CLI.hpp>
#include <memory>

#include "cli/commands.h"

namespace pellidor::cli {

void RegisterSongCommands(CLI::App& app, Commands& commands) {
  struct Options {
    std::string file;
    int32_t subsong = 0;
    int32_t ticks = 3000;
    bool json = false;
  };
  auto o = std::make_shared<Options>();

  auto* info = app.add_subcommand("info", "Show a song's header, comments and subsong lengths");
  info->add_option("FILE", o->file, "Song file")->required();
  info->add_flag("--json", o->json, "Print JSON");
  commands.push_back({info, [o] { return RunInfo(o->file, o->json); }});

  auto* trace = app.add_subcommand("trace", "Print the register trace of a subsong");
  trace->add_option("FILE", o->file, "Song file")->required();
  trace->add_option("--subsong", o->subsong, "Subsong number (from 0)")->check(CLI::Range(0, 0x7FFFFFFF));
  trace->add_option("--ticks", o->ticks, "Ticks to trace")->check(CLI::Range(0, 0x7FFFFFFF));
  commands.push_back({trace, [o] { return RunTrace(o->file, o->subsong, o->ticks); }});

  auto* length = app.add_subcommand("length", "Print a subsong's scanned length");
  length->add_option("FILE", o->file, "Song file")->required();
  length->add_option("--subsong", o->subsong, "Subsong number (from 0)")->check(CLI::Range(0, 0x7FFFFFFF));
  commands.push_back({length, [o] { return RunLength(o->file, o->subsong); }});
}

}  // namespace pellidor::cli
