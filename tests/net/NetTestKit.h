// NetTestKit: a loopback room server and headless peers on a small content folder written for the
// test (scenes MainMenu, Depot, Harbor; templates Soldier and Vehicle), plus the test components.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Runtime.h"
#include "platform/net/client/NetClient.h"
#include "platform/net/transport/LoopbackNetwork.h"
#include "server/RoomServer.h"
#include "server/RoomService.h"

namespace sk::net::test {

// On soldiers, vehicles and scene views: records the calls it runs and streams one float.
class Recorder : public Component, public NetStateSerializer {
  SKIRMISH_COMPONENT(Recorder)
 public:
  std::vector<std::string> calls;
  std::vector<int> senders;
  float streamed = 0;
  int reads = 0;

  void Note(std::string text) { Record("Note:" + text); }
  void Hit(int damage, std::string source, NetPlayer* attacker) {
    Record("Hit:" + std::to_string(damage) + ":" + source + ":" +
           (attacker ? std::to_string(attacker->ActorNumber()) : std::string("none")));
  }
  void SyncTeam(Team team) { Record("Team:" + std::to_string(static_cast<int>(team))); }
  void SerializeState(NetStream& stream) override {
    if (stream.IsReading()) ++reads;
    stream.Serialize(streamed);
  }

 private:
  void Record(std::string s) {
    calls.push_back(std::move(s));
    senders.push_back(NetClient::Current() ? NetClient::Current()->CurrentCallSenderActor() : -1);
  }
};

// On a persistent entity of each peer: the callbacks it got, in order.
class Listener : public Component, public NetCallbacks {
  SKIRMISH_COMPONENT(Listener)
 public:
  std::vector<std::string> events;
  std::vector<NetProperties> roomChanges;
  std::vector<RoomListing> rooms;
  net::ErrorCode lastError = net::ErrorCode::None;

  void JoinedLobby() override { events.push_back("JoinedLobby"); }
  void JoinedRoom() override { events.push_back("JoinedRoom"); }
  void CreatedRoom() override { events.push_back("CreatedRoom"); }
  void LeftRoom() override { events.push_back("LeftRoom"); }
  void RandomJoinFailed() override { events.push_back("RandomJoinFailed"); }
  void JoinRoomFailed(net::ErrorCode code, const std::string&) override {
    lastError = code;
    events.push_back(std::string("JoinRoomFailed:") + net::ErrorCodeName(code));
  }
  void CreateRoomFailed(net::ErrorCode code, const std::string&) override {
    lastError = code;
    events.push_back(std::string("CreateRoomFailed:") + net::ErrorCodeName(code));
  }
  void RoomListUpdated(const std::vector<RoomListing>& list) override { rooms = list; }
  void RoomPropertiesChanged(const NetProperties& changed) override { roomChanges.push_back(changed); }
  void PlayerConnected(NetPlayer* p) override { events.push_back("PlayerConnected:" + p->NickName()); }
  void PlayerDisconnected(NetPlayer* p) override { events.push_back("PlayerDisconnected:" + p->NickName()); }
  void MasterClientSwitched(NetPlayer* p) override {
    events.push_back("MasterClientSwitched:" + std::to_string(p ? p->ActorNumber() : 0));
  }
  void Disconnected(const std::string& reason) override { events.push_back("Disconnected:" + reason); }

  bool Saw(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
};

struct Peer {
  std::unique_ptr<Runtime> runtime;
  NetClient* net = nullptr;
  Listener* listener = nullptr;

  // The Recorder of the entity named `name` (a scene entity or an instantiation's entity).
  Recorder* RecorderOf(const std::string& name) const {
    Entity* e = runtime->Find(name);
    return e ? e->GetComponent<Recorder>() : nullptr;
  }
  Recorder* RecorderOfView(int viewId) const {
    NetView* v = net->FindView(viewId);
    return v ? v->entity()->GetComponent<Recorder>() : nullptr;
  }
};

class NetScenario : public ::testing::Test {
 protected:
  static std::filesystem::path ContentDir();

  void SetUp() override { StartServer({}); }
  void TearDown() override {
    m_peers.clear();
    m_server.reset();
    m_service.reset();
  }

  void StartServer(server::ServerSettings settings) {
    settings.lobbyUpdateIntervalMs = 0;
    m_server = std::make_unique<server::RoomServer>(m_network.Listen("rooms"), settings);
  }
  // A lobby under "rooms" and `workers` room workers ("rooms/worker1", ...), stepped by Settle.
  void StartService(int workers, server::ServerSettings settings = {}) {
    settings.lobbyUpdateIntervalMs = 0;
    m_server.reset();
    m_service = server::RoomService::OnLoopback(m_network, "rooms", workers, settings);
  }

  // Server, network and later peers share a clock that Settle moves on by 1 ms a round.
  void UseFakeClock() {
    m_fakeClock = true;
    auto clock = [this] { return m_now; };
    if (m_service) m_service->SetClock(clock);
    else m_server->SetClock(clock);
    m_network.SetClock(clock);
  }

  // A peer on the main menu, connected to the lobby with `version`, from machine `host` ("" = its own).
  Peer& AddPeer(const std::string& nick, const std::string& version = "1.0", const std::string& host = "");
  // Steps the server and every peer a few frames, enough for any exchange to finish.
  void Settle(int frames = 6);

  Peer& CreateRoom(Peer& p, const std::string& room, RoomOptions options = {}) {
    p.net->CreateRoom(room, options);
    Settle();
    EXPECT_TRUE(p.net->InRoom()) << p.runtime->log().Dump();
    return p;
  }
  void Join(Peer& p, const std::string& room) {
    p.net->JoinRoom(room);
    Settle();
    EXPECT_TRUE(p.net->InRoom()) << p.runtime->log().Dump();
  }

  LoopbackNetwork m_network;
  bool m_fakeClock = false;
  uint64_t m_now = 5'000'000;
  uint64_t m_stepUs = 1000;  // how far Settle moves the fake clock each round
  std::unique_ptr<server::RoomServer> m_server;
  std::unique_ptr<server::RoomService> m_service;  // instead of m_server: a lobby and room workers
  std::vector<std::unique_ptr<Peer>> m_peers;
};

}  // namespace sk::net::test
