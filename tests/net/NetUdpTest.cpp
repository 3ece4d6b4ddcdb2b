// The same service over real UDP on 127.0.0.1: the server on its own thread behind ENet, peers
// stepping in real time.
#include <atomic>
#include <chrono>
#include <thread>

#include "NetTestKit.h"
#include "RawClient.h"
#include "platform/net/transport/EnetClientTransport.h"
#include "platform/net/transport/EnetServerTransport.h"

using namespace sk;
using namespace sk::net;
using namespace sk::net::test;

namespace {

class UdpScenario : public NetScenario {
 protected:
  void SetUp() override {
    std::string error;
    auto transport = EnetServerTransport::Create("127.0.0.1", 0, 64, error);
    ASSERT_TRUE(transport) << error;
    m_port = transport->port();
    server::ServerSettings s;
    s.lobbyUpdateIntervalMs = 0;
    m_server = std::make_unique<server::RoomServer>(std::move(transport), s);
    m_thread = std::thread([this] { m_server->Run(m_stop); });
  }
  void TearDown() override {
    m_peers.clear();
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    m_server.reset();
  }

  Peer& AddUdpPeer(const std::string& nick, const std::string& version = "1.0") {
    auto peer = std::make_unique<Peer>();
    RuntimeOptions options;
    options.name = nick;
    options.contentDir = ContentDir();
    options.settingsDir = ContentDir() / ("settings-" + nick);
    options.dataDir = ContentDir() / ("data-" + nick);
    peer->runtime = std::make_unique<Runtime>(options);
    Runtime::Scope scope(*peer->runtime);
    peer->runtime->LoadScene("MainMenu");
    Entity* keeper = peer->runtime->CreateEntity("NetListener");
    peer->runtime->DontDestroyOnLoad(keeper);
    peer->listener = keeper->AddComponent<Listener>();
    peer->net = &NetClient::Of(*peer->runtime);
    peer->net->UseServer("127.0.0.1", m_port);
    peer->net->SetNickName(nick);
    EXPECT_TRUE(peer->net->Connect(version));
    m_peers.push_back(std::move(peer));
    return *m_peers.back();
  }

  // Steps the peers in real time until `done` holds; bounded so a broken link fails instead of hanging.
  bool StepUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 5000; ++i) {
      if (done()) return true;
      for (auto& p : m_peers) p->runtime->Step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }

  uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

}  // namespace

TEST_F(UdpScenario, RoomCallsPropertiesAndEntitiesOverUdp) {
  Peer& a = AddUdpPeer("a");
  Peer& b = AddUdpPeer("b");
  Peer& old = AddUdpPeer("old", "0.9");
  ASSERT_TRUE(StepUntil([&] { return a.net->InLobby() && b.net->InLobby() && old.net->InLobby(); }));
  a.net->CreateRoom("Arena", {});
  ASSERT_TRUE(StepUntil([&] { return a.net->InRoom() && b.net->RoomList().size() == 1; }));
  EXPECT_TRUE(old.net->RoomList().empty());
  b.net->JoinRoom("Arena");
  ASSERT_TRUE(StepUntil([&] { return b.net->InRoom() && a.net->PlayerList().size() == 2; }));

  Entity* soldier = a.net->Instantiate("Soldier", {0, 1, 0}, Quaternion::identity());
  const int view = soldier->GetComponent<NetView>()->viewId();
  soldier->GetComponent<NetView>()->RPC("Hit", MessageTarget::AllBuffered, 7, std::string("Knife"),
                                        a.net->LocalPlayer());
  a.net->SetRoomProperties({{"sl", Value(20.0f)}});
  soldier->GetComponent<Recorder>()->streamed = 3.5f;
  ASSERT_TRUE(StepUntil([&] {
    Recorder* r = b.RecorderOfView(view);
    return r && !r->calls.empty() && r->streamed == 3.5f && b.net->GetRoomProperty("sl");
  }));
  EXPECT_EQ(b.RecorderOfView(view)->calls[0], "Hit:7:Knife:1");
  EXPECT_TRUE(b.net->GetRoomProperty("sl")->is<float>());

  a.net->Disconnect();
  ASSERT_TRUE(StepUntil([&] { return b.net->IsMasterClient() && !b.net->FindView(view); }));
}

TEST_F(UdpScenario, ServerClockEstimateIsWithinFiveMilliseconds) {
  Peer& a = AddUdpPeer("a");
  ASSERT_TRUE(StepUntil([&] { return a.net->InLobby(); }));
  // A few pings to pick the best round trip from.
  for (int i = 0; i < 50; ++i) {
    a.runtime->Step();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_NEAR(a.net->ServerTimestamp(), m_server->ServerTimeMs(), 5);
}

TEST_F(UdpScenario, ProtocolMismatchIsRefusedWithTheReason) {
  std::string error;
  RawClient raw(EnetClientTransport::Create("127.0.0.1", m_port, error));
  for (int i = 0; i < 2000 && !raw.connected; ++i) {
    raw.Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(raw.connected);
  raw.Hello("1.0", "x", MessageCodec::ProtocolHash() + 1);
  std::optional<Refused> refused;
  for (int i = 0; i < 2000 && !refused; ++i) {
    raw.Poll();
    refused = raw.Take<Refused>();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, static_cast<uint8_t>(ErrorCode::ProtocolMismatch));
}
