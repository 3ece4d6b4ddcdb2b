// The command line of the one Skirmish binary: `skirmish <sub-command> [options]`.
// Each sub-command registers itself from its own file (DemoCommand.cpp, ServerCommand.cpp, ...) through
// an Add<Name>Command function, so each can grow its options and its run function on its own.
#pragma once

#include <functional>
#include <string_view>

namespace CLI {
class App;
}

namespace sk::apps {

// Exit codes of the binary.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;        // bad flags, or no sub-command (help goes to stderr)
constexpr int kExitNotBuiltYet = 2;  // the sub-command exists but does nothing yet

// What the parsed sub-command will do. A registration sets `run` from its sub-command's callback (with
// the parsed options captured); Main runs it after parsing finished, outside the parser.
struct CommandToRun {
  std::function<int()> run;
};

// Parses the command line and runs the chosen sub-command; returns the process exit code.
int Main(int argc, char** argv);

void AddDemoCommand(CLI::App& app, CommandToRun& toRun);
void AddServerCommand(CLI::App& app, CommandToRun& toRun);
void AddPlayCommand(CLI::App& app, CommandToRun& toRun);
void AddBotCommand(CLI::App& app, CommandToRun& toRun);
void AddLoadCommand(CLI::App& app, CommandToRun& toRun);

// Placeholder body of a sub-command that is not written yet: says so on stderr, returns kExitNotBuiltYet.
int NotBuiltYet(std::string_view command);

}  // namespace sk::apps
