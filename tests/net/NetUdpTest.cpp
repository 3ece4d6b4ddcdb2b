// The same service over real UDP on 127.0.0.1: the server on its own thread behind ENet, peers
// stepping in real time; and a lobby with two room workers, each on a thread and a port of its own.
#include <atomic>
#include <chrono>
#include <thread>

#include "NetTestKit.h"
#include "RawClient.h"
#include "platform/net/transport/EnetClientTransport.h"
#include "platform/net/transport/EnetServerTransport.h"
#include "server/Room.h"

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

namespace {

// A lobby and two workers as `skirmish server` runs them: every one behind its own ENet port, the
// workers' addresses ":port" on the host the lobby was reached at, each on its own thread.
class UdpWorkers : public UdpScenario {
 protected:
  void SetUp() override {
    std::string error;
    auto lobby = EnetServerTransport::Create("127.0.0.1", 0, 64, error);
    ASSERT_TRUE(lobby) << error;
    m_port = lobby->port();
    std::vector<server::RoomService::WorkerEndpoint> workers;
    for (int n = 0; n < 2; ++n) {
      auto worker = EnetServerTransport::Create("127.0.0.1", 0, 64, error);
      ASSERT_TRUE(worker) << error;
      const std::string address = ":" + std::to_string(worker->port());
      workers.push_back({std::move(worker), address});
    }
    server::ServerSettings s;
    s.lobbyUpdateIntervalMs = 0;
    m_service = std::make_unique<server::RoomService>(std::move(lobby), std::move(workers), s);
    m_service->StartWorkers();
    m_thread = std::thread([this] {
      while (!m_stop.load()) m_service->lobby().RunTick();
    });
  }
  void TearDown() override {
    UdpScenario::TearDown();
    if (m_service) m_service->Shutdown();
    m_service.reset();
  }

  // Asked on the worker's own thread: the players in `room` there (-1: no such room, or no answer).
  int MembersOn(int worker, const std::string& room) {
    return m_service
        ->OnWorker(worker, [room](server::RoomServer& w) {
          const server::Room* r = w.FindRoom("1.0", room);
          return r ? static_cast<int>(r->members().size()) : -1;
        })
        .value_or(-1);
  }
  // Steps the peers in real time until `done` holds, for 10 s at most.
  bool StepUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      for (auto& p : m_peers) p->runtime->Step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
};

}  // namespace

TEST_F(UdpWorkers, APlayerJoinsARoomOnTheSecondWorkerPlaysAndLeavesBackToTheLobby) {
  Peer& a = AddUdpPeer("a");
  Peer& b = AddUdpPeer("b");
  Peer& c = AddUdpPeer("c");
  Peer& d = AddUdpPeer("d");
  ASSERT_TRUE(StepUntil([&] { return a.net->InLobby() && b.net->InLobby() && c.net->InLobby() && d.net->InLobby(); }));
  a.net->CreateRoom("First");
  ASSERT_TRUE(StepUntil([&] { return a.net->InRoom(); })) << a.runtime->log().Dump();
  ASSERT_EQ(MembersOn(1, "First"), 1);
  // Once worker 1 has reported its player to the directory (from its thread, a few times a second),
  // the lobby sends the next room to the worker with fewer players.
  ASSERT_TRUE(StepUntil([&] {
    for (const server::WorkerLoad& load : m_service->directory().Loads())
      if (load.worker == 1 && load.players >= 1) return true;
    return false;
  }));
  b.net->CreateRoom("Arena");
  ASSERT_TRUE(StepUntil([&] { return b.net->InRoom(); })) << b.runtime->log().Dump();
  ASSERT_EQ(MembersOn(2, "Arena"), 1);
  for (Peer* p : {&c, &d}) {
    ASSERT_TRUE(StepUntil([&] { return p->net->RoomList().size() == 2; }));
    p->net->JoinRoom("Arena");
  }
  ASSERT_TRUE(StepUntil([&] { return c.net->InRoom() && d.net->InRoom() && b.net->PlayerList().size() == 3; }))
      << c.runtime->log().Dump() << d.runtime->log().Dump();
  EXPECT_TRUE(c.net->OnWorker() && d.net->OnWorker());
  EXPECT_EQ(MembersOn(2, "Arena"), 3);

  // A call and a stream of the room's master reach the others, through worker 2's thread.
  Entity* soldier = b.net->Instantiate("Soldier", {0, 1, 0}, Quaternion::identity());
  const int view = soldier->GetComponent<NetView>()->viewId();
  soldier->GetComponent<NetView>()->RPC("Hit", MessageTarget::AllBuffered, 7, std::string("Knife"),
                                        b.net->LocalPlayer());
  soldier->GetComponent<Recorder>()->streamed = 3.5f;
  for (Peer* p : {&c, &d}) {
    SCOPED_TRACE(p->runtime->name());
    ASSERT_TRUE(StepUntil([&] {
      Recorder* r = p->RecorderOfView(view);
      return r && !r->calls.empty() && r->streamed == 3.5f;
    })) << p->runtime->log().Dump();
    EXPECT_EQ(p->RecorderOfView(view)->calls, (std::vector<std::string>{"Hit:7:Knife:" +
                                                                       std::to_string(b.net->LocalPlayer()->ActorNumber())}));
  }
  EXPECT_FALSE(a.net->FindView(view)) << "the room on worker 1 hears nothing of it";

  // d leaves: back on the lobby's port, where it sees the room with the two left and joins the other.
  d.net->LeaveRoom();
  ASSERT_TRUE(StepUntil([&] {
    const auto& rooms = d.net->RoomList();
    return d.net->InLobby() && !d.net->OnWorker() &&
           std::any_of(rooms.begin(), rooms.end(), [](const RoomListing& r) { return r.Name == "Arena" && r.PlayerCount == 2; });
  })) << d.runtime->log().Dump();
  EXPECT_TRUE(StepUntil([&] { return b.net->PlayerList().size() == 2 && c.net->PlayerList().size() == 2; }));
  d.net->JoinRoom("First");
  ASSERT_TRUE(StepUntil([&] { return d.net->InRoom() && a.net->PlayerList().size() == 2; })) << d.runtime->log().Dump();
  EXPECT_EQ(MembersOn(1, "First"), 2);
  EXPECT_FALSE(d.net->FindView(view));
}
