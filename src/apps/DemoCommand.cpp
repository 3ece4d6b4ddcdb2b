// `skirmish demo`: the embedded default: a room service in this process, bots that create and join a room and play
// matches through the map rotation, and a live kill feed and scoreboard on the terminal.
#include <CLI/CLI.hpp>

#include "apps/Cli.h"

namespace sk::apps {

void AddDemoCommand(CLI::App& app, CommandToRun& toRun) {
  CLI::App* command =
      app.add_subcommand("demo", "Bots play matches on a room service in this process; live kill feed and scoreboard");
  command->callback([&toRun] { toRun.run = [] { return NotBuiltYet("demo"); }; });
}

}  // namespace sk::apps
