// `skirmish server`: the room service on a UDP port, with a status line and a clean shutdown on Ctrl-C.
#include <CLI/CLI.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "apps/Cli.h"
#include "platform/net/transport/EnetServerTransport.h"
#include "server/RoomServer.h"
#include "server/ServerConfig.h"

namespace sk::apps {

namespace {

std::atomic<bool> g_stopServer{false};

extern "C" void StopServerOnSignal(int) { g_stopServer.store(true); }

int RunServer(const server::ServerConfig& o) {
  std::string error;
  auto transport =
      net::EnetServerTransport::Create(o.bind, static_cast<uint16_t>(o.port), o.TransportPeers(), error);
  if (!transport) {
    std::fprintf(stderr, "skirmish server: %s\n", error.c_str());
    return 1;
  }
  const uint16_t port = transport->port();
  server::RoomServer server(std::move(transport), o.room);
  server.log().SetSink([](const LogEntry& e) {
    std::printf("%s%s\n", e.level == LogLevel::Log ? "" : (std::string(LogLevelName(e.level)) + ": ").c_str(),
                e.message.c_str());
    std::fflush(stdout);
  });
  std::signal(SIGINT, StopServerOnSignal);
  std::signal(SIGTERM, StopServerOnSignal);
  std::printf("room service listening on %s:%u (protocol %08x, up to %d clients, %d rooms)\n", o.bind.c_str(), port,
              net::MessageCodec::ProtocolHash(), o.room.maxClients, o.room.maxRooms);
  std::fflush(stdout);

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto lastStatus = start;
  server::ServerStats last = server.stats();
  while (!g_stopServer.load()) {
    server.RunTick();
    const auto now = Clock::now();
    const double sinceStatus = std::chrono::duration<double>(now - lastStatus).count();
    if (o.statusIntervalSeconds > 0 && sinceStatus >= o.statusIntervalSeconds) {
      const auto& s = server.stats();
      std::printf("status: %d clients, %d rooms, %.0f msg/s in, %.0f msg/s out, %llu refused, %llu malformed\n",
                  s.clients, s.rooms, (s.messagesIn - last.messagesIn) / sinceStatus,
                  (s.messagesOut - last.messagesOut) / sinceStatus, static_cast<unsigned long long>(s.refused),
                  static_cast<unsigned long long>(s.malformedPackets));
      std::fflush(stdout);
      last = s;
      lastStatus = now;
    }
    if (o.durationSeconds > 0 && std::chrono::duration<double>(now - start).count() >= o.durationSeconds) break;
  }
  std::printf("room service stopping: telling %d clients\n", server.stats().clients);
  server.Shutdown();
  std::printf("room service stopped\n");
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
