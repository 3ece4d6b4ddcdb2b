// Benchmarks of the room service: the codec, and the server's relay on one thread over the loopback
// transport (no sockets), which bounds what the server logic itself can deliver per second.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "platform/net/protocol/MessageCodec.h"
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
      if (i == 0) send(*clients.back(), CreateRoom{room, kRoomSize, true, true, {}, {}, {}});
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
