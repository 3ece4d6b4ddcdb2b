// The command line of the one Skirmish binary: `skirmish <sub-command> [options]`.
// Each sub-command registers itself from its own file (DemoCommand.cpp, ServerCommand.cpp, ...) through
// an Add<Name>Command function, so each can grow its options and its run function on its own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "apps/PlayCommand.h"

namespace CLI {
class App;
}

namespace sk::apps {

// Exit codes of the binary.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;        // bad flags, or no sub-command (help goes to stderr)
constexpr int kExitNotBuiltYet = 2;  // the sub-command exists but does nothing yet
constexpr int kExitNoService = 3;    // the room service could not be reached (or refused the client)

// What the parsed sub-command will do. A registration sets `run` from its sub-command's callback (with
// the parsed options captured); Main runs it after parsing finished, outside the parser.
struct CommandToRun {
  std::function<int()> run;
};

// Parses the command line and runs the chosen sub-command; returns the process exit code.
// `play` runs the window client (nullptr: a build without one).
int Main(int argc, char** argv, PlayFunction play = nullptr);

void AddDemoCommand(CLI::App& app, CommandToRun& toRun);
void AddServerCommand(CLI::App& app, CommandToRun& toRun);
void AddPlayCommand(CLI::App& app, CommandToRun& toRun, PlayFunction play);
void AddBotCommand(CLI::App& app, CommandToRun& toRun);
void AddLoadCommand(CLI::App& app, CommandToRun& toRun);

// "host:port" (the last colon splits, so the host may hold colons); false for anything else.
bool SplitHostPort(const std::string& text, std::string& host, uint16_t& port);

// Placeholder body of a sub-command that is not written yet: says so on stderr, returns kExitNotBuiltYet.
int NotBuiltYet(std::string_view command);

}  // namespace sk::apps
