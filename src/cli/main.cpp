/*
 * Registers the subcommands, checks the first argument by hand, then parses the line and calls the
 * runner of the chosen subcommand. Parsing only fills in options; the work happens in the runner,
 * whose result is the exit code. Registration has to come first, since the check searches the list
 * it fills.
 */
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/hooks.h"
#include "cli/commands.h"
#include "pellidor/pellidor.h"

using namespace pellidor::cli;

int main(int argc, char** argv) {
  pellidor::InstallDefaultHooksOnce();
  CLI::App app{"pellidor: plays, renders and inspects D00 and D01 songs", "pellidor"};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("pellidor ") + pellidor_library_version());
  Commands commands;
  RegisterSongCommands(app, commands);
  RegisterPlaybackCommands(app, commands);
  RegisterOplCommands(app, commands);
  // A first word that is no option and no subcommand is a mistyped subcommand.
  const std::string first = argc > 1 ? argv[1] : "";
  // Only help and version may stand before a subcommand.
  if (!first.empty() && first[0] == '-' && first != "-h" && first != "--help" && first != "--version") {
    std::fprintf(stderr, "pellidor: unknown option '%s'; see pellidor --help\n", argv[1]);
    return ExitUsage;
  }
  if (argc > 1 && argv[1][0] != '-') {
    bool known = false;
    for (const Command& c : commands) known = known || c.sub->get_name() == argv[1];
    if (!known) {
      std::fprintf(stderr, "pellidor: unknown command '%s'; see pellidor --help\n", argv[1]);
      return ExitUsage;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 also throws for help and version, with code 0, and exit() prints their text. Real
    // errors, including those thrown by option callbacks, become one line and code 64 instead of
    // the library's own code.
    if (e.get_exit_code() == 0) return app.exit(e);
    std::fprintf(stderr, "pellidor: %s\n", e.what());
    return ExitUsage;
  }
  for (const Command& c : commands)
    if (c.sub->parsed()) return c.run();
  return ExitUsage;
}
