// `skirmish server`: the room service on a UDP port, with a status line and a clean shutdown on Ctrl-C.
#include <CLI/CLI.hpp>

#include "apps/Cli.h"

namespace sk::apps {

void AddServerCommand(CLI::App& app, CommandToRun& toRun) {
  CLI::App* command = app.add_subcommand("server", "Run the room service on a UDP port");
  command->callback([&toRun] { toRun.run = [] { return NotBuiltYet("server"); }; });
}

}  // namespace sk::apps
