// `skirmish load`: a room service and many simulated players on this machine's UDP loopback, and a
// report of what the service delivered, how fast, and at what cost. The pieces live in apps/load:
// the options and their checks, the player threads (ClientSwarm), the link relay, the in-process
// servers, the latency histogram and the report.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>

#include "apps/Cli.h"
#include "apps/load/LoadOptions.h"
#include "apps/load/LoadRun.h"

namespace sk::apps {

void AddLoadCommand(CLI::App& app, CommandToRun& toRun) {
  CLI::App* command = app.add_subcommand(
      "load", "A room service and many simulated players on loopback UDP: deliveries, latency, cost (load test)");
  auto o = std::make_shared<LoadOptions>();
  AddLoadOptions(*command, *o);
  command->footer(LoadHelpFooter());
  command->callback([&toRun, o] {
    toRun.run = [o] {
      LoadReport report;
      std::string error;
      if (const std::string bad = CheckLoadOptions(*o); !bad.empty()) {
        std::fprintf(stderr, "skirmish load: %s\n", bad.c_str());
        return kExitUsage;
      }
      if (!RunLoad(*o, report, error)) {
        std::fprintf(stderr, "skirmish load: %s\n", error.c_str());
        return 1;
      }
      PrintLoadReport(stdout, report);
      return kExitOk;
    };
  });
}

}  // namespace sk::apps
