/*
 * Adds the opl subcommand: parsing fills one shared options object, and the runner queued in
 * commands later passes it to RunOplCommand.
 */
#include <CLI/CLI.hpp>
#include <memory>

#include "cli/cmd_opl.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "opl/ym3812.h"

namespace pellidor::cli {

void RegisterOplCommands(CLI::App& app, Commands& commands) {
  auto o = std::make_shared<OplOptions>();
  auto* opl = app.add_subcommand("opl", "Render an OPL register script to raw signed 16-bit mono");
  opl->add_option("SCRIPT", o->script, "OPL script (w RR VV / s N lines)")->required();
  opl->add_option("-o,--output", o->output, "Output file (.s16)")->required()->type_name("OUT");
  AddWhole(opl, "--rate", &o->rate, kYm3812MinRate, kYm3812MaxRate, "Sample rate in Hz, 49716 the chip's own")
      ->type_name("HZ");
  AddWhole(opl, "--max-length", &o->maxMinutes, 1, 6000, "Minutes of samples a script may render at most")
      ->type_name("MINUTES");
  // The runner's copy of the shared pointer keeps the options alive after this function returns;
  // the bindings above hold plain addresses into them.
  commands.push_back({opl, [o] { return RunOplCommand(*o); }});
}

}  // namespace pellidor::cli
