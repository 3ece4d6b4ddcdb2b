// What the soldiers' pose streams cost on the network: 12 bots play a deathmatch and the room
// service counts the state updates it receives (their payload, the update messages, the
// unreliable packets that carry them) and the state bytes it sends on to the other players.
// Reported per soldier and second of play; "wire" adds 28 bytes of IP and UDP and about 12 of
// ENet framing to each unreliable packet.
#include <benchmark/benchmark.h>

#include <variant>

#include "bots/DemoRunner.h"
#include "platform/net/protocol/ByteStream.h"
#include "platform/net/protocol/MessageCodec.h"
#include "platform/net/protocol/Messages.h"
#include "platform/net/transport/LoopbackNetwork.h"
#include "server/RoomServer.h"

namespace sk {
namespace {

constexpr double kPacketOverhead = 28 + 12;

// The server's transport with counters on the unreliable channel.
class CountingTransport : public net::ServerTransport {
 public:
  explicit CountingTransport(std::unique_ptr<net::ServerTransport> inner) : m_inner(std::move(inner)) {}

  void Poll(int timeoutMs, const net::TransportEventHandler& handler) override {
    m_inner->Poll(timeoutMs, [&](const net::TransportEvent& e) {
      if (counting && e.type == net::TransportEvent::Type::Received && e.channel == net::Channel::Unreliable) {
        ++packetsIn;
        packetBytesIn += e.data.size();
        ByteReader r(e.data);
        net::ClientMessage m;
        while (net::MessageCodec::DecodeNext(r, m))
          if (auto* s = std::get_if<net::StateUpdate>(&m)) {
            ++updates;
            payloadBytes += s->data.size();
            messageBytes += net::MessageCodec::EncodeOne(*s).size();
          }
      }
      handler(e);
    });
  }
  void Send(net::PeerId peer, net::Channel channel, std::span<const uint8_t> frames) override {
    if (counting && channel == net::Channel::Unreliable) bytesOut += frames.size();
    m_inner->Send(peer, channel, frames);
  }
  void Flush() override { m_inner->Flush(); }
  void Disconnect(net::PeerId peer) override { m_inner->Disconnect(peer); }
  std::string PeerAddress(net::PeerId peer) const override { return m_inner->PeerAddress(peer); }
  std::string PeerHost(net::PeerId peer) const override { return m_inner->PeerHost(peer); }

  bool counting = false;
  uint64_t packetsIn = 0, packetBytesIn = 0, updates = 0, payloadBytes = 0, messageBytes = 0, bytesOut = 0;

 private:
  std::unique_ptr<net::ServerTransport> m_inner;
};

void BM_PoseStreamBytesPerSoldier(benchmark::State& state) {
  constexpr int kBots = 12;
  constexpr double kSeconds = 30;
  for (auto _ : state) {
    net::LoopbackNetwork network{1};
    DemoOptions o;
    o.bots = kBots;
    o.timeLimit = 10;
    o.matches = 1;
    o.speed = 0;
    o.frameTime = 1.0f / 60.0f;
    o.threads = 1;
    o.reportClock = false;
    DemoRunner runner(o, network, "bench");
    auto counting = std::make_unique<CountingTransport>(network.Listen("bench"));
    CountingTransport* counter = counting.get();
    server::RoomServer server(std::move(counting));
    server.SetClock([&] { return runner.NowUs(); });
    runner.SetServiceStep([&] { server.Service(0); });
    runner.Start();
    for (int i = 0; i < 60 * 120 && runner.Stats().spawns < kBots; ++i) runner.StepFrame();
    if (runner.Stats().spawns < kBots) state.SkipWithError("the bots did not all spawn");
    counter->counting = true;
    for (int i = 0; i < static_cast<int>(kSeconds * 60); ++i) runner.StepFrame();
    const double perSoldierSecond = kBots * kSeconds;
    state.counters["payload_B_per_s"] = counter->payloadBytes / perSoldierSecond;
    state.counters["messages_B_per_s"] = counter->messageBytes / perSoldierSecond;
    state.counters["wire_up_B_per_s"] =
        (counter->packetBytesIn + kPacketOverhead * counter->packetsIn) / perSoldierSecond;
    // Each soldier's updates go to the 11 others: what one receiving player gets per soldier.
    state.counters["down_B_per_s_per_viewer"] = counter->bytesOut / perSoldierSecond / (kBots - 1);
    state.counters["updates_per_s"] = counter->updates / perSoldierSecond;
  }
}
BENCHMARK(BM_PoseStreamBytesPerSoldier)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace sk
