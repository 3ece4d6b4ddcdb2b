// `skirmish load`: many headless bots against a server, for load tests.
#include <CLI/CLI.hpp>

#include "apps/Cli.h"

namespace sk::apps {

void AddLoadCommand(CLI::App& app, CommandToRun& toRun) {
  CLI::App* command = app.add_subcommand("load", "Run many headless bots against a server (load test)");
  command->callback([&toRun] { toRun.run = [] { return NotBuiltYet("load"); }; });
}

}  // namespace sk::apps
