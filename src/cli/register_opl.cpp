#include <CLI/CLI.hpp>
#include <memory>

#include "cli/cmd_opl.h"
#include "cli/commands.h"
#include "opl/ym3812.h"

namespace pellidor::cli {

void RegisterOplCommands(CLI::App& app, Commands& commands) {
  struct Options {
    std::string script, output;
    int rate = kYm3812NativeRate;
  };
  auto o = std::make_shared<Options>();
  auto* opl = app.add_subcommand("opl", "Render an OPL register script to raw signed 16-bit mono");
  opl->add_option("SCRIPT", o->script, "OPL script (w RR VV / s N lines)")->required();
  opl->add_option("-o,--output", o->output, "Output file (.s16)")->required();
  opl->add_option("--rate", o->rate, "Sample rate in Hz (default: the chip's own 49716)");
  commands.push_back({opl, [o] { return RunOplCommand(o->script, o->output, o->rate); }});
}

}  // namespace pellidor::cli
