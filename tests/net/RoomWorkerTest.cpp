// Rooms on workers: a lobby that sends each room to a worker with a signed ticket, and peers that
// follow, play there and come back; tickets that are forged, stale, reused or for someone else; and a
// service past its load that refuses new rooms while the rooms it has play on.
#include <chrono>

#include "NetTestKit.h"
#include "RawClient.h"
#include "server/ServerStatus.h"

namespace sk::net::test {
namespace {

net::CreateRoom Create(const std::string& name) {
  net::CreateRoom m;
  m.name = name;
  return m;
}

class RoomWorkers : public NetScenario {
 protected:
  void SetUp() override { StartService(2); }

  const server::Room* RoomOn(int worker, const std::string& name) {
    return m_service->worker(worker).FindRoom("1.0", name);
  }
};

TEST_F(RoomWorkers, ARoomOnTheSecondWorkerPlaysEndToEndAndItsPlayersComeBackToTheLobby) {
  CreateRoom(AddPeer("a"), "First");
  RoomOptions options;
  options.maxPlayers = 8;
  options.customProperties = {{"gm", Value("DM")}};
  options.lobbyProperties = {"gm"};
  Peer& b = CreateRoom(AddPeer("b"), "Arena", options);
  ASSERT_TRUE(RoomOn(1, "First"));
  ASSERT_TRUE(RoomOn(2, "Arena")) << "the second room goes to the worker with fewer players";
  EXPECT_FALSE(RoomOn(1, "Arena"));
  EXPECT_TRUE(b.net->OnWorker());
  EXPECT_TRUE(b.listener->Saw("CreatedRoom"));

  // The lobby lists both, from the directory, with their players and lobby keys.
  Peer& c = AddPeer("c");
  ASSERT_EQ(c.net->RoomList().size(), 2u);
  EXPECT_EQ(c.net->RoomList()[0].Name, "Arena");
  EXPECT_EQ(c.net->RoomList()[1].Name, "First");
  EXPECT_EQ(c.net->RoomList()[0].PlayerCount, 1);
  ASSERT_TRUE(c.net->RoomList()[0].Get("gm"));
  EXPECT_EQ(*c.net->RoomList()[0].Get("gm"), Value("DM"));
  c.net->JoinRandomRoom({{"gm", Value("DM")}});
  Settle();
  ASSERT_TRUE(c.net->InRoom()) << c.runtime->log().Dump();
  EXPECT_EQ(c.net->RoomName(), "Arena");
  EXPECT_EQ(RoomOn(2, "Arena")->members().size(), 2u);

  // Calls, stored calls and entities.
  Entity* soldier = b.net->Instantiate("Soldier", {1, 2, 3}, Quaternion::identity());
  ASSERT_TRUE(soldier);
  NetView* sv = soldier->GetComponent<NetView>();
  const int soldierView = sv->viewId();  // the view itself goes with its owner when he leaves
  sv->RPC("Note", MessageTarget::AllBuffered, std::string("first"));
  sv->RPC("Note", MessageTarget::Others, std::string("not stored"));
  sv->RPC("Note", MessageTarget::AllBuffered, std::string("second"));
  // A room object whose seat passes to c, who streams it.
  b.net->InstantiateRoomObject("Vehicle", {}, Quaternion::identity());
  Settle();
  ASSERT_TRUE(c.RecorderOfView(sv->viewId()));
  EXPECT_EQ(c.RecorderOfView(sv->viewId())->calls,
            (std::vector<std::string>{"Note:first", "Note:not stored", "Note:second"}));
  const int seat = 1002;
  ASSERT_TRUE(b.net->FindView(seat));
  b.net->FindView(seat)->TransferOwnership(c.net->LocalPlayer()->ActorNumber());
  Settle();
  c.RecorderOfView(seat)->streamed = 7.5f;
  Settle(30);
  EXPECT_EQ(b.RecorderOfView(seat)->streamed, 7.5f);
  EXPECT_GT(b.RecorderOfView(seat)->reads, 0);

  // The clock, re-synchronised on the worker, is the service's.
  const int32_t lobbyTime = m_service->lobby().ServerTimeMs();
  EXPECT_NEAR(c.net->ServerTimestamp(), lobbyTime, 50);

  // A late joiner by name gets the history in order, and the owner that changed since.
  Peer& d = AddPeer("d");
  Join(d, "Arena");
  Settle();
  ASSERT_TRUE(d.RecorderOfView(sv->viewId())) << d.runtime->log().Dump();
  EXPECT_EQ(d.RecorderOfView(sv->viewId())->calls, (std::vector<std::string>{"Note:first", "Note:second"}));
  EXPECT_EQ(d.net->FindView(seat)->OwnerActorNumber(), c.net->LocalPlayer()->ActorNumber());

  // The master leaves: the next actor takes over, and the leaver is back in the lobby.
  ASSERT_TRUE(b.net->IsMasterClient());
  b.listener->events.clear();
  ASSERT_TRUE(b.net->LeaveRoom());
  Settle(10);
  EXPECT_TRUE(c.net->IsMasterClient());
  EXPECT_TRUE(d.listener->Saw("MasterClientSwitched:" + std::to_string(c.net->LocalPlayer()->ActorNumber())));
  EXPECT_FALSE(d.RecorderOfView(soldierView)) << "the leaver's entities go";
  EXPECT_EQ(b.listener->events, (std::vector<std::string>{"LeftRoom", "JoinedLobby"}));
  EXPECT_TRUE(b.net->InLobby());
  EXPECT_FALSE(b.net->OnWorker());
  EXPECT_TRUE(b.net->IsConnected());
  Settle();
  const auto listed = std::find_if(b.net->RoomList().begin(), b.net->RoomList().end(),
                                   [](const RoomListing& r) { return r.Name == "Arena"; });
  ASSERT_NE(listed, b.net->RoomList().end());
  EXPECT_EQ(listed->PlayerCount, 2);
  // ... and can enter again.
  Join(b, "Arena");
  EXPECT_EQ(RoomOn(2, "Arena")->members().size(), 3u);

  // The operator's status page shows the workers' rooms, from the directory.
  const Json status = server::StatusJson(m_service->lobby(), 0, m_service.get());
  EXPECT_EQ(status["server"]["workers"], 2);
  EXPECT_EQ(status["server"]["rooms"], 2);
  ASSERT_EQ(status["rooms"].size(), 2u);
  EXPECT_EQ(status["rooms"][0]["name"], "Arena");
  EXPECT_EQ(status["rooms"][0]["worker"], 2);
  EXPECT_EQ(status["rooms"][0]["players"], 3);
  ASSERT_EQ(status["workerLoads"].size(), 2u);
  EXPECT_EQ(status["workerLoads"][1]["worker"], 2);
  EXPECT_EQ(status["workerLoads"][1]["address"], "rooms/worker2");
}

TEST_F(RoomWorkers, RefusalsOnTheWayAreToldInTheLobbyAndNamesStayUnique) {
  RoomOptions duel;
  duel.maxPlayers = 2;
  Peer& a = CreateRoom(AddPeer("a"), "Duel", duel);
  Peer& b = AddPeer("b");
  b.net->CreateRoom("Duel");
  Settle();
  EXPECT_TRUE(b.listener->Saw("CreateRoomFailed:RoomExists"));
  b.net->JoinRoom("Nowhere");
  Settle();
  EXPECT_TRUE(b.listener->Saw("JoinRoomFailed:RoomNotFound"));
  EXPECT_TRUE(b.net->InLobby());

  // The directory lags the room by a round: the lobby admits a join the worker then refuses (the
  // room closed meanwhile). The client hears it back in the lobby, as a join failure, and no
  // second JoinedLobby.
  b.listener->events.clear();
  a.net->SetRoomOpen(false);
  b.net->JoinRoom("Duel");
  Settle(10);
  EXPECT_EQ(b.listener->events, (std::vector<std::string>{"JoinRoomFailed:RoomClosed"})) << b.runtime->log().Dump();
  EXPECT_TRUE(b.net->InLobby());
  EXPECT_FALSE(b.net->OnWorker());
  EXPECT_TRUE(m_service->worker(1).log().Contains("refused JoinRoom"));
  // Now the lobby knows, and answers itself.
  b.net->JoinRoom("Duel");
  Settle();
  EXPECT_EQ(b.listener->events.back(), "JoinRoomFailed:RoomClosed");

  // A worker that cannot be reached, or that refuses the ticket (here: the client goes to the other
  // worker), is an entry that failed, told in the lobby; the connection to the service stays.
  struct Case {
    bool reachable;
    std::string event;
  } cases[] = {{false, "CreateRoomFailed:TimedOut"}, {true, "CreateRoomFailed:BadTicket"}};
  for (const Case& k : cases) {
    b.listener->events.clear();
    b.net->SetWorkerEndpoint([&](const std::string& address, std::string&) {
      if (!k.reachable) return m_network.Connect("nowhere");
      return m_network.Connect(address == "rooms/worker1" ? "rooms/worker2" : "rooms/worker1");
    });
    b.net->CreateRoom("Mine");
    Settle(10);
    EXPECT_EQ(b.listener->events, (std::vector<std::string>{k.event})) << k.event << "\n" << b.runtime->log().Dump();
    EXPECT_TRUE(b.net->InLobby() && b.net->IsConnected()) << k.event;
    EXPECT_FALSE(RoomOn(1, "Mine") || RoomOn(2, "Mine"));
    m_service->directory().Remove("1.0", "Mine");  // the reservation would go by itself in 11 s
  }
}

TEST_F(RoomWorkers, AWorkerTakesOnlyAFreshUnusedTicketOfItsOwnForTheRoomItNames) {
  UseFakeClock();
  // A raw client gets a real ticket from the lobby.
  RawClient lobby(m_network.Connect("rooms"));
  lobby.Poll();
  lobby.Hello("1.0", "eve");
  Settle(2);
  lobby.Send(Create("Den"));
  Settle(2);
  lobby.Poll();
  auto redirect = lobby.Take<RoomRedirect>();
  ASSERT_TRUE(redirect);
  EXPECT_EQ(redirect->address, "rooms/worker1");
  const std::vector<uint8_t> ticket = redirect->ticket;

  auto helloWith = [&](const std::string& address, const std::string& nick, std::vector<uint8_t> t) {
    auto c = std::make_unique<RawClient>(m_network.Connect(address));
    Settle(1);
    c->Poll();
    c->Send(Hello{MessageCodec::ProtocolHash(), "1.0", nick, 0, std::move(t)});
    Settle(2);
    c->Poll();
    return c;
  };
  auto refusal = [](RawClient& c) {
    auto r = c.Take<Refused>();
    return r ? std::string(ErrorCodeName(static_cast<ErrorCode>(r->code))) + ": " + r->reason : std::string("none");
  };
  std::vector<uint8_t> forged = ticket;
  forged[forged.size() / 2] ^= 1;
  std::vector<uint8_t> otherKey = server::TicketAuthority("another service's key!").Sign(
      {Operation::CreateRoom, 1, "1.0", "Den", "eve", m_now + 1'000'000, 1});
  struct Case {
    const char* what;
    std::string address, nick;
    std::vector<uint8_t> ticket;
    std::string refused;  // a part of the reason
  } cases[] = {
      {"no ticket", "rooms/worker1", "eve", {}, "BadTicket: no ticket"},
      {"a changed byte", "rooms/worker1", "eve", forged, "signature does not match"},
      {"another key", "rooms/worker1", "eve", otherKey, "signature does not match"},
      {"another worker", "rooms/worker2", "eve", ticket, "for room worker 1, this is worker 2"},
      {"another player", "rooms/worker1", "mallory", ticket, "names player \"eve\""},
  };
  for (const Case& k : cases) {
    auto c = helloWith(k.address, k.nick, k.ticket);
    EXPECT_NE(refusal(*c).find(k.refused), std::string::npos) << k.what << ": " << refusal(*c);
  }

  // The real one works once: a second Hello with it is refused, and what it admits is only its room.
  auto first = helloWith("rooms/worker1", "eve", ticket);
  ASSERT_TRUE(first->Take<Welcome>()) << refusal(*first);
  EXPECT_FALSE(first->Take<JoinedLobby>()) << "a worker has no lobby";
  auto again = helloWith("rooms/worker1", "eve", ticket);
  EXPECT_NE(refusal(*again).find("already used"), std::string::npos) << refusal(*again);
  first->Send(Create("Elsewhere"));
  Settle(2);
  first->Poll();
  auto failed = first->Take<OperationFailed>();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->code, static_cast<uint8_t>(ErrorCode::BadTicket));
  first->Send(Create("Den"));
  Settle(2);
  first->Poll();
  EXPECT_TRUE(first->Take<JoinedRoom>());
  // A ticket past its lifetime is refused.
  lobby.Send(net::JoinRoom{"Den", {}});
  Settle(2);
  lobby.Poll();
  redirect = lobby.Take<RoomRedirect>();
  ASSERT_TRUE(redirect) << "Den is listed";
  m_now += static_cast<uint64_t>(server::ServerSettings{}.ticketLifetimeMs) * 1000;
  auto late = helloWith("rooms/worker1", "eve", redirect->ticket);
  EXPECT_NE(refusal(*late).find("expired"), std::string::npos) << refusal(*late);
  first->Send(LeaveRoom{});
  first->Send(Create("Den"));
  Settle(2);
  first->Poll();
  EXPECT_TRUE(first->Take<OperationFailed>()) << "a ticket admits one entry";

}

TEST_F(RoomWorkers, PastTheirLoadTheWorkersRefuseNewRoomsWhileTheirRoomsPlayOn) {
  server::ServerSettings settings;
  settings.maxPlayersPerWorker = 1;
  StartService(2, settings);
  UseFakeClock();
  Peer& a = CreateRoom(AddPeer("a"), "One");
  Peer& b = CreateRoom(AddPeer("b"), "Two");
  Settle(300);  // the workers report their load
  Peer& c = AddPeer("c");
  c.net->CreateRoom("Three");
  Settle(20);
  EXPECT_TRUE(c.listener->Saw("CreateRoomFailed:Overloaded")) << c.runtime->log().Dump();
  EXPECT_TRUE(c.runtime->log().Contains("every room worker is past its load limit"));
  EXPECT_FALSE(m_service->directory().Find("1.0", "Three"));
  // Nobody was disconnected, and rooms that exist still take players and relay.
  Join(c, "One");
  EXPECT_TRUE(a.net->IsConnected() && b.net->IsConnected() && c.net->InRoom());
  Entity* soldier = a.net->Instantiate("Soldier", {}, Quaternion::identity());
  soldier->GetComponent<NetView>()->RPC("Note", MessageTarget::Others, std::string("still here"));
  Settle(20);
  ASSERT_TRUE(c.RecorderOfView(soldier->GetComponent<NetView>()->viewId()));
  EXPECT_EQ(c.RecorderOfView(soldier->GetComponent<NetView>()->viewId())->calls,
            (std::vector<std::string>{"Note:still here"}));
  // When a room ends its worker has room again.
  b.net->LeaveRoom();
  Settle(300);
  b.net->CreateRoom("Three");
  Settle(20);
  EXPECT_TRUE(b.net->InRoom()) << b.runtime->log().Dump();
}

TEST_F(RoomWorkers, OnTheirOwnThreadsTheWorkersServeTheirRooms) {
  Peer& a = AddPeer("a");
  Peer& b = AddPeer("b");
  m_service->StartWorkers();
  // The lobby stays on this thread; the peers step here too, in real time, until `done` or 5 s.
  auto until = [&](auto done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      m_service->lobby().Service(1);
      for (auto& p : m_peers) p->runtime->Step();
    }
    return done();
  };
  a.net->CreateRoom("Threads");
  ASSERT_TRUE(until([&] { return a.net->InRoom(); })) << a.runtime->log().Dump();
  ASSERT_TRUE(until([&] { return !b.net->RoomList().empty(); }));
  b.net->JoinRoom("Threads");
  ASSERT_TRUE(until([&] { return b.net->InRoom(); })) << b.runtime->log().Dump();
  Entity* soldier = a.net->Instantiate("Soldier", {}, Quaternion::identity());
  soldier->GetComponent<NetView>()->RPC("Note", MessageTarget::AllBuffered, std::string("across threads"));
  const int view = soldier->GetComponent<NetView>()->viewId();
  EXPECT_TRUE(until([&] { return b.RecorderOfView(view) && !b.RecorderOfView(view)->calls.empty(); }));
  b.net->LeaveRoom();
  EXPECT_TRUE(until([&] { return b.net->InLobby(); }));
  m_service->Shutdown();
}

}  // namespace
}  // namespace sk::net::test
