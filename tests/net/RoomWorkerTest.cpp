// Rooms on workers: a lobby that sends each room to a worker with a signed ticket, and peers that
// follow, play there and come back; tickets that are forged, stale, reused or for someone else; and a
// service past its load that refuses new rooms while the rooms it has play on.
#include <chrono>

#include "NetTestKit.h"
#include "RawClient.h"
#include "server/AdminCommands.h"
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

  // An operator's command as the status endpoint hands it over; its JSON answer (with "status").
  Json Admin(server::AdminCommands& admin, const std::string& command, std::map<std::string, std::string> params = {}) {
    server::StatusEndpoint::Request r;
    r.method = "POST";
    r.path = "/admin/" + command;
    r.authorization = std::string("Bearer ") + kToken;
    r.params = std::move(params);
    const auto reply = admin.Handle(r);
    Settle();
    Json j;
    std::string error;
    EXPECT_TRUE(ParseJson(reply.body, j, error)) << error << "\n" << reply.body;
    j["status"] = reply.status;
    return j;
  }
  static constexpr const char* kToken = "operator-token-0123456789";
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

TEST_F(RoomWorkers, TheOperatorReachesRoomsAndPlayersOnEveryWorker) {
  server::ServerSettings settings;
  settings.streamShedBytesPerClient = 1;  // whatever waits for a client that reads nothing is shed
  StartService(2, settings);
  server::OperatorCounters counters;
  server::AdminCommands admin(*m_service, kToken, counters);
  Peer& a = CreateRoom(AddPeer("a"), "One");
  Peer& b = CreateRoom(AddPeer("b"), "Two");
  Peer& c = AddPeer("c");
  Join(c, "Two");
  Peer& d = AddPeer("d");
  ASSERT_TRUE(RoomOn(1, "One") && RoomOn(2, "Two"));

  const Json list = Admin(admin, "list");
  ASSERT_EQ(list["clients"].size(), 4u) << list.dump();
  std::string cPeer;
  for (const Json& client : list["clients"])
    if (client["name"] == "c") {
      EXPECT_EQ(client["worker"], 2);
      EXPECT_EQ(client["room"], "Two");
      cPeer = std::to_string(client["peer"].get<int>());
    }
  ASSERT_EQ(list["rooms"].size(), 2u);

  // Notices reach the players on workers, to all or to one room.
  EXPECT_EQ(Admin(admin, "broadcast", {{"text", "restart soon"}})["sentTo"], 4);
  EXPECT_EQ(Admin(admin, "broadcast", {{"text", "Two only"}, {"room", "Two"}})["sentTo"], 2);
  for (Peer* p : {&a, &b, &c, &d}) ASSERT_FALSE(p->net->ServerNotices().empty()) << p->runtime->log().Dump();
  EXPECT_EQ(a.net->ServerNotices().back(), "restart soon");
  EXPECT_EQ(d.net->ServerNotices().back(), "restart soon");
  EXPECT_EQ(c.net->ServerNotices().back(), "Two only");

  // c reads nothing while b streams: worker 2 sheds, and the status and metrics count it with the rest.
  Entity* soldier = b.net->Instantiate("Soldier", {}, Quaternion::identity());
  Settle();
  for (int i = 0; i < 60; ++i) {
    soldier->GetComponent<Recorder>()->streamed = static_cast<float>(i);
    m_service->Service(0);
    for (Peer* p : {&a, &b, &d}) p->runtime->Step();
  }
  Settle();
  const server::ServerStats& two = m_service->worker(2).stats();
  ASSERT_GT(two.streamUpdatesShed, 0u);
  const Json status = server::StatusJson(m_service->lobby(), 0, m_service.get());
  uint64_t deliveries = m_service->lobby().stats().messagesOut;
  for (int n = 1; n <= 2; ++n) deliveries += m_service->worker(n).stats().messagesOut;
  EXPECT_EQ(status["server"]["streamUpdatesShed"], two.streamUpdatesShed);
  EXPECT_EQ(status["server"]["deliveries"], deliveries);
  EXPECT_EQ(status["workerLoads"][1]["streamUpdatesShed"], two.streamUpdatesShed);
  EXPECT_EQ(status["workerLoads"][1]["deliveries"], two.messagesOut);
  ASSERT_EQ(status["players"].size(), 4u);
  const std::string metrics = server::MetricsText(m_service->lobby(), counters, m_service.get());
  EXPECT_NE(metrics.find("skirmish_stream_updates_shed_total " + std::to_string(two.streamUpdatesShed) + "\n"),
            std::string::npos) << metrics;
  EXPECT_NE(metrics.find("skirmish_worker_cpu_seconds_total{worker=\"2\"}"), std::string::npos);

  // A kick disconnects the player on its worker; closing a room there sends its players to the lobby.
  const Json kicked = Admin(admin, "kick", {{"peer", cPeer}, {"worker", "2"}, {"reason", "cheating"}});
  EXPECT_EQ(kicked["workers"], Json::array({2})) << kicked.dump();
  Settle(10);
  EXPECT_FALSE(c.net->IsConnected());
  EXPECT_NE(c.net->lastDisconnectReason().find("cheating"), std::string::npos) << c.net->lastDisconnectReason();
  EXPECT_EQ(RoomOn(2, "Two")->members().size(), 1u);
  EXPECT_EQ(Admin(admin, "kick", {{"peer", "1"}, {"worker", "3"}})["status"], 400);

  const Json closed = Admin(admin, "close-room", {{"room", "Two"}, {"reason", "maintenance"}});
  EXPECT_EQ(closed["players"], 1) << closed.dump();
  EXPECT_EQ(closed["worker"], 2);
  Settle(20);
  EXPECT_FALSE(RoomOn(2, "Two"));
  EXPECT_TRUE(b.net->InLobby() && !b.net->OnWorker()) << b.runtime->log().Dump();
  EXPECT_NE(b.net->ServerNotices().back().find("maintenance"), std::string::npos);
  EXPECT_EQ(Admin(admin, "close-room", {{"room", "Two"}})["status"], 404);

  // A ban kicks who matches on the workers too, and a ticket signed before it no longer lets one in there.
  RawClient z(m_network.Connect("rooms"));
  Settle(1);
  z.Poll();
  z.Hello("1.0", "z");
  z.Send(Create("Den"));
  Settle(2);
  z.Poll();
  const auto redirect = z.Take<RoomRedirect>();
  ASSERT_TRUE(redirect);
  for (const char* name : {"a", "z"}) Admin(admin, "ban", {{"name", name}, {"seconds", "60"}});
  Settle(10);
  EXPECT_FALSE(a.net->IsConnected());
  EXPECT_FALSE(RoomOn(1, "One"));
  EXPECT_EQ(counters.kicks, 3u) << "c before, now a on worker 1 and z in the lobby";
  RawClient late(m_network.Connect(redirect->address));
  Settle(1);
  late.Poll();
  late.Send(Hello{MessageCodec::ProtocolHash(), "1.0", "z", 0, redirect->ticket});
  Settle(2);
  late.Poll();
  const auto refused = late.Take<Refused>();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, static_cast<uint8_t>(ErrorCode::Banned));
}

TEST_F(RoomWorkers, TheClientLimitHoldsForTheWholeServiceAndAPlayerLeavingARoomGetsBackIn) {
  server::ServerSettings settings;
  settings.maxClients = 3;
  StartService(2, settings);
  Peer& a = CreateRoom(AddPeer("a"), "One");
  // Over the loopback each connection has a host of its own unless told: b comes from one machine.
  Peer& b = CreateRoom(AddPeer("b", "1.0", "b-machine"), "Two");
  AddPeer("c");
  EXPECT_EQ(m_service->ClientCount(), 3);
  auto hello = [&](const std::string& nick) {
    auto raw = std::make_unique<RawClient>(m_network.Connect("rooms"));
    Settle(1);
    raw->Poll();
    raw->Hello("1.0", nick);
    Settle(2);
    raw->Poll();
    return raw;
  };
  auto refused = hello("d")->Take<Refused>();
  ASSERT_TRUE(refused) << "one lobby client and two on workers are the limit of 3";
  EXPECT_EQ(refused->code, static_cast<uint8_t>(ErrorCode::ServerFull));

  // b leaves its room; before it is back in the lobby a newcomer takes the place it left.
  b.net->LeaveRoom();
  for (int i = 0; i < 10 && b.net->OnWorker(); ++i) {  // only b and the service move
    b.runtime->Step();
    m_service->Service(0);
  }
  ASSERT_FALSE(b.net->OnWorker());
  m_service->Service(0);  // worker 2 has seen b go; b's handshake with the lobby waits
  EXPECT_EQ(m_service->ClientCount(), 2);
  auto e = std::make_unique<RawClient>(m_network.Connect("rooms"));
  m_service->Service(0);
  e->Poll();
  e->Hello("1.0", "e");
  m_service->Service(0);
  e->Poll();
  ASSERT_TRUE(e->Take<Welcome>()) << m_service->lobby().log().Dump() << m_service->worker(2).log().Dump();
  Settle(10);
  EXPECT_TRUE(b.net->InLobby()) << b.runtime->log().Dump();
  EXPECT_TRUE(a.net->InRoom());
  EXPECT_TRUE(hello("f")->Take<Refused>()) << "the service is still full";
}

TEST_F(RoomWorkers, APlayerWhoseRoomWorkerGoesSilentIsToldAndGoesBackToTheLobby) {
  UseFakeClock();
  Peer& a = CreateRoom(AddPeer("a"), "One");
  Peer& b = CreateRoom(AddPeer("b"), "Two");
  ASSERT_TRUE(RoomOn(2, "Two"));
  b.listener->events.clear();
  // Worker 2's thread is stuck; the lobby and worker 1 go on, 100 ms a round, for 25 s.
  for (int i = 0; i < 250; ++i) {
    m_now += 100'000;
    m_service->lobby().Service(0);
    m_service->worker(1).Service(0);
    for (auto& p : m_peers) p->runtime->Step();
  }
  EXPECT_TRUE(b.net->InLobby() && !b.net->OnWorker()) << b.runtime->log().Dump();
  EXPECT_EQ(b.listener->events, (std::vector<std::string>{"LeftRoom", "JoinedLobby"}));
  EXPECT_NE(b.net->roomLostReason().find("the room's worker stopped answering"), std::string::npos)
      << b.net->roomLostReason();
  EXPECT_TRUE(a.net->InRoom()) << "worker 1's room plays on";
}

// The lobby's thread is stuck when a player leaves a room on a worker: the way back gives up after
// a handshake's time, the player hears the connection is lost (so the menu connects anew) instead
// of waiting, connected in name only, for a lobby that never answers.
TEST_F(RoomWorkers, APlayerLeavingForALobbyThatNeverAnswersIsToldTheConnectionIsLost) {
  UseFakeClock();
  CreateRoom(AddPeer("a"), "One");
  Peer& b = CreateRoom(AddPeer("b"), "Two");
  ASSERT_TRUE(RoomOn(2, "Two"));
  b.listener->events.clear();
  b.net->LeaveRoom();
  for (int i = 0; i < 80 && !b.listener->Saw("LeftRoom"); ++i) {
    m_now += 1000;
    m_service->worker(2).Service(0);
    b.runtime->Step();
  }
  ASSERT_TRUE(b.listener->Saw("LeftRoom"));
  EXPECT_TRUE(b.net->IsConnected()) << "on its way back to the lobby";
  for (int i = 0; i < 60; ++i) {
    m_now += 100'000;
    m_service->worker(1).Service(0);
    m_service->worker(2).Service(0);
    for (auto& p : m_peers) p->runtime->Step();
  }
  EXPECT_FALSE(b.net->IsConnected()) << b.runtime->log().Dump();
  EXPECT_EQ(b.listener->events, (std::vector<std::string>{"LeftRoom", "Disconnected:the lobby did not answer within 5 s"}));
}

}  // namespace
}  // namespace sk::net::test
