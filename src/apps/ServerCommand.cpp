// `skirmish server`: the room service on a UDP port, with a status line and a clean shutdown on Ctrl-C.
#include <CLI/CLI.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>

#include "apps/Cli.h"
#include "platform/net/transport/EnetServerTransport.h"
#include "server/RoomServer.h"

namespace sk::apps {

namespace {

std::atomic<bool> g_stopServer{false};

extern "C" void StopServerOnSignal(int) { g_stopServer.store(true); }

struct ServerOptions {
  std::string bind = "0.0.0.0";
  int port = 7777;
  int maxPeers = 4000;
  double statusSeconds = 5;
  double durationSeconds = 0;  // 0 = until Ctrl-C
  server::ServerSettings settings;
};

int RunServer(const ServerOptions& o) {
  std::string error;
  auto transport = net::EnetServerTransport::Create(o.bind, static_cast<uint16_t>(o.port),
                                                    static_cast<size_t>(o.maxPeers), error);
  if (!transport) {
    std::fprintf(stderr, "skirmish server: %s\n", error.c_str());
    return 1;
  }
  const uint16_t port = transport->port();
  server::RoomServer server(std::move(transport), o.settings);
  server.log().SetSink([](const LogEntry& e) {
    std::printf("%s%s\n", e.level == LogLevel::Log ? "" : (std::string(LogLevelName(e.level)) + ": ").c_str(),
                e.message.c_str());
    std::fflush(stdout);
  });
  std::signal(SIGINT, StopServerOnSignal);
  std::signal(SIGTERM, StopServerOnSignal);
  std::printf("room service listening on %s:%u (protocol %08x, up to %d clients, %d rooms)\n", o.bind.c_str(), port,
              net::MessageCodec::ProtocolHash(), o.settings.maxClients, o.settings.maxRooms);
  std::fflush(stdout);

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto lastStatus = start;
  server::ServerStats last = server.stats();
  while (!g_stopServer.load()) {
    server.RunTick();
    const auto now = Clock::now();
    const double sinceStatus = std::chrono::duration<double>(now - lastStatus).count();
    if (o.statusSeconds > 0 && sinceStatus >= o.statusSeconds) {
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
  CLI::App* command = app.add_subcommand("server", "Run the room service on a UDP port");
  auto o = std::make_shared<ServerOptions>();
  command->add_option("--port", o->port, "UDP port (0 picks a free one)")->capture_default_str()->check(CLI::Range(0, 65535));
  command->add_option("--bind", o->bind, "IPv4 address to listen on")->capture_default_str();
  command->add_option("--max-rooms", o->settings.maxRooms, "Rooms the server holds at most")->capture_default_str();
  command->add_option("--max-clients", o->settings.maxClients, "Connections the server accepts at most")
      ->capture_default_str();
  command->add_option("--max-connections-per-address", o->settings.maxConnectionsPerAddress,
                      "Connections from one IP address at once (raise it for many bots on one machine)")
      ->capture_default_str()
      ->check(CLI::Range(1, 1 << 20));
  command->add_option("--calls-per-second", o->settings.callsPerSecond, "Remote calls a client may send per second")
      ->capture_default_str();
  command->add_option("--property-writes-per-second", o->settings.propertyWritesPerSecond,
                      "Property writes a client may send per second")
      ->capture_default_str();
  command->add_option("--cache-limit", o->settings.maxCachedEventsPerRoom,
                      "Stored instantiations and buffered calls per room")
      ->capture_default_str();
  command->add_option("--status-interval", o->statusSeconds, "Seconds between status lines (0 = none)")
      ->capture_default_str();
  command->add_option("--duration", o->durationSeconds, "Stop after this many seconds (0 = until Ctrl-C)");
  command->callback([&toRun, o] { toRun.run = [o] { return RunServer(*o); }; });
}

}  // namespace sk::apps
