// `skirmish load`: a room server and many simulated players on loopback UDP. Players fill rooms of a
// fixed size; each streams a state update at a fixed rate and sends small Others calls. Reports what
// the server delivered per second on its one thread, that thread's CPU use, and the relay latency
// (sender to receiver, through the server) at p50 and p99.
#include <CLI/CLI.hpp>

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apps/Cli.h"
#include "platform/net/transport/EnetClientTransport.h"
#include "platform/net/transport/EnetServerTransport.h"
#include "server/RoomServer.h"

namespace sk::apps {

namespace {

using namespace sk::net;
using Clock = std::chrono::steady_clock;

uint64_t NowUs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count());
}

double ThreadCpuSeconds(pthread_t thread) {
  clockid_t id;
  if (pthread_getcpuclockid(thread, &id) != 0) return 0;
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct LoadOptions {
  int players = 1000;
  int roomSize = 16;
  double stateHz = 10;
  int stateBytes = 32;
  double callsPerSecond = 5;
  double seconds = 10;
  double warmupSeconds = 3;
  int clientThreads = 8;
  int tickUs = 1000;
  int clientPollUs = 1000;
};

// One simulated player speaking the raw protocol.
struct SimPlayer {
  std::unique_ptr<ClientTransport> link;
  int index = 0;
  std::string room;
  bool creator = false;
  enum class Phase { Connecting, Lobby, Joining, InRoom } phase = Phase::Connecting;
  int actor = 0;
  uint64_t nextStateUs = 0, nextCallUs = 0, retryUs = 0;
  uint32_t sequence = 0;
};

struct ThreadResult {
  std::vector<uint32_t> latencyUs;
  uint64_t received = 0;
};

template <class T>
void SendNow(SimPlayer& p, const T& msg, std::vector<uint8_t>& scratch) {
  scratch.clear();
  ByteWriter w(scratch);
  MessageCodec::Encode(w, msg);
  p.link->Send(T::kChannel, scratch);
}

void RunPlayers(std::vector<SimPlayer*> players, const LoadOptions& o, const std::atomic<bool>& stop,
                const std::atomic<bool>& measuring, ThreadResult& result) {
  std::vector<uint8_t> scratch;
  const uint64_t stateEveryUs = o.stateHz > 0 ? static_cast<uint64_t>(1e6 / o.stateHz) : 0;
  const uint64_t callEveryUs = o.callsPerSecond > 0 ? static_cast<uint64_t>(1e6 / o.callsPerSecond) : 0;
  std::vector<uint8_t> payload(static_cast<size_t>(std::max(o.stateBytes, 8)));
  while (!stop.load(std::memory_order_relaxed)) {
    const uint64_t now = NowUs();
    for (SimPlayer* p : players) {
      p->link->Poll(0, [&](const TransportEvent& e) {
        if (e.type == TransportEvent::Type::Connected) {
          SendNow(*p, Hello{MessageCodec::ProtocolHash(), "load", "bot" + std::to_string(p->index)}, scratch);
          return;
        }
        if (e.type != TransportEvent::Type::Received) return;
        ByteReader r(e.data);
        ServerMessage m;
        while (MessageCodec::DecodeNext(r, m)) {
          if (auto* s = std::get_if<StateEvent>(&m)) {
            ++result.received;
            uint64_t sent = 0;
            if (s->data.size() >= 8) std::memcpy(&sent, s->data.data(), 8);
            if (measuring.load(std::memory_order_relaxed) && sent) result.latencyUs.push_back(static_cast<uint32_t>(NowUs() - sent));
          } else if (auto* c = std::get_if<RpcEvent>(&m)) {
            ++result.received;
            if (c->args.size() == 2 && c->args[0].is<int32_t>() && measuring.load(std::memory_order_relaxed)) {
              const uint64_t sent = (static_cast<uint64_t>(static_cast<uint32_t>(c->args[0].get<int32_t>())) << 32) |
                                    static_cast<uint32_t>(c->args[1].get<int32_t>());
              result.latencyUs.push_back(static_cast<uint32_t>(NowUs() - sent));
            }
          } else if (std::holds_alternative<JoinedLobby>(m)) {
            p->phase = SimPlayer::Phase::Lobby;
          } else if (auto* j = std::get_if<JoinedRoom>(&m)) {
            p->phase = SimPlayer::Phase::InRoom;
            p->actor = j->actor;
            SendNow(*p, Instantiate{j->actor * kViewsPerActor + 1, 1, "Soldier", {}, {}, false}, scratch);
            p->nextStateUs = NowUs() + static_cast<uint64_t>(p->index % 97) * 1000;
            p->nextCallUs = NowUs() + static_cast<uint64_t>(p->index % 89) * 1000;
          } else if (std::holds_alternative<OperationFailed>(m)) {
            if (p->phase == SimPlayer::Phase::Joining) {
              p->phase = SimPlayer::Phase::Lobby;  // the room is not there yet: try again shortly
              p->retryUs = NowUs() + 20'000;
            }
          }
        }
      });
      if (p->phase == SimPlayer::Phase::Lobby && now >= p->retryUs) {
        p->phase = SimPlayer::Phase::Joining;
        if (p->creator) SendNow(*p, CreateRoom{p->room, static_cast<uint8_t>(o.roomSize), true, true, {}, {}, {}}, scratch);
        else SendNow(*p, JoinRoom{p->room, {}}, scratch);
      }
      if (p->phase == SimPlayer::Phase::InRoom) {
        if (stateEveryUs && now >= p->nextStateUs) {
          p->nextStateUs += stateEveryUs;
          if (p->nextStateUs < now) p->nextStateUs = now + stateEveryUs;
          const uint64_t stamp = NowUs();
          std::memcpy(payload.data(), &stamp, 8);
          SendNow(*p, StateUpdate{p->actor * kViewsPerActor + 1, ++p->sequence, payload}, scratch);
        }
        if (callEveryUs && now >= p->nextCallUs) {
          p->nextCallUs += callEveryUs;
          if (p->nextCallUs < now) p->nextCallUs = now + callEveryUs;
          const uint64_t stamp = NowUs();
          SendNow(*p,
                  Rpc{p->actor * kViewsPerActor + 1, "Footstep", static_cast<uint8_t>(MessageTarget::Others),
                      {Value(static_cast<int32_t>(stamp >> 32)), Value(static_cast<int32_t>(stamp & 0xFFFFFFFFu))}},
                  scratch);
        }
      }
      p->link->Flush();
    }
    std::this_thread::sleep_for(std::chrono::microseconds(o.clientPollUs));
  }
}

int RunLoad(const LoadOptions& o) {
  std::string error;
  auto transport = EnetServerTransport::Create("127.0.0.1", 0, static_cast<size_t>(o.players + 16), error);
  if (!transport) {
    std::fprintf(stderr, "skirmish load: %s\n", error.c_str());
    return 1;
  }
  const uint16_t port = transport->port();
  EnetServerTransport* enet = transport.get();
  server::ServerSettings settings;
  settings.maxClients = o.players + 16;
  settings.stateUpdatesPerSecond = static_cast<int>(o.stateHz * 4 + 10);
  settings.callsPerSecond = static_cast<int>(o.callsPerSecond * 4 + 10);
  settings.tickUs = o.tickUs;
  server::RoomServer server(std::move(transport), settings);
  std::atomic<bool> stopServer{false}, stopPlayers{false}, measuring{false};
  std::thread serverThread([&] { server.Run(stopServer); });
  pthread_setname_np(serverThread.native_handle(), "room-server");

  std::vector<std::unique_ptr<SimPlayer>> players;
  for (int i = 0; i < o.players; ++i) {
    auto p = std::make_unique<SimPlayer>();
    p->index = i;
    p->room = "load-" + std::to_string(i / o.roomSize);
    p->creator = i % o.roomSize == 0;
    p->retryUs = p->creator ? 0 : NowUs() + 300'000;  // creators first
    p->link = EnetClientTransport::Create("127.0.0.1", port, error);
    if (!p->link) {
      std::fprintf(stderr, "skirmish load: player %d: %s\n", i, error.c_str());
      stopServer = true;
      serverThread.join();
      return 1;
    }
    players.push_back(std::move(p));
  }
  const int threads = std::max(1, std::min(o.clientThreads, o.players));
  std::vector<ThreadResult> results(static_cast<size_t>(threads));
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    std::vector<SimPlayer*> mine;
    for (int i = t; i < o.players; i += threads) mine.push_back(players[static_cast<size_t>(i)].get());
    workers.emplace_back(RunPlayers, mine, std::cref(o), std::cref(stopPlayers), std::cref(measuring),
                         std::ref(results[static_cast<size_t>(t)]));
  }
  std::printf("load: %d players in rooms of %d on 127.0.0.1:%u, %.0f Hz x %d-byte state, %.0f Others calls/s each\n",
              o.players, o.roomSize, port, o.stateHz, o.stateBytes, o.callsPerSecond);
  std::this_thread::sleep_for(std::chrono::duration<double>(o.warmupSeconds));
  int inRoom = 0;
  for (auto& p : players) inRoom += p->phase == SimPlayer::Phase::InRoom;
  const auto before = server.stats();
  const uint64_t sentBefore = enet->datagramsSent(), receivedBefore = enet->datagramsReceived();
  const double cpuBefore = ThreadCpuSeconds(serverThread.native_handle());
  const auto start = Clock::now();
  measuring = true;
  std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
  measuring = false;
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = ThreadCpuSeconds(serverThread.native_handle()) - cpuBefore;
  const auto after = server.stats();
  const double sentPerSecond = static_cast<double>(enet->datagramsSent() - sentBefore) / elapsed;
  const double receivedPerSecond = static_cast<double>(enet->datagramsReceived() - receivedBefore) / elapsed;
  stopPlayers = true;
  for (auto& w : workers) w.join();
  players.clear();
  stopServer = true;
  serverThread.join();

  std::vector<uint32_t> all;
  for (auto& r : results) all.insert(all.end(), r.latencyUs.begin(), r.latencyUs.end());
  auto percentile = [&](double q) -> double {
    if (all.empty()) return 0;
    size_t k = std::min(all.size() - 1, static_cast<size_t>(q * static_cast<double>(all.size())));
    std::nth_element(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(k), all.end());
    return all[k] / 1000.0;
  };
  const double deliveries = static_cast<double>(after.messagesOut - before.messagesOut) / elapsed;
  const double received = static_cast<double>(after.messagesIn - before.messagesIn) / elapsed;
  const double p50 = percentile(0.50), p99 = percentile(0.99);
  std::printf("load: %d of %d players in rooms when measuring began\n", inRoom, o.players);
  std::printf("load: server thread: %.0f deliveries/s, %.0f messages in/s, CPU %.0f%% of one core, %llu refused\n",
              deliveries, received, 100.0 * cpu / elapsed, static_cast<unsigned long long>(after.refused - before.refused));
  std::printf("load: UDP datagrams: %.0f/s out (%.1f deliveries each), %.0f/s in\n", sentPerSecond,
              sentPerSecond > 0 ? deliveries / sentPerSecond : 0.0, receivedPerSecond);
  std::printf("load: relay latency over %zu samples: p50 %.2f ms, p99 %.2f ms\n", all.size(), p50, p99);
  for (size_t op = 0; op < after.refusedByOperation.size(); ++op)
    if (after.refusedByOperation[op] != before.refusedByOperation[op])
      std::printf("load: refused %s: %llu\n", OperationName(static_cast<Operation>(op)),
                  static_cast<unsigned long long>(after.refusedByOperation[op] - before.refusedByOperation[op]));
  return 0;
}

}  // namespace

void AddLoadCommand(CLI::App& app, CommandToRun& toRun) {
  CLI::App* command = app.add_subcommand("load", "Room server plus many simulated players on loopback UDP (load test)");
  auto o = std::make_shared<LoadOptions>();
  command->add_option("--players", o->players, "Simulated players")->capture_default_str()->check(CLI::Range(1, 4000));
  command->add_option("--room-size", o->roomSize, "Players per room")->capture_default_str()->check(CLI::Range(1, 255));
  command->add_option("--state-hz", o->stateHz, "State updates per second per player")->capture_default_str();
  command->add_option("--state-bytes", o->stateBytes, "Bytes per state update")->capture_default_str()->check(CLI::Range(8, 1024));
  command->add_option("--calls-per-second", o->callsPerSecond, "Others calls per second per player")->capture_default_str();
  command->add_option("--seconds", o->seconds, "Measured seconds")->capture_default_str()->check(CLI::Range(0.5, 600.0));
  command->add_option("--warmup", o->warmupSeconds, "Seconds to fill the rooms before measuring")->capture_default_str();
  command->add_option("--client-threads", o->clientThreads, "Threads driving the simulated players")->capture_default_str();
  command->add_option("--client-poll-us", o->clientPollUs, "Pause between rounds of a client thread")
      ->capture_default_str();
  command->add_option("--tick-us", o->tickUs, "Server tick: one receive-handle-flush round per tick")->capture_default_str();
  command->callback([&toRun, o] { toRun.run = [o] { return RunLoad(*o); }; });
}

}  // namespace sk::apps
