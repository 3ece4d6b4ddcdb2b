// `skirmish server`: the room service on a UDP port with its configuration, log, status endpoint and admin
// commands (server/ServerHost), and a clean shutdown on Ctrl-C.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "apps/Cli.h"
#include "bots/BotFill.h"
#include "platform/net/transport/EnetServerTransport.h"
#include "server/ServerHost.h"
#include "server/ServerLog.h"
#include "server/ServerConfig.h"

namespace sk::apps {

namespace {

std::atomic<bool> g_stopServer{false};

extern "C" void StopServerOnSignal(int) { g_stopServer.store(true); }

// How many bots the fill may host at once: a few rooms' worth, never the whole service.
int HostedBotLimit(const server::ServerConfig& config) { return std::min(4 * config.bots, config.room.maxClients - 1); }

int RunServer(server::ServerConfig config) {
  std::string error;
  if (config.bots > 0) {
    // The hosted bots and their lobby scout all connect from this machine: the per-address limit
    // is for strangers, so it grows by them, and people playing from this machine still get in.
    config.room.maxConnectionsPerAddress += HostedBotLimit(config) + 1;
  }
  auto transport =
      net::EnetServerTransport::Create(config.bind, static_cast<uint16_t>(config.port), config.TransportPeers(), error);
  if (!transport) {
    std::fprintf(stderr, "skirmish server: %s\n", error.c_str());
    return 1;
  }
  const uint16_t port = transport->port();
  // Room workers, each on its own port: clients reach them at worker-host (or the lobby's host).
  std::vector<server::RoomService::WorkerEndpoint> workers;
  for (int n = 1; n <= config.WorkerCount(); ++n) {
    const int workerPort = config.workerPort ? config.workerPort + n - 1 : 0;
    if (workerPort > 65535) {
      std::fprintf(stderr, "skirmish server: worker %d would listen on port %d, past 65535 (worker-port %d)\n", n,
                   workerPort, config.workerPort);
      return 1;
    }
    auto worker = net::EnetServerTransport::Create(config.bind, static_cast<uint16_t>(workerPort),
                                                   config.TransportPeers(), error);
    if (!worker) {
      std::fprintf(stderr, "skirmish server: room worker %d: %s\n", n, error.c_str());
      return 1;
    }
    const std::string address = config.workerHost + ":" + std::to_string(worker->port());
    workers.push_back({std::move(worker), address});
  }
  server::ServerHost host(config, std::move(transport), std::move(workers));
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
  // Bots beside the service: clients of its own port, stepped in real time on their own thread.
  std::atomic<bool> stopBots{false};
  std::thread bots;
  if (config.bots > 0) {
    BotFillOptions fill;
    fill.playersPerRoom = config.bots;
    fill.mode = config.botMode;
    fill.map = config.botMap;
    fill.timeLimit = static_cast<float>(config.botTimeLimit);
    fill.maxBots = HostedBotLimit(config);
    // Processes sharing a directory each host bots: they must not all pick the same names and rooms.
    if (!config.directory.empty()) fill.seed = (static_cast<uint64_t>(std::random_device{}()) << 1) | 1;
    if (server::RedisRoomDirectory* shared = host.sharedDirectory())
      fill.looksAfter = [shared](const std::string& room) {
        for (const auto& r : shared->RoomsElsewhere())
          if (r.listing.name == room) return false;
        return true;
      };
    std::string skillError;
    fill.skill.Parse(config.botSkill, skillError);  // checked with the settings
    const std::string address = config.bind == "0.0.0.0" ? "127.0.0.1" : config.bind;
    fill.connect = [address, port](NetClient& net) { net.UseServer(address, port); };
    const std::string logFile = config.logFile;
    bots = std::thread([fill, logFile, &stopBots] {
      // The bots' lines go where the server's go, through their own handle (one write per line).
      server::ServerLog log;
      std::string logError;
      if (!log.Open(logFile, logError)) log.Open("", logError);
      BotFill botFill(fill, [&log](const std::string& line) { log.Write(LogLevel::Log, line); });
      botFill.Start();
      using Clock = std::chrono::steady_clock;
      auto next = Clock::now();
      while (!stopBots.load()) {
        botFill.Step();
        next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(fill.frameTime));
        std::this_thread::sleep_until(next);
      }
      botFill.Stop();
    });
    host.server().log().Log("bots: keeping each room at " + std::to_string(config.bots) + " players (" + config.botMode +
                            ", skill " + config.botSkill + ")");
  }
  host.Run(g_stopServer);
  stopBots.store(true);
  if (bots.joinable()) bots.join();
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
