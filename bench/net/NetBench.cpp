// Benchmarks of the room service: the codec, the server's relay on one thread over the loopback
// transport (no sockets), which bounds what the server logic itself can deliver per second, and the
// same relay over ENet on 127.0.0.1, where the sockets' cost per datagram comes in.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/protocol/MessageCodec.h"
#include "platform/net/transport/EnetClientTransport.h"
#include "platform/net/transport/EnetServerTransport.h"
#include "platform/net/transport/LoopbackNetwork.h"
#include "server/RoomServer.h"

using namespace sk;
using namespace sk::net;

static void BM_EncodeRpc(benchmark::State& state) {
  RpcEvent e{2, 2001, "ApplyPlayerDamage", {Value(25), Value("Rifle"), Value(PlayerId{3}), Value(1.0f), Value(false)}};
  ByteWriter w;
  for (auto _ : state) {
    w.Clear();
    MessageCodec::Encode(w, e);
    benchmark::DoNotOptimize(w.data().data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeRpc);

static void BM_DecodeRpc(benchmark::State& state) {
  auto bytes = MessageCodec::EncodeOne(
      Rpc{2001, "ApplyPlayerDamage", 0, {Value(25), Value("Rifle"), Value(PlayerId{3}), Value(1.0f), Value(false)}});
  for (auto _ : state) {
    ByteReader r(bytes);
    ClientMessage m;
    benchmark::DoNotOptimize(MessageCodec::DecodeNext(r, m));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeRpc);

// Rooms of 16: every player sends one 32-byte state update and (every other round) one Others call
// per server round; items are deliveries.
static void BM_ServerRelay(benchmark::State& state) {
  const int rooms = static_cast<int>(state.range(0));
  constexpr int kRoomSize = 16;
  LoopbackNetwork network;
  server::ServerSettings settings;
  settings.stateUpdatesPerSecond = 0;  // unlimited: the benchmark sends far faster than a player
  settings.callsPerSecond = 0;
  settings.maxConnectionsPerAddress = 1 << 20;
  server::RoomServer server(network.Listen("rooms"), settings);
  std::vector<std::unique_ptr<ClientTransport>> clients;
  auto pumpClients = [&] {
    for (auto& c : clients) c->Poll(0, [](const TransportEvent&) {});
  };
  auto send = [](ClientTransport& c, const auto& msg) {
    auto f = MessageCodec::EncodeOne(msg);
    c.Send(std::decay_t<decltype(msg)>::kChannel, f);
    c.Flush();
  };
  for (int r = 0; r < rooms; ++r)
    for (int i = 0; i < kRoomSize; ++i) {
      clients.push_back(network.Connect("rooms"));
      server.Service(0);
      pumpClients();
      send(*clients.back(), Hello{MessageCodec::ProtocolHash(), "bench", "p"});
      const std::string room = "room" + std::to_string(r);
      if (i == 0) send(*clients.back(), CreateRoom{room, kRoomSize, true, true, {}, {}, {}, {}});
      else send(*clients.back(), JoinRoom{room, {}});
      server.Service(0);
      send(*clients.back(), Instantiate{(i + 1) * kViewsPerActor + 1, 1, "Soldier", {}, {}, false});
      server.Service(0);
      pumpClients();
    }
  std::vector<std::vector<uint8_t>> states, calls;
  for (size_t k = 0; k < clients.size(); ++k) {
    const int actor = static_cast<int>(k % kRoomSize) + 1;
    states.push_back(MessageCodec::EncodeOne(StateUpdate{actor * kViewsPerActor + 1, 1, std::vector<uint8_t>(32)}));
    calls.push_back(MessageCodec::EncodeOne(
        Rpc{actor * kViewsPerActor + 1, "Footstep", static_cast<uint8_t>(MessageTarget::Others), {Value("Normal")}}));
  }
  uint64_t round = 0;
  const uint64_t before = server.stats().messagesOut;
  for (auto _ : state) {
    for (size_t k = 0; k < clients.size(); ++k) {
      clients[k]->Send(Channel::Unreliable, states[k]);
      if (round % 2 == 0) clients[k]->Send(Channel::Reliable, calls[k]);
      clients[k]->Flush();
    }
    server.Service(0);
    state.PauseTiming();
    pumpClients();
    state.ResumeTiming();
    ++round;
  }
  state.SetItemsProcessed(static_cast<int64_t>(server.stats().messagesOut - before));
  state.counters["players"] = static_cast<double>(clients.size());
}
BENCHMARK(BM_ServerRelay)->Arg(4)->Arg(64)->Unit(benchmark::kMillisecond);

// The relay over real UDP on 127.0.0.1 through ENet, still on one thread; only the server's rounds
// (receive, handle, flush) are timed, not the players sending and reading. Arguments: rooms of 16,
// how many players of each room send per round, and the server's connection slots (`skirmish
// server` makes 4000; 0 here: just enough). With 1, nearly every relay is a datagram of its
// own (what a server sees at a thousand players streaming at 10 Hz when it flushes every
// millisecond or so); with 16, a player's relays of a round share one datagram.
static void BM_EnetServerRelay(benchmark::State& state) {
  const int rooms = static_cast<int>(state.range(0));
  const int sendersPerRoom = static_cast<int>(state.range(1));
  constexpr int kRoomSize = 16;
  const size_t slots = std::max<size_t>(static_cast<size_t>(state.range(2)), static_cast<size_t>(rooms * kRoomSize + 16));
  std::string error;
  auto transport = EnetServerTransport::Create("127.0.0.1", 0, slots, error);
  if (!transport) return state.SkipWithError(error.c_str());
  EnetServerTransport* enet = transport.get();
  const uint16_t port = transport->port();
  server::ServerSettings settings;
  settings.stateUpdatesPerSecond = 0;
  settings.callsPerSecond = 0;
  settings.maxConnectionsPerAddress = 1 << 20;  // every player of the benchmark comes from one address
  server::RoomServer server(std::move(transport), settings);

  struct Player {
    std::unique_ptr<EnetClientTransport> link;
    int index = 0, actor = 0;
    bool connected = false, inLobby = false, asked = false;
  };
  std::vector<Player> players(static_cast<size_t>(rooms * kRoomSize));
  for (size_t i = 0; i < players.size(); ++i) {
    players[i].index = static_cast<int>(i);
    players[i].link = EnetClientTransport::Create("127.0.0.1", port, error);
    if (!players[i].link) return state.SkipWithError(error.c_str());
  }
  auto send = [](Player& p, const auto& msg) {
    auto f = MessageCodec::EncodeOne(msg);
    p.link->Send(std::decay_t<decltype(msg)>::kChannel, f);
  };
  auto pump = [&](Player& p) {
    p.link->Poll(0, [&](const TransportEvent& e) {
      if (e.type == TransportEvent::Type::Connected) {
        p.connected = true;
        send(p, Hello{MessageCodec::ProtocolHash(), "bench", "p"});
      }
      if (e.type != TransportEvent::Type::Received) return;
      ByteReader r(e.data);
      ServerMessage m;
      while (MessageCodec::DecodeNext(r, m)) {
        if (std::holds_alternative<JoinedLobby>(m)) p.inLobby = true;
        if (auto* j = std::get_if<JoinedRoom>(&m)) {
          p.actor = j->actor;
          send(p, Instantiate{j->actor * kViewsPerActor + 1, 1, "Soldier", {}, {}, false});
        }
        if (std::holds_alternative<OperationFailed>(m)) p.asked = false;  // the room is not there yet
      }
    });
    if (p.inLobby && !p.asked && !p.actor) {
      const bool creator = p.index % kRoomSize == 0;
      if (creator || players[static_cast<size_t>(p.index - p.index % kRoomSize)].actor) {
        const std::string room = "room" + std::to_string(p.index / kRoomSize);
        if (creator) send(p, CreateRoom{room, kRoomSize, true, true, {}, {}, {}, {}});
        else send(p, JoinRoom{room, {}});
        p.asked = true;
      }
    }
    p.link->Flush();
  };
  // Fill the rooms (bounded: a few seconds of real time at most).
  for (int step = 0; step < 20000; ++step) {
    server.Service(0);
    bool all = true;
    for (auto& p : players) {
      pump(p);
      all = all && p.actor != 0;
    }
    if (all) break;
    if (step % 16 == 15) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  for (int i = 0; i < 50; ++i) {  // let the instantiations land
    server.Service(0);
    for (auto& p : players) pump(p);
  }
  for (auto& p : players)
    if (!p.actor) return state.SkipWithError("the rooms did not fill");

  std::vector<uint8_t> payload(32);
  uint64_t round = 0;
  const uint64_t before = server.stats().messagesOut;
  const uint64_t datagramsBefore = enet->datagramsSent();
  const EnetSocketBatch::Counters callsBefore = enet->socketCounters();
  for (auto _ : state) {
    state.PauseTiming();
    for (int r = 0; r < rooms; ++r)
      for (int k = 0; k < sendersPerRoom; ++k) {
        Player& p = players[static_cast<size_t>(r * kRoomSize + static_cast<int>((round + static_cast<uint64_t>(k)) % kRoomSize))];
        send(p, StateUpdate{p.actor * kViewsPerActor + 1, static_cast<uint32_t>(round + 1), payload});
        if (round % 2 == 0)
          send(p, Rpc{p.actor * kViewsPerActor + 1, "Footstep", static_cast<uint8_t>(MessageTarget::Others),
                      {Value("Normal")}});
        p.link->Flush();
      }
    state.ResumeTiming();
    server.Service(0);
    state.PauseTiming();
    for (auto& p : players) pump(p);  // read the relays and acknowledge them
    state.ResumeTiming();
    ++round;
  }
  const uint64_t deliveries = server.stats().messagesOut - before;
  state.SetItemsProcessed(static_cast<int64_t>(deliveries));
  state.counters["players"] = static_cast<double>(players.size());
  state.counters["deliveries_per_datagram"] =
      static_cast<double>(deliveries) / static_cast<double>(std::max<uint64_t>(1, enet->datagramsSent() - datagramsBefore));
  // Kernel calls of the server's socket (sendmmsg and recvmmsg carry many datagrams each).
  const auto& calls = enet->socketCounters();
  state.counters["datagrams_per_send_call"] =
      static_cast<double>(calls.datagramsOut - callsBefore.datagramsOut) /
      static_cast<double>(std::max<uint64_t>(1, calls.sendCalls - callsBefore.sendCalls));
  state.counters["datagrams_per_receive_call"] =
      static_cast<double>(calls.datagramsIn - callsBefore.datagramsIn) /
      static_cast<double>(std::max<uint64_t>(1, calls.receiveCalls - callsBefore.receiveCalls));
}
BENCHMARK(BM_EnetServerRelay)->Args({64, 1, 0})->Args({64, 1, 4000})->Args({64, 16, 0})->Unit(benchmark::kMillisecond)->UseRealTime();
