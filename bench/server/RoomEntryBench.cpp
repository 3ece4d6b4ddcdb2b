// What rooms on workers add to entering a room: signing and opening a ticket, and a whole entry (connect,
// Hello, JoinRoom, JoinedRoom, LeaveRoom) on the loopback with no workers against one through a lobby
// and a worker (the redirect, a second connection and Hello with the ticket). Everything is stepped on
// one thread, so the figure is the service's work per entry, not a latency.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/net/protocol/MessageCodec.h"
#include "platform/net/transport/LoopbackNetwork.h"
#include "server/RoomService.h"

using namespace sk;
using namespace sk::net;
using namespace sk::server;

static void BM_TicketSignAndOpen(benchmark::State& state) {
  TicketAuthority tickets(TicketAuthority::RandomKey());
  RoomTicket t{Operation::JoinRoom, 3, "1.0 calls 0x1234abcd", "Harbor at night", "Ava the Quick", 123456789, 42};
  std::string why;
  for (auto _ : state) {
    t.nonce++;
    auto bytes = tickets.Sign(t);
    auto opened = tickets.Open(bytes, why);
    benchmark::DoNotOptimize(opened);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TicketSignAndOpen);

namespace {

// A bare client: sends frames, keeps the messages of the last poll.
struct Bare {
  std::unique_ptr<ClientTransport> link;
  std::vector<ServerMessage> inbox;
  bool connected = false;
  template <class T>
  void Send(const T& msg) {
    link->Send(T::kChannel, MessageCodec::EncodeOne(msg));
    link->Flush();
  }
  void Poll() {
    inbox.clear();
    link->Poll(0, [&](const TransportEvent& e) {
      if (e.type == TransportEvent::Type::Connected) connected = true;
      if (e.type != TransportEvent::Type::Received) return;
      ByteReader r(e.data);
      ServerMessage m;
      while (MessageCodec::DecodeNext(r, m)) inbox.push_back(std::move(m));
    });
  }
  template <class T>
  const T* Got() const {
    for (const auto& m : inbox)
      if (auto* t = std::get_if<T>(&m)) return t;
    return nullptr;
  }
};

}  // namespace

static void BM_RoomEntry(benchmark::State& state) {
  const int workers = static_cast<int>(state.range(0));
  LoopbackNetwork network;
  ServerSettings settings;
  settings.roomEntriesPerSecond = 0;
  settings.maxConnectionsPerAddress = 1 << 20;
  settings.lobbyUpdateIntervalMs = 0;
  auto service = RoomService::OnLoopback(network, "rooms", workers, settings);
  auto step = [&](Bare& c) {
    service->Service(0);
    c.Poll();
  };
  // A room that stays: its creator remains in it.
  auto enter = [&](Bare& c, const std::string& nick, bool create) -> bool {
    c.link = network.Connect("rooms", "bench");
    for (int i = 0; i < 20 && !c.connected; ++i) step(c);
    c.Send(Hello{MessageCodec::ProtocolHash(), "1.0", nick, 0, {}});
    JoinRoom join{"Harbor", {}};
    CreateRoom make;
    make.name = "Harbor";
    if (create) c.Send(make);
    else c.Send(join);
    for (int i = 0; i < 40; ++i) {
      step(c);
      if (c.Got<JoinedRoom>()) return true;
      if (auto* r = c.Got<RoomRedirect>()) {
        const RoomRedirect redirect = *r;
        c.link = network.Connect(redirect.address, "bench");
        c.connected = false;
        for (int k = 0; k < 20 && !c.connected; ++k) step(c);
        c.Send(Hello{MessageCodec::ProtocolHash(), "1.0", nick, 0, redirect.ticket});
        if (create) c.Send(make);
        else c.Send(join);
      }
    }
    return false;
  };
  Bare creator;
  if (!enter(creator, "host", true)) return state.SkipWithError("the room was not made");
  int n = 0;
  for (auto _ : state) {
    Bare c;
    if (!enter(c, "p" + std::to_string(++n), false)) return state.SkipWithError("no entry");
    c.Send(LeaveRoom{});
    step(c);
    c.link->Disconnect();
    step(creator);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(workers ? std::to_string(workers) + " workers" : "one thread");
}
BENCHMARK(BM_RoomEntry)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);
