// `skirmish server`: the room service on a UDP port with its configuration, log, status endpoint and admin
// commands (server/ServerHost), and a clean shutdown on Ctrl-C.
#include <CLI/CLI.hpp>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "apps/Cli.h"
#include "platform/net/transport/EnetServerTransport.h"
#include "server/ServerHost.h"
#include "server/ServerConfig.h"

namespace sk::apps {

namespace {

std::atomic<bool> g_stopServer{false};

extern "C" void StopServerOnSignal(int) { g_stopServer.store(true); }

int RunServer(const server::ServerConfig& config) {
  std::string error;
  auto transport =
      net::EnetServerTransport::Create(config.bind, static_cast<uint16_t>(config.port), config.TransportPeers(), error);
  if (!transport) {
    std::fprintf(stderr, "skirmish server: %s\n", error.c_str());
    return 1;
  }
  const uint16_t port = transport->port();
  server::ServerHost host(config, std::move(transport));
  if (!host.Start(error)) {
    std::fprintf(stderr, "skirmish server: %s\n", error.c_str());
    return 1;
  }
  std::signal(SIGINT, StopServerOnSignal);
  std::signal(SIGTERM, StopServerOnSignal);
  char line[256];
  std::snprintf(line, sizeof line, "room service listening on %s:%u (protocol %08x, up to %d clients, %d rooms)",
                config.bind.c_str(), port, net::MessageCodec::ProtocolHash(), config.room.maxClients,
                config.room.maxRooms);
  host.server().log().Log(line);
  host.Run(g_stopServer);
  host.server().log().Log("room service stopped");
  return 0;
}

}  // namespace

void AddServerCommand(CLI::App& app, CommandToRun& toRun) {
  // The settings are declared in server/ServerConfig; CLI11 only hands the arguments over, so the file,
  // the flags, the +set overrides and the help all come from the same declarations.
  CLI::App* command = app.add_subcommand("server", "Run the room service on a UDP port (--help lists the settings)");
  command->set_help_flag();
  command->prefix_command();
  command->callback([&toRun, command] {
    std::vector<std::string> args = command->remaining();
    toRun.run = [args] {
      server::ServerCommandLine line;
      std::string error;
      if (!server::ParseServerCommandLine(args, line, error)) {
        std::fprintf(stderr, "skirmish server: %s\n", error.c_str());
        return kExitUsage;
      }
      if (line.help) {
        std::fputs(server::ServerHelpText().c_str(), stdout);
        return kExitOk;
      }
      if (line.settingsTable) {
        std::fputs(server::ServerSettingsTable().c_str(), stdout);
        return kExitOk;
      }
      return RunServer(line.config);
    };
  });
}

}  // namespace sk::apps
