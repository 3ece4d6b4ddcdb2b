// State streams on the room's phase of the shared clock: the owners of a room send in the same
// frame, so the server's round carries all of a period's updates to each peer in one datagram.
#include <map>

#include "NetTestKit.h"

namespace sk::net::test {
namespace {

// The server's transport, counting what each peer is sent on the unreliable channel: the transports
// put a peer's unreliable frames of one round into one datagram, so a peer with frames at a Flush
// is one datagram.
class RoundCounter final : public ServerTransport {
 public:
  explicit RoundCounter(std::unique_ptr<ServerTransport> inner) : m_inner(std::move(inner)) {}

  void Poll(int timeoutMs, const TransportEventHandler& handler) override { m_inner->Poll(timeoutMs, handler); }
  void Send(PeerId peer, Channel channel, std::span<const uint8_t> frames) override {
    if (channel == Channel::Unreliable) {
      ByteReader r(frames);
      ServerMessage m;
      while (MessageCodec::DecodeNext(r, m))
        if (std::holds_alternative<StateEvent>(m)) ++m_round[peer];
    }
    m_inner->Send(peer, channel, frames);
  }
  void Flush() override {
    for (auto& [peer, updates] : m_round) {
      if (!updates) continue;
      ++datagrams[peer];
      this->updates[peer] += updates;
      updates = 0;
    }
    m_inner->Flush();
  }
  void Disconnect(PeerId peer) override { m_inner->Disconnect(peer); }
  std::string PeerAddress(PeerId peer) const override { return m_inner->PeerAddress(peer); }

  std::map<PeerId, int> datagrams, updates;

 private:
  std::unique_ptr<ServerTransport> m_inner;
  std::map<PeerId, int> m_round;
};

class StreamBatchTest : public NetScenario {
 protected:
  static constexpr float kFrame = 1.0f / 60.0f;

  void SetUp() override {
    server::ServerSettings settings;
    settings.lobbyUpdateIntervalMs = 0;
    auto counter = std::make_unique<RoundCounter>(m_network.Listen("rooms"));
    m_counter = counter.get();
    m_server = std::make_unique<server::RoomServer>(std::move(counter), settings);
    UseFakeClock();
  }

  // Frames of 1/60 s on one clock for the server, the links and every peer.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      m_now += static_cast<uint64_t>(kFrame * 1e6);
      m_server->Service(0);
      for (auto& p : m_peers) p->runtime->Step(kFrame);
    }
  }

  // Four players in one room, each owning a soldier whose state changes every frame; they enter a
  // few frames apart, so each client's own moment to stream differs.
  void FourOwners(bool onRoomPhase) {
    for (const char* nick : {"a", "b", "c", "d"}) {
      Peer& p = AddPeer(nick);
      p.net->StatesOnRoomPhase = onRoomPhase;
      if (m_peers.size() == 1) CreateRoom(p, "Batch");
      else Join(p, "Batch");
      Runtime::Scope scope(*p.runtime);
      ASSERT_TRUE(p.net->Instantiate("Soldier", {}, Quaternion::identity()));
      Frames(5);
    }
    Frames(30);
  }

  RoundCounter* m_counter = nullptr;
};

TEST_F(StreamBatchTest, OnTheRoomPhaseEachPeerGetsARoundInOneDatagram) {
  FourOwners(true);
  m_counter->datagrams.clear();
  m_counter->updates.clear();
  Frames(120);  // two seconds: 20 periods at 10 updates a second
  ASSERT_EQ(m_counter->datagrams.size(), 4u);
  for (auto& [peer, datagrams] : m_counter->datagrams) {
    // Three other soldiers, and the master's scene view for the three that are not the master.
    const int updates = m_counter->updates[peer];
    EXPECT_GE(updates, 19 * 3) << "peer " << peer;
    EXPECT_LE(datagrams, 21) << "peer " << peer << ": " << updates << " updates in " << datagrams << " datagrams";
    EXPECT_GE(datagrams, 19) << "peer " << peer << ": the rate is still 10 a second";
  }
}

TEST_F(StreamBatchTest, OnTheirOwnPhasesTheOwnersUpdatesTravelApart) {
  FourOwners(false);

  m_counter->datagrams.clear();
  Frames(120);
  ASSERT_EQ(m_counter->datagrams.size(), 4u);
  for (auto& [peer, datagrams] : m_counter->datagrams) {
    EXPECT_GE(datagrams, 3 * 19) << "peer " << peer << ": each other owner's updates in datagrams of their own";
  }
}

}  // namespace
}  // namespace sk::net::test
