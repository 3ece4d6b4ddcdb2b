// `skirmish bot`: one headless bot that plays against a server like a player would.
#include <CLI/CLI.hpp>

#include "apps/Cli.h"

namespace sk::apps {

void AddBotCommand(CLI::App& app, CommandToRun& toRun) {
  CLI::App* command = app.add_subcommand("bot", "Run a headless bot against a server");
  command->callback([&toRun] { toRun.run = [] { return NotBuiltYet("bot"); }; });
}

}  // namespace sk::apps
