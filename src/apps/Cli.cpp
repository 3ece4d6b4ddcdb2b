// Top-level command line: version, help, and dispatch to the sub-command that was named.
#include "apps/Cli.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <string>

namespace sk::apps {

int NotBuiltYet(std::string_view command) {
  std::fprintf(stderr, "skirmish %.*s: not built yet\n", int(command.size()), command.data());
  return kExitNotBuiltYet;
}

int Main(int argc, char** argv) {
  CLI::App app{"Skirmish: a multiplayer first-person shooter (deathmatch, team deathmatch, gun game).",
               "skirmish"};
  app.set_version_flag("--version", std::string("skirmish ") + SKIRMISH_VERSION, "Print the version and exit");
  app.require_subcommand(0, 1);

  CommandToRun toRun;
  AddDemoCommand(app, toRun);
  AddServerCommand(app, toRun);
  AddPlayCommand(app, toRun);
  AddBotCommand(app, toRun);
  AddLoadCommand(app, toRun);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version are "errors" with exit code 0; everything else is a usage error.
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  }
  if (!toRun.run) {
    std::cerr << "skirmish: name a sub-command\n\n" << app.help();
    return kExitUsage;
  }
  return toRun.run();
}

}  // namespace sk::apps
