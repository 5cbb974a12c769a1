#include <CLI/CLI.hpp>
#include <cstdio>

#include "cli/commands.h"
#include "base/hooks.h"

using namespace pellidor::cli;

int main(int argc, char** argv) {
  pellidor::InstallDefaultHooksOnce();
  CLI::App app{"pellidor: plays, renders and inspects D00 and D01 songs"};
  app.require_subcommand(1);
  Commands commands;
  RegisterSongCommands(app, commands);
  RegisterPlaybackCommands(app, commands);
  RegisterOplCommands(app, commands);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    std::fprintf(stderr, "pellidor: %s\n", e.what());
    return ExitUsage;
  }
  for (const Command& c : commands)
    if (c.sub->parsed()) return c.run();
  return ExitUsage;
}
