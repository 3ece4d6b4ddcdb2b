// `skirmish play`: the game in a window (keyboard, mouse or touch emulation), against a server or an embedded one.
#include <CLI/CLI.hpp>

#include "apps/Cli.h"

namespace sk::apps {

void AddPlayCommand(CLI::App& app, CommandToRun& toRun) {
  CLI::App* command = app.add_subcommand("play", "Play in a window, against a server or an embedded one");
  command->callback([&toRun] { toRun.run = [] { return NotBuiltYet("play"); }; });
}

}  // namespace sk::apps
