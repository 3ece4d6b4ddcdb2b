// Scenarios of the room service through the client library: 2-4 headless peers and a loopback
// server, stepped frame by frame.
#include "NetTestKit.h"
#include "RawClient.h"

using namespace sk;
using namespace sk::net;
using namespace sk::net::test;

namespace sk::net::test {

// A serializer that grows its entity while it writes or reads: the walk over the entity's components
// must not see the list reallocate under it.
class Grower : public Component, public NetStateSerializer {
  SKIRMISH_COMPONENT(Grower)
 public:
  float value = 0;
  void SerializeState(NetStream& stream) override {
    for (int i = 0; i < 40; ++i) entity()->AddComponent<Listener>();
    stream.Serialize(value);
  }
};

SKIRMISH_REGISTER(Grower, Component) {}

}  // namespace sk::net::test

namespace {

RoomOptions MatchOptions(uint8_t maxPlayers = 8) {
  RoomOptions o;
  o.maxPlayers = maxPlayers;
  o.customProperties = {{"gm", Value("TDM")}, {"map", Value("Depot")}, {"tl", Value(10.0f)}};
  o.lobbyProperties = {"map", "gm"};
  return o;
}

}  // namespace

TEST_F(NetScenario, LobbyListsRoomsAndKeepsThemCurrentPerVersion) {
  Peer& a = AddPeer("a");
  Peer& browser = AddPeer("browser");
  Peer& other = AddPeer("other", "2.0");
  CreateRoom(a, "Arena", MatchOptions());
  Settle();
  ASSERT_EQ(browser.net->RoomList().size(), 1u);
  const RoomListing& l = browser.net->RoomList()[0];
  EXPECT_EQ(l.Name, "Arena");
  EXPECT_EQ(l.PlayerCount, 1);
  EXPECT_EQ(l.MaxPlayers, 8);
  // Only the lobby-visible keys, in the order given at creation (not the order of the table).
  ASSERT_EQ(l.CustomProperties.size(), 2u);
  EXPECT_EQ(l.CustomProperties[0].key, "map");
  EXPECT_EQ(l.CustomProperties[1].key, "gm");
  EXPECT_EQ(browser.listener->rooms.size(), 1u);

  a.net->SetRoomProperties({{"map", Value("Harbor")}});
  Peer& b = AddPeer("b");
  Join(b, "Arena");
  Settle();
  ASSERT_EQ(browser.net->RoomList().size(), 1u);
  EXPECT_EQ(browser.net->RoomList()[0].PlayerCount, 2);
  EXPECT_EQ(*browser.net->RoomList()[0].Get("map"), Value("Harbor"));

  // Another version sees nothing and cannot join by name.
  EXPECT_TRUE(other.net->RoomList().empty());
  other.net->JoinRoom("Arena");
  Settle();
  EXPECT_FALSE(other.net->InRoom());
  EXPECT_EQ(other.listener->lastError, ErrorCode::RoomNotFound);

  a.net->LeaveRoom();
  b.net->LeaveRoom();
  Settle();
  EXPECT_TRUE(browser.net->RoomList().empty());
  EXPECT_TRUE(a.listener->Saw("LeftRoom"));
  EXPECT_TRUE(a.net->InLobby());
}

TEST_F(NetScenario, CreateAndJoinFailuresAreTold) {
  Peer& a = AddPeer("a");
  Peer& b = AddPeer("b");
  Peer& c = AddPeer("c");
  CreateRoom(a, "Duel", MatchOptions(2));
  CreateRoom(b, "Closed", MatchOptions());
  b.net->SetRoomOpen(false);
  Settle();
  EXPECT_TRUE(a.listener->Saw("CreatedRoom"));
  Join(c, "Duel");  // now full

  Peer& d = AddPeer("d");
  struct Case {
    std::function<void()> attempt;
    std::string event;
  };
  std::vector<Case> cases = {
      {[&] { d.net->JoinRoom("Nowhere"); }, "JoinRoomFailed:RoomNotFound"},
      {[&] { d.net->JoinRoom("Duel"); }, "JoinRoomFailed:RoomFull"},
      {[&] { d.net->JoinRoom("Closed"); }, "JoinRoomFailed:RoomClosed"},
      {[&] { d.net->CreateRoom("Duel", {}); }, "CreateRoomFailed:RoomExists"},
      {[&] { d.net->JoinRandomRoom(); }, "RandomJoinFailed"},  // Duel full, Closed closed
  };
  for (const auto& c2 : cases) {
    d.listener->events.clear();
    c2.attempt();
    Settle();
    EXPECT_TRUE(d.listener->Saw(c2.event)) << c2.event;
    EXPECT_FALSE(d.net->InRoom()) << c2.event;
  }
}

TEST_F(NetScenario, JoinRandomHonoursTheFilter) {
  Peer& a = AddPeer("a");
  Peer& b = AddPeer("b");
  RoomOptions dm = MatchOptions();
  dm.customProperties[0].value = Value("DM");
  CreateRoom(a, "TdmRoom", MatchOptions());
  CreateRoom(b, "DmRoom", dm);
  Peer& c = AddPeer("c");
  c.net->JoinRandomRoom({{"gm", Value("DM")}});
  Settle();
  ASSERT_TRUE(c.net->InRoom());
  EXPECT_EQ(c.net->RoomName(), "DmRoom");
  Peer& d = AddPeer("d");
  d.net->JoinRandomRoom({{"gm", Value("GG")}});
  Settle();
  EXPECT_TRUE(d.listener->Saw("RandomJoinFailed"));
}

TEST_F(NetScenario, PropertiesReachEveryPeerWithTheirTypes) {
  Peer& a = CreateRoom(AddPeer("a"), "Arena", MatchOptions());
  Peer& b = AddPeer("b");
  Join(b, "Arena");
  // Entering carries the room's whole table.
  ASSERT_FALSE(b.listener->roomChanges.empty());
  EXPECT_NE(std::find_if(b.listener->roomChanges[0].begin(), b.listener->roomChanges[0].end(),
                         [](const Property& p) { return p.key == "tl"; }),
            b.listener->roomChanges[0].end());

  a.listener->roomChanges.clear();
  a.net->SetRoomProperties({{"sl", Value(20.0f)}, {"StartTime", Value(int32_t{1234})}});
  // The writer's copy changes at once.
  ASSERT_TRUE(a.net->GetRoomProperty("sl"));
  Settle();
  for (Peer* p : {&a, &b}) {
    const Value* sl = p->net->GetRoomProperty("sl");
    ASSERT_TRUE(sl);
    EXPECT_TRUE(sl->is<float>()) << "a float written as 20 must stay a float";
    EXPECT_EQ(sl->get<float>(), 20.0f);
    EXPECT_EQ(*p->net->GetRoomProperty("StartTime"), Value(int32_t{1234}));
  }
  ASSERT_EQ(a.listener->roomChanges.size(), 1u) << "the writer is told as well";

  // Player properties, team and score helpers.
  NetPlayer* bOnA = a.net->FindPlayer(b.net->LocalPlayer()->ActorNumber());
  ASSERT_TRUE(bOnA);
  b.net->LocalPlayer()->SetTeam(Team::red);
  b.net->LocalPlayer()->AddScore(5);
  b.net->LocalPlayer()->AddScore(5);
  EXPECT_EQ(b.net->LocalPlayer()->GetScore(), 10);
  a.net->LocalPlayer()->SetTeam(Team::none);  // the value already read: nothing is written
  EXPECT_EQ(a.net->LocalPlayer()->GetProperty("team"), nullptr);
  Settle();
  EXPECT_EQ(bOnA->GetTeam(), Team::red);
  EXPECT_TRUE(bOnA->GetProperty("team")->is<uint8_t>());
  EXPECT_EQ(bOnA->GetScore(), 10);
  ASSERT_EQ(a.net->PlayersOfTeam(Team::red).size(), 1u);
  EXPECT_EQ(a.net->PlayersOfTeam(Team::red)[0], bOnA);
  EXPECT_EQ(a.net->PlayersOfTeam(Team::none).size(), 1u);
  // Anyone may write another player's table (a victim's peer adds the killer's kill).
  a.net->SetPlayerProperties(*bOnA, {{"kills", Value(int32_t{1})}});
  Settle();
  EXPECT_EQ(*b.net->LocalPlayer()->GetProperty("kills"), Value(int32_t{1}));
}

// The components that take callbacks are gathered once and kept while the scene's components
// stay the same: one added, removed or switched off between two notifications must count.
TEST_F(NetScenario, CallbacksReachComponentsAddedRemovedAndSwitchedOffBetweenNotifications) {
  Peer& a = CreateRoom(AddPeer("a"), "Arena");
  Join(AddPeer("b"), "Arena");  // the first notification, with only the keeper's listener
  EXPECT_TRUE(a.listener->Saw("PlayerConnected:b"));
  Listener* later = nullptr;
  Listener* gone = nullptr;
  {
    Runtime::Scope scope(*a.runtime);
    later = a.runtime->CreateEntity("Later")->AddComponent<Listener>();
    gone = a.runtime->CreateEntity("Gone")->AddComponent<Listener>();
  }
  Join(AddPeer("c"), "Arena");
  EXPECT_TRUE(later->Saw("PlayerConnected:c"));
  EXPECT_TRUE(gone->Saw("PlayerConnected:c"));
  Listener* another = nullptr;
  {
    Runtime::Scope scope(*a.runtime);
    a.runtime->Destroy(gone->entity());
    later->entity()->SetActive(false);
    another = a.listener->entity()->AddComponent<Listener>();
  }
  Settle();
  Join(AddPeer("d"), "Arena");
  EXPECT_TRUE(a.listener->Saw("PlayerConnected:d"));
  EXPECT_TRUE(another->Saw("PlayerConnected:d"));
  EXPECT_FALSE(later->Saw("PlayerConnected:d"));
  {
    Runtime::Scope scope(*a.runtime);
    later->entity()->SetActive(true);
  }
  Join(AddPeer("e"), "Arena");
  EXPECT_TRUE(later->Saw("PlayerConnected:e"));
}

TEST_F(NetScenario, MasterIsHandedToTheNextActorWhenItLeaves) {
  Peer& a = CreateRoom(AddPeer("a"), "Arena");
  Peer& b = AddPeer("b");
  Peer& c = AddPeer("c");
  Join(b, "Arena");
  Join(c, "Arena");
  EXPECT_TRUE(a.net->IsMasterClient());
  EXPECT_EQ(c.net->PlayerList().size(), 3u);
  EXPECT_EQ(c.net->PlayerList()[0]->NickName(), "a");
  EXPECT_EQ(c.net->PlayerList()[2]->NickName(), "c");
  EXPECT_TRUE(a.listener->Saw("PlayerConnected:b"));
  a.net->Disconnect();
  Settle();
  EXPECT_TRUE(b.net->IsMasterClient());
  EXPECT_FALSE(c.net->IsMasterClient());
  for (Peer* p : {&b, &c}) {
    EXPECT_TRUE(p->listener->Saw("PlayerDisconnected:a"));
    EXPECT_TRUE(p->listener->Saw("MasterClientSwitched:2"));
    EXPECT_EQ(p->net->MasterClient()->NickName(), "b");
  }
  EXPECT_STREQ(a.net->StateName(), "Disconnected");
  EXPECT_TRUE(a.listener->Saw("LeftRoom"));
  // Actor numbers are never reused.
  Peer& d = AddPeer("d");
  Join(d, "Arena");
  EXPECT_EQ(d.net->LocalPlayer()->ActorNumber(), 4);
}

TEST_F(NetScenario, LateJoinerGetsEntitiesAndStoredCallsInOrderButNothingRemoved) {
  Peer& a = CreateRoom(AddPeer("a"), "Arena");
  Entity* soldier = a.net->Instantiate("Soldier", {1, 2, 3}, Quaternion::identity());
  ASSERT_TRUE(soldier);
  NetView* sv = soldier->GetComponent<NetView>();
  sv->RPC("Note", MessageTarget::AllBuffered, std::string("first"));
  sv->RPC("SyncTeam", MessageTarget::AllBuffered, Team::blue);
  sv->RPC("Note", MessageTarget::Others, std::string("not stored"));
  sv->RPC("Note", MessageTarget::AllBuffered, std::string("second"));
  // The sender runs All and AllBuffered before RPC returns.
  EXPECT_EQ(soldier->GetComponent<Recorder>()->calls,
            (std::vector<std::string>{"Note:first", "Team:2", "Note:second"}));
  NetView* match = a.net->FindView(1);
  ASSERT_TRUE(match);
  match->RPC("Note", MessageTarget::AllBuffered, std::string("EndGame"));
  a.net->RemoveRpcs(match);
  match->RPC("Note", MessageTarget::AllBuffered, std::string("after removal"));
  Settle();

  Peer& b = AddPeer("b");
  Join(b, "Arena");
  Settle();
  Recorder* copy = b.RecorderOfView(sv->viewId());
  ASSERT_TRUE(copy) << b.runtime->log().Dump();
  EXPECT_EQ(copy->entity()->transform()->position(), Vector3(1, 2, 3));
  EXPECT_EQ(copy->calls, (std::vector<std::string>{"Note:first", "Team:2", "Note:second"}));
  EXPECT_EQ(b.RecorderOf("Match")->calls, (std::vector<std::string>{"Note:after removal"}));
  EXPECT_EQ(b.net->FindView(sv->viewId())->OwnerActorNumber(), 1);
  EXPECT_FALSE(b.net->FindView(sv->viewId())->IsMine());
}

// A buffered call stays stored while the entity it was sent through exists: the end of a match sent
// through the match manager's view by a master who then left must still reach a late joiner.
TEST_F(NetScenario, ALeaversEntitiesVanishItsStoredCallsThroughWhatStaysRemain) {
  Peer& a = CreateRoom(AddPeer("a"), "Arena");
  Peer& b = AddPeer("b");
  Join(b, "Arena");
  Entity* vehicle = a.net->InstantiateRoomObject("Vehicle", {}, Quaternion::identity());
  ASSERT_TRUE(vehicle);
  Settle();
  Entity* soldier = b.net->Instantiate("Soldier", {}, Quaternion::identity());
  const int soldierView = soldier->GetComponent<NetView>()->viewId();
  soldier->GetComponent<NetView>()->RPC("Note", MessageTarget::AllBuffered, std::string("b's own"));
  b.net->FindView(1)->RPC("Note", MessageTarget::AllBuffered, std::string("b was here"));
  b.net->FindView(1002)->RPC("Note", MessageTarget::OthersBuffered, std::string("b took seat 0"));
  Settle();
  a.net->FindView(1)->RPC("Note", MessageTarget::AllBuffered, std::string("a was here"));
  Settle();
  ASSERT_TRUE(a.net->FindView(soldierView));
  b.net->LeaveRoom();
  Settle();
  EXPECT_FALSE(a.net->FindView(soldierView));
  EXPECT_FALSE(b.net->FindView(soldierView)) << "the leaver's own copies go too";
  EXPECT_TRUE(a.net->FindView(1001));

  Peer& c = AddPeer("c");
  Join(c, "Arena");
  Settle();
  EXPECT_FALSE(c.net->FindView(soldierView));
  EXPECT_TRUE(c.net->FindView(1001));
  EXPECT_TRUE(c.net->FindView(1003)) << "a vehicle's seats are views of the same instantiation";
  EXPECT_EQ(c.RecorderOf("Match")->calls, (std::vector<std::string>{"Note:b was here", "Note:a was here"}));
  EXPECT_EQ(c.RecorderOfView(1002)->calls, (std::vector<std::string>{"Note:b took seat 0"}));
  EXPECT_EQ(m_server->FindRoom("1.0", "Arena")->cache().size(), 4u) << "the vehicle and three calls";
}

TEST_F(NetScenario, OwnershipTransferAndStateStreamsFollowTheOwner) {
  Peer& a = CreateRoom(AddPeer("a"), "Arena");
  Peer& b = AddPeer("b");
  Peer& c = AddPeer("c");
  Join(b, "Arena");
  Join(c, "Arena");
  a.net->InstantiateRoomObject("Vehicle", {}, Quaternion::identity());
  Settle();
  const int seat = 1002;
  NetPlayer* bOnA = a.net->FindPlayer(2);
  // Every peer runs the same "enter" handler; only the master's transfer of a room view counts,
  // and the others agree once it has happened.
  for (Peer* p : {&a, &b, &c}) p->net->FindView(seat)->TransferOwnership(p->net->FindPlayer(2));
  Settle();
  for (Peer* p : {&a, &b, &c}) EXPECT_EQ(p->net->FindView(seat)->OwnerActorNumber(), 2) << p->runtime->name();
  EXPECT_TRUE(b.net->FindView(seat)->IsMine());
  EXPECT_EQ(a.net->FindView(seat)->Owner(), bOnA);

  // The owner streams; a non-owner's stream goes nowhere.
  b.RecorderOfView(seat)->streamed = 42.5f;
  c.RecorderOfView(seat)->streamed = -1.0f;
  c.net->FindView(seat)->TransferOwnership(3);  // refused by the server: c owns nothing
  Settle(30);
  EXPECT_EQ(a.RecorderOfView(seat)->streamed, 42.5f);
  EXPECT_GT(a.RecorderOfView(seat)->reads, 0);
  EXPECT_EQ(c.net->FindView(seat)->OwnerActorNumber(), 2) << "the refused transfer was put back";
  EXPECT_EQ(c.RecorderOfView(seat)->streamed, 42.5f);
  EXPECT_GT(m_server->stats().RefusedOf(Operation::TransferOwnership), 0u);

  // A non-owner's destroy is refused on its own peer before it is sent.
  Entity* bSoldier = b.net->Instantiate("Soldier", {}, Quaternion::identity());
  Settle();
  const int soldierView = bSoldier->GetComponent<NetView>()->viewId();
  NetView* onC = c.net->FindView(soldierView);
  ASSERT_TRUE(onC);
  EXPECT_FALSE(c.net->Destroy(onC->entity()));
  EXPECT_TRUE(c.runtime->log().Contains("only its owner"));
  EXPECT_TRUE(b.net->Destroy(bSoldier));
  Settle();
  EXPECT_FALSE(c.net->FindView(soldierView));
}

TEST_F(NetScenario, CallsRunOnlyOnExactArgumentTypesAndTellTheSender) {
  Peer& a = CreateRoom(AddPeer("a"), "Arena");
  Peer& b = AddPeer("b");
  Join(b, "Arena");
  Entity* soldier = b.net->Instantiate("Soldier", {}, Quaternion::identity());
  Settle();
  NetView* onA = a.net->FindView(soldier->GetComponent<NetView>()->viewId());
  ASSERT_TRUE(onA);
  onA->RPC("Hit", MessageTarget::Others, 25, std::string("Rifle"), a.net->LocalPlayer());
  onA->RPC("Hit", MessageTarget::Others, 25.0f, std::string("Rifle"), a.net->LocalPlayer());  // float, not int
  onA->RPC("Hit", MessageTarget::Others, 25, std::string("Rifle"));                           // one short
  onA->RPC("Missing", MessageTarget::Others);
  Settle();
  Recorder* r = soldier->GetComponent<Recorder>();
  EXPECT_EQ(r->calls, (std::vector<std::string>{"Hit:25:Rifle:1"}));
  EXPECT_EQ(r->senders, (std::vector<int>{1}));
  EXPECT_TRUE(b.runtime->log().Contains("\"Hit\"(float, string, player)")) << b.runtime->log().Dump();
  EXPECT_TRUE(b.runtime->log().Contains("ran nothing"));

  // The call filter sees each call with its real sender and can refuse it.
  std::vector<int> seen;
  b.net->SetCallFilter([&](const IncomingCall& call) {
    seen.push_back(call.senderActor);
    return call.method != "Note";
  });
  onA->RPC("Note", MessageTarget::Others, std::string("blocked"));
  Settle();
  EXPECT_EQ(r->calls.size(), 1u);
  EXPECT_EQ(seen, (std::vector<int>{1}));
  EXPECT_TRUE(b.runtime->log().Contains("refused by the call filter"));
}

TEST_F(NetScenario, SceneSyncLoadsTheRoomLevelBeforeItsHistory) {
  Peer& a = AddPeer("a");
  a.net->AutomaticallySyncScene = true;
  CreateRoom(a, "Arena");
  a.net->LoadLevel("Depot");
  Settle();
  ASSERT_EQ(a.runtime->activeScene().name, "Depot");
  // Stored calls on a view that exists only in Depot.
  a.net->FindView(2)->RPC("Note", MessageTarget::AllBuffered, std::string("gate open"));
  a.net->Instantiate("Soldier", {}, Quaternion::identity());
  Settle();

  Peer& b = AddPeer("b");
  b.net->AutomaticallySyncScene = true;
  Join(b, "Arena");
  Settle();
  EXPECT_EQ(b.runtime->activeScene().name, "Depot");
  ASSERT_TRUE(b.RecorderOf("DepotGate"));
  EXPECT_EQ(b.RecorderOf("DepotGate")->calls, (std::vector<std::string>{"Note:gate open"}))
      << b.runtime->log().Dump();
  EXPECT_TRUE(b.net->FindView(1001));
  EXPECT_TRUE(b.listener->Saw("JoinedRoom"));

  // The master moves on; the others follow and the old level's history is gone for later arrivals.
  a.net->LoadLevel("Harbor");
  Settle();
  EXPECT_EQ(b.runtime->activeScene().name, "Harbor");
  EXPECT_FALSE(b.net->FindView(1001)) << "the old level's entities went with it";
  a.net->FindView(3)->RPC("Note", MessageTarget::AllBuffered, std::string("crane"));
  Settle();
  Peer& c = AddPeer("c");
  c.net->AutomaticallySyncScene = true;
  Join(c, "Arena");
  Settle();
  EXPECT_EQ(c.runtime->activeScene().name, "Harbor");
  EXPECT_FALSE(c.net->FindView(1001));
  EXPECT_EQ(c.RecorderOf("HarborCrane")->calls, (std::vector<std::string>{"Note:crane"}));
  EXPECT_TRUE(c.RecorderOf("Match")->calls.empty());
}

TEST_F(NetScenario, ServerClockIsSharedAcrossTheInt32Wrap) {
  m_server.reset();
  server::ServerSettings s;
  s.clockStartMs = 0x7FFFFFFFu - 300;  // int32 max minus 300 ms: wraps to negative shortly
  StartServer(s);
  UseFakeClock();
  m_network.SetConditions({2, 0, 0, 0});  // 2 ms each way
  Peer& a = AddPeer("a");
  Settle(60);
  ASSERT_TRUE(a.net->IsConnected());
  EXPECT_NEAR(a.net->ServerTimestamp(), m_server->ServerTimeMs(), 5);
  EXPECT_EQ(a.net->lastRoundTripMs(), 4);
  const int32_t before = a.net->ServerTimestamp();
  m_now += 500'000;
  const int32_t after = a.net->ServerTimestamp();
  EXPECT_GT(before, 0);
  EXPECT_LT(after, 0) << "the clock wraps through the int32 range";
  EXPECT_EQ(static_cast<uint32_t>(after) - static_cast<uint32_t>(before), 500u);
  Settle(1500);  // pings keep coming across the wrap
  const uint32_t gap = static_cast<uint32_t>(a.net->ServerTimestamp()) - static_cast<uint32_t>(m_server->ServerTimeMs());
  EXPECT_LE(std::min(gap, 0u - gap), 5u);
}

TEST_F(NetScenario, ANameSetDuringTheHandshakeReachesTheOthers) {
  Peer& a = AddPeer("early");
  a.net->Disconnect();
  Settle();
  ASSERT_TRUE(a.net->Connect("1.0"));
  // One round: the link is up and the handshake sent with the old name, not yet answered.
  m_server->Service(0);
  a.runtime->Step();
  a.net->SetNickName("late");
  Settle();
  ASSERT_TRUE(a.net->InLobby()) << a.runtime->log().Dump();
  CreateRoom(a, "Arena", MatchOptions());
  Peer& b = AddPeer("b");
  Join(b, "Arena");
  Settle();
  std::vector<std::string> names;
  for (NetPlayer* p : b.net->PlayerList()) names.push_back(p->NickName());
  EXPECT_EQ(names, (std::vector<std::string>{"late", "b"}));
}

TEST_F(NetScenario, ARequestTheServerCouldNotReadIsNotSentAndTheCallerIsTold) {
  Peer& a = AddPeer("a");
  const std::string tooLong(200, 'x');
  // Refused requests return false and change nothing here; had they gone out, the server would have
  // counted each as a bad packet and dropped the client.
  for (int i = 0; i < 8; ++i) {
    EXPECT_FALSE(a.net->CreateRoom(tooLong + std::to_string(i), MatchOptions()));
    Settle(1);
  }
  EXPECT_TRUE(a.runtime->log().Contains(LogLevel::Error, "request not sent")) << a.runtime->log().Dump();
  EXPECT_TRUE(a.net->InLobby()) << a.runtime->log().Dump();
  EXPECT_FALSE(a.listener->Saw("CreatedRoom"));

  CreateRoom(a, "Arena", MatchOptions());
  EXPECT_FALSE(a.net->SetRoomProperties({{tooLong, Value(1)}}));
  EXPECT_EQ(a.net->GetRoomProperty(tooLong), nullptr);
  EXPECT_FALSE(a.net->LocalPlayer()->SetCustomProperties({{tooLong, Value(1)}}));
  EXPECT_EQ(a.net->LocalPlayer()->GetProperty(tooLong), nullptr);
  EXPECT_TRUE(a.net->SetRoomProperties({{"ok", Value(1)}}));
  Entity* e = a.net->Instantiate("Soldier", {}, {});
  ASSERT_NE(e, nullptr);
  NetView* view = e->GetComponent<NetView>();
  // A call the others cannot get does not run here either.
  EXPECT_FALSE(view->RPC("Note", MessageTarget::All, std::string(5000, 'y')));
  EXPECT_TRUE(e->GetComponent<Recorder>()->calls.empty());
  EXPECT_TRUE(view->RPC("Note", MessageTarget::All, std::string("fits")));
  EXPECT_EQ(e->GetComponent<Recorder>()->calls.size(), 1u);
}

// A name of 24 wide characters is 72 bytes, past the 64 the protocol allows: it is cut at a character
// boundary, so the handshake still gets through and everyone sees the same (shorter) name.
TEST_F(NetScenario, ANameOverTheByteLimitIsCutAtACharacterBoundary) {
  std::string wide;
  for (int i = 0; i < 24; ++i) wide += "\xE5\x90\x8D";
  Peer& a = AddPeer(wide);
  ASSERT_TRUE(a.net->InLobby()) << a.runtime->log().Dump();
  CreateRoom(a, "Arena", MatchOptions());
  Peer& b = AddPeer("b");
  Join(b, "Arena");
  const std::string& seen = b.net->PlayerList().front()->NickName();
  EXPECT_EQ(seen, wide.substr(0, 63));  // 21 whole characters
  EXPECT_EQ(a.net->LocalPlayer()->NickName(), seen);
}

// The client side of increments, write rules and the master hand-over.
TEST_F(NetScenario, IncrementsRulesAndTheMasterHandOverThroughTheClient) {
  Peer& a = AddPeer("a");
  RoomOptions options = MatchOptions();
  options.propertyRules = {{"kills", true, PropertyWriter::IncrementByOne | PropertyWriter::Master},
                           {"blue", false, PropertyWriter::IncrementByOne | PropertyWriter::Master}};
  CreateRoom(a, "Arena", options);
  Peer& b = AddPeer("b");
  Peer& c = AddPeer("c");
  Join(b, "Arena");
  Join(c, "Arena");
  EXPECT_EQ(c.net->RoomPropertyRules().size(), 2u);

  // b and c credit a's kill in the same frame: both count, each learns its own result.
  std::vector<int32_t> results;
  NetPlayer* attackerAtB = b.net->FindPlayer(1);
  NetPlayer* attackerAtC = c.net->FindPlayer(1);
  ASSERT_TRUE(attackerAtB && attackerAtC);
  ASSERT_TRUE(attackerAtB->AddCustomProperty("kills", 1, [&](std::optional<int32_t> v) { results.push_back(*v); }));
  ASSERT_TRUE(attackerAtC->AddCustomProperty("kills", 1, [&](std::optional<int32_t> v) { results.push_back(*v); }));
  // Not changed until the server answers.
  EXPECT_EQ(attackerAtB->GetProperty("kills"), nullptr);
  Settle();
  std::sort(results.begin(), results.end());
  EXPECT_EQ(results, (std::vector<int32_t>{1, 2}));
  for (Peer* p : {&a, &b, &c}) EXPECT_EQ(*p->net->FindPlayer(1)->GetProperty("kills"), Value(int32_t{2}));

  // What the rules forbid is refused here at once, and nothing changes.
  EXPECT_FALSE(b.net->SetRoomProperties({{"blue", Value(int32_t{50})}}));
  EXPECT_FALSE(attackerAtB->SetCustomProperties({{"kills", Value(int32_t{9999})}}));
  EXPECT_FALSE(b.net->AddRoomProperty("blue", 10));
  std::optional<int32_t> blue;
  EXPECT_TRUE(b.net->AddRoomProperty("blue", 1, [&](std::optional<int32_t> v) { blue = v; }));
  Settle();
  EXPECT_EQ(blue, 1);
  EXPECT_EQ(*a.net->GetRoomProperty("blue"), Value(int32_t{1}));
  // A refused increment answers nullopt: "gm" holds a string.
  bool refusedAnswered = false;
  EXPECT_TRUE(b.net->AddRoomProperty("gm", 1, [&](std::optional<int32_t> v) { refusedAnswered = !v; }));
  Settle();
  EXPECT_TRUE(refusedAnswered);

  // The hand-over: only the master may, and every peer hears of it.
  EXPECT_FALSE(b.net->SetMasterClient(c.net->LocalPlayer()));
  ASSERT_TRUE(a.net->SetMasterClient(a.net->FindPlayer(3)));
  Settle();
  for (Peer* p : {&a, &b, &c}) {
    EXPECT_EQ(p->net->MasterClient()->ActorNumber(), 3);
    EXPECT_TRUE(p->listener->Saw("MasterClientSwitched:3"));
  }
  EXPECT_TRUE(c.net->IsMasterClient());
  EXPECT_FALSE(a.net->IsMasterClient());
  EXPECT_TRUE(c.net->SetRoomProperties({{"blue", Value(int32_t{0})}}));
}

TEST_F(NetScenario, ASerializerThatAddsComponentsDoesNotBreakTheStateWalk) {
  Peer& a = CreateRoom(AddPeer("a"), "Arena");
  Peer& b = AddPeer("b");
  Join(b, "Arena");
  Entity* soldier = a.net->Instantiate("Soldier", {}, Quaternion::identity());
  ASSERT_TRUE(soldier);
  Settle();
  soldier->AddComponent<Grower>()->value = 4.5f;
  NetView* copy = b.net->FindView(soldier->GetComponent<NetView>()->viewId());
  ASSERT_TRUE(copy);
  Grower* reader = copy->entity()->AddComponent<Grower>();
  soldier->GetComponent<Recorder>()->streamed = 2.5f;
  Settle(30);
  EXPECT_EQ(reader->value, 4.5f);
  EXPECT_EQ(copy->entity()->GetComponent<Recorder>()->streamed, 2.5f);
}

// A phone that loses its signal says no goodbye: the server notices the silence, the room loses the
// player and its soldier, and the phone's own client notices the server is gone.
TEST_F(NetScenario, APeerThatGoesSilentIsNoticedOnBothSides) {
  UseFakeClock();
  Peer& phone = CreateRoom(AddPeer("phone", "1.0", "phone"), "Arena");
  Peer& b = AddPeer("b");
  Join(b, "Arena");
  Entity* soldier = phone.net->Instantiate("Soldier", {}, Quaternion::identity());
  ASSERT_TRUE(soldier);
  const int view = soldier->GetComponent<NetView>()->viewId();
  Settle();
  ASSERT_TRUE(b.net->FindView(view));
  m_network.SetHostSilent("phone", true);
  m_stepUs = 100'000;
  Settle(150);  // 15 s: within the time-outs nothing happens
  EXPECT_EQ(b.net->PlayerList().size(), 2u);
  EXPECT_TRUE(phone.net->InRoom());
  Settle(100);  // 25 s
  EXPECT_EQ(b.net->PlayerList().size(), 1u);
  EXPECT_TRUE(b.listener->Saw("PlayerDisconnected:phone"));
  EXPECT_FALSE(b.net->FindView(view));
  EXPECT_TRUE(b.net->IsMasterClient());
  EXPECT_TRUE(m_server->log().Contains("nothing heard")) << m_server->log().Dump();
  EXPECT_FALSE(phone.net->IsConnected());
  EXPECT_FALSE(phone.net->InRoom());
  bool told = false;
  for (const auto& e : phone.listener->events) told |= e.find("stopped answering") != std::string::npos;
  EXPECT_TRUE(told) << phone.runtime->log().Dump();
}

// Method names come off the network: looking one up must not add it to the process's name table, or a
// peer sending made-up names would grow it without end.
TEST_F(NetScenario, MadeUpMethodNamesFromThePeersAreNotKept) {
  Peer& a = CreateRoom(AddPeer("a"), "Arena");
  Peer& b = AddPeer("b");
  Join(b, "Arena");
  for (int i = 0; i < 50; ++i)
    a.net->FindView(1)->RPC("MadeUpMethod" + std::to_string(i), MessageTarget::Others, 1);
  a.net->FindView(1)->RPC("Note", MessageTarget::Others, std::string("real"));
  Settle();
  EXPECT_EQ(b.RecorderOf("Match")->calls, (std::vector<std::string>{"Note:real"}));
  for (int i = 0; i < 50; ++i) EXPECT_EQ(FindName("MadeUpMethod" + std::to_string(i)), kNoName) << i;
}

// A poor link: the unreliable channel loses and duplicates packets and every packet is delayed by a
// varying amount. A state update older than one applied is dropped, calls on the reliable channel run
// once each and in order, and a late joiner's replay of the room is whole.
TEST_F(NetScenario, OnAPoorLinkStateStaysFreshAndCallsArriveOnceInOrder) {
  UseFakeClock();
  m_stepUs = 16'000;
  Peer& a = CreateRoom(AddPeer("a"), "Arena");
  Peer& b = AddPeer("b");
  Join(b, "Arena");
  m_network.SetConditions({10, 30, 0.3f, 0.3f});
  Entity* soldier = a.net->Instantiate("Soldier", {}, Quaternion::identity());
  ASSERT_TRUE(soldier);
  NetView* view = soldier->GetComponent<NetView>();
  Recorder* mine = soldier->GetComponent<Recorder>();
  std::vector<std::string> sent;
  float seen = -1;
  int backwards = 0;
  for (int frame = 0; frame < 240; ++frame) {
    mine->streamed = static_cast<float>(frame);
    if (frame % 8 == 0) {
      sent.push_back("Note:" + std::to_string(frame));
      view->RPC("Note", frame % 16 ? MessageTarget::OthersBuffered : MessageTarget::Others,
                std::to_string(frame));
    }
    Settle(1);
    if (Recorder* copy = b.RecorderOfView(view->viewId())) {
      if (copy->streamed < seen) ++backwards;
      seen = copy->streamed;
    }
  }
  Settle(40);
  Recorder* copy = b.RecorderOfView(view->viewId());
  ASSERT_TRUE(copy);
  EXPECT_EQ(backwards, 0) << "a stale or reordered update was applied";
  EXPECT_GT(copy->reads, 10) << "updates arrive despite the loss";
  EXPECT_GT(copy->streamed, 200.0f);
  EXPECT_EQ(copy->calls, sent);

  Peer& c = AddPeer("c");
  c.net->JoinRoom("Arena");
  Settle(40);
  ASSERT_TRUE(c.net->InRoom()) << c.runtime->log().Dump();
  std::vector<std::string> stored;
  for (size_t i = 0; i < sent.size(); ++i)
    if (i % 2 == 1) stored.push_back(sent[i]);  // the buffered ones: every second note
  Recorder* late = c.RecorderOfView(view->viewId());
  ASSERT_TRUE(late) << c.runtime->log().Dump();
  EXPECT_EQ(late->calls, stored);
}

// Listed calls travel by their index in the call catalogue; clients whose catalogues differ meet in
// different lobbies, so an index never means another call on the other side.
TEST_F(NetScenario, CallsGoByCatalogueIndexAndCataloguesThatDifferNeverMeet) {
  const std::vector<NetClient::CallSignature> calls = {{"Hit", {ValueType::Int, ValueType::String, ValueType::Player}},
                                                       {"Note", {ValueType::String}}};
  auto connectWith = [&](const std::string& nick, const std::vector<NetClient::CallSignature>& catalogue) -> Peer& {
    Peer& p = AddPeer(nick);
    p.net->Disconnect();
    Settle();
    p.net->SetCallCatalogue(catalogue);
    EXPECT_TRUE(p.net->Connect("1.0"));
    Settle(10);
    EXPECT_TRUE(p.net->InLobby()) << p.runtime->log().Dump();
    return p;
  };
  Peer& a = connectWith("a", calls);
  CreateRoom(a, "Arena");
  Peer& b = connectWith("b", calls);
  Join(b, "Arena");
  a.net->FindView(1)->RPC("Note", MessageTarget::AllBuffered, std::string("by index"));
  Settle();
  EXPECT_EQ(b.RecorderOf("Match")->calls, (std::vector<std::string>{"Note:by index"}));
  ASSERT_EQ(m_server->Rooms().size(), 1u);
  const auto& cached = m_server->Rooms()[0]->cache();
  ASSERT_EQ(cached.size(), 1u);
  ByteReader r(cached[0].frame);
  ServerMessage m;
  ASSERT_TRUE(MessageCodec::DecodeNext(r, m));
  EXPECT_EQ(std::get<RpcEvent>(m).call, 2);
  EXPECT_TRUE(std::get<RpcEvent>(m).method.empty()) << "the name does not travel";

  // Another order is another catalogue: that client does not see the room, nor one without a catalogue.
  Peer& swapped = connectWith("swapped", {calls[1], calls[0]});
  EXPECT_NE(swapped.net->CallsHash(), a.net->CallsHash());
  EXPECT_TRUE(swapped.net->RoomList().empty());
  swapped.net->JoinRoom("Arena");
  Settle();
  EXPECT_FALSE(swapped.net->InRoom());
  Peer& plain = AddPeer("plain");
  EXPECT_TRUE(plain.net->RoomList().empty());
}

// A state relay carries 7 bytes of framing around its data (was 15), and its 16-bit sequence is
// compared in serial order: the wrap from 65535 to 0 is newer, an old update after it is not.
TEST_F(NetScenario, CompactStateRelaysWrapTheirSequenceInSerialOrder) {
  // Length, id, view id (2), sequence (2): the state runs to the end of the frame.
  const auto frame = MessageCodec::EncodeOne(StateEvent{2001, 7, std::vector<uint8_t>(32)});
  EXPECT_EQ(frame.size(), 32u + 6u);

  Peer& a = CreateRoom(AddPeer("a"), "Arena");
  test::RawClient raw(m_network.Connect("rooms"));
  raw.Hello("1.0", "raw");
  Settle();
  raw.Send(JoinRoom{"Arena", {}});
  Settle();
  raw.Poll();
  ASSERT_TRUE(raw.Take<JoinedRoom>());
  raw.Send(Instantiate{2001, 1, "Soldier", {}, Quaternion::identity(), false});
  Settle();
  Recorder* copy = a.RecorderOfView(2001);
  ASSERT_TRUE(copy);
  auto stream = [&](uint32_t sequence, float value) {
    ByteWriter w;
    ValueCodec::Write(w, Value(value));
    raw.Send(StateUpdate{2001, sequence, w.data()});
    Settle(2);
    return copy->streamed;
  };
  EXPECT_EQ(stream(65534, 1), 1);
  EXPECT_EQ(stream(65535, 2), 2);
  EXPECT_EQ(stream(65536, 3), 3) << "0 after 65535 is newer";
  EXPECT_EQ(stream(65535, 99), 3) << "the update before the wrap is stale now";
  EXPECT_EQ(stream(65537, 4), 4);
}
