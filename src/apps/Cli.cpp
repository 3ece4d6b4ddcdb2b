// Top-level command line: version, help, and dispatch to the sub-command that was named.
#include "apps/Cli.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/core/Value.h"

namespace sk::apps {

// Registers the sub-commands with one parser, parses, then runs whatever the chosen sub-command's
// callback stored in toRun. The helpers serve the commands: SplitHostPort writes host and port
// only once both have passed its checks, so a refusal leaves the caller's values alone.
bool SplitHostPort(const std::string& text, std::string& host, uint16_t& port) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  int p = 0;
  // The range is checked while the port is still an int: 70000 is refused here, where the cast
  // below would wrap it to 4464.
  if (!ParseInt(text.substr(colon + 1), p) || p <= 0 || p > 65535) return false;
  host = text.substr(0, colon);
  port = static_cast<uint16_t>(p);
  return true;
}

int NotBuiltYet(std::string_view command) {
  std::fprintf(stderr, "skirmish %.*s: not built yet\n", int(command.size()), command.data());
  return kExitNotBuiltYet;
}

int Main(int argc, char** argv, PlayFunction play) {
  CLI::App app{"Skirmish: a multiplayer first-person shooter (deathmatch, team deathmatch, gun game).",
               "skirmish"};
  app.set_version_flag("--version", std::string("skirmish ") + SKIRMISH_VERSION, "Print the version and exit");
  app.require_subcommand(0, 1);

  CommandToRun toRun;
  AddDemoCommand(app, toRun);
  AddServerCommand(app, toRun);
  AddPlayCommand(app, toRun, play);
  AddBotCommand(app, toRun);
  AddLoadCommand(app, toRun);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version are "errors" with exit code 0; everything else is a usage error.
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  }
  // Parsing accepts zero sub-commands, so run can still be empty, and calling it would throw.
  if (!toRun.run) {
    std::cerr << "skirmish: name a sub-command\n\n" << app.help();
    return kExitUsage;
  }
  return toRun.run();
}

}  // namespace sk::apps
