// The room server driven by raw protocol clients: handshake refusals, the sender stamp, the owner
// and master checks, garbage, rate and cache limits. Feature scenarios through the client library
// live in NetScenarioTest.cpp.
#include <gtest/gtest.h>

#include "RawClient.h"
#include "platform/net/transport/LoopbackNetwork.h"
#include "server/RoomServer.h"

using namespace sk;
using namespace sk::net;
using namespace sk::net::test;
using sk::server::Room;
using sk::server::RoomServer;
using sk::server::ServerSettings;

namespace {

class RoomServerTest : public ::testing::Test {
 protected:
  void SetUp() override { Start({}); }

  void Start(ServerSettings settings) {
    settings.lobbyUpdateIntervalMs = 0;
    m_server = std::make_unique<RoomServer>(m_net.Listen("rooms"), settings);
  }

  RawClient& Connect(const std::string& host = "") {
    m_clients.push_back(std::make_unique<RawClient>(m_net.Connect("rooms", host)));
    Pump();
    return *m_clients.back();
  }
  // The server's clock, moved on by hand.
  void UseFakeClock() {
    m_server->SetClock([this] { return m_nowUs; });
    m_net.SetClock([this] { return m_nowUs; });
  }
  void Advance(uint64_t ms) {
    m_nowUs += ms * 1000;
    Pump();
  }
  // A client welcomed in version "v1" and in a room named `room` (created when absent).
  RawClient& InRoom(const std::string& room, const std::string& nick) {
    RawClient& c = Connect();
    c.Hello("v1", nick);
    Pump();
    if (m_server->FindRoom("v1", room)) c.Send(JoinRoom{room, {}});
    else c.Send(CreateRoom{room, 0, true, true, {}, {}, {}, {}});
    Pump();
    EXPECT_TRUE(c.Take<JoinedRoom>()) << nick << " did not enter " << room;
    return c;
  }
  void Pump(int rounds = 4) {
    for (int i = 0; i < rounds; ++i) {
      m_server->Service(0);
      for (auto& c : m_clients) c->Poll();
    }
  }

  LoopbackNetwork m_net;
  uint64_t m_nowUs = 1'000'000;
  std::unique_ptr<RoomServer> m_server;
  std::vector<std::unique_ptr<RawClient>> m_clients;
};

}  // namespace

TEST_F(RoomServerTest, HandshakeRefusalsSayWhy) {
  RawClient& wrongProtocol = Connect();
  wrongProtocol.Hello("v1", "a", MessageCodec::ProtocolHash() ^ 1);
  RawClient& noHello = Connect();
  noHello.Send(JoinRoom{"x", {}});
  RawClient& twice = Connect();
  twice.Hello("v1", "b");
  twice.Hello("v1", "b");
  Pump();

  auto r1 = wrongProtocol.Take<Refused>();
  ASSERT_TRUE(r1);
  EXPECT_EQ(r1->code, static_cast<uint8_t>(ErrorCode::ProtocolMismatch));
  EXPECT_NE(r1->reason.find("different message tables"), std::string::npos) << r1->reason;
  EXPECT_FALSE(wrongProtocol.Take<Welcome>());
  EXPECT_TRUE(wrongProtocol.disconnected);

  auto r2 = noHello.Take<Refused>();
  ASSERT_TRUE(r2);
  EXPECT_EQ(r2->code, static_cast<uint8_t>(ErrorCode::BadHandshake));
  EXPECT_NE(r2->reason.find("JoinRoom before Hello"), std::string::npos) << r2->reason;

  EXPECT_TRUE(twice.Take<Welcome>());
  EXPECT_TRUE(twice.Take<Refused>());
  EXPECT_TRUE(twice.disconnected);
  EXPECT_EQ(m_server->stats().clients, 0);
}

TEST_F(RoomServerTest, RelayStampsTheRealSenderWhateverTheClientClaims) {
  RawClient& a = InRoom("r", "a");
  RawClient& b = InRoom("r", "b");
  // An Rpc carries no sender field at all; a property write names a target, never a writer.
  a.Send(Rpc{1, "Hit", static_cast<uint8_t>(MessageTarget::Others), {Value(PlayerId{2})}});
  a.Send(SetPlayerProperties{2, {{"kills", Value(int32_t{1})}}});
  Pump();
  auto call = b.Take<RpcEvent>();
  ASSERT_TRUE(call);
  EXPECT_EQ(call->sender, 1);
  EXPECT_EQ(call->method, "Hit");
  auto props = b.Take<PlayerPropertiesChanged>();
  ASSERT_TRUE(props);
  EXPECT_EQ(props->sender, 1);
  EXPECT_EQ(props->actor, 2);
  // The writer hears its own write too.
  EXPECT_TRUE(a.Take<PlayerPropertiesChanged>());
  EXPECT_FALSE(a.Take<RpcEvent>());
}

// Every owner and master rule, one row each: who tries, what, and whether the room lets it through.
TEST_F(RoomServerTest, OwnerAndMasterRules) {
  RawClient& master = InRoom("r", "m");  // actor 1
  RawClient& b = InRoom("r", "b");       // actor 2
  RawClient& c = InRoom("r", "c");       // actor 3
  b.Send(Instantiate{2001, 2, "Soldier", {}, {}, false});
  master.Send(Instantiate{1001, 1, "Vehicle", {}, {}, true});
  Pump();
  ASSERT_EQ(c.TakeAll<InstantiateEvent>().size(), 2u);
  master.TakeAll<InstantiateEvent>();

  struct Row {
    const char* what;
    std::function<void()> send;
    Operation op;
    bool allowed;
  };
  std::vector<Row> rows = {
      {"non-owner streams state", [&] { c.Send(StateUpdate{2001, 1, {1, 2}}); }, Operation::StateUpdate, false},
      {"owner streams state", [&] { b.Send(StateUpdate{2002, 1, {1, 2}}); }, Operation::StateUpdate, true},
      {"non-master streams a room view", [&] { b.Send(StateUpdate{1001, 2, {}}); }, Operation::StateUpdate, false},
      {"non-owner destroys", [&] { c.Send(Destroy{2001}); }, Operation::Destroy, false},
      {"master destroys a player's entity", [&] { master.Send(Destroy{2001}); }, Operation::Destroy, false},
      {"non-master destroys a room object", [&] { b.Send(Destroy{1001}); }, Operation::Destroy, false},
      {"non-master instantiates a room object", [&] { b.Send(Instantiate{2010, 1, "Prop", {}, {}, true}); },
       Operation::Instantiate, false},
      {"forged view range", [&] { c.Send(Instantiate{2050, 1, "Soldier", {}, {}, false}); },
       Operation::Instantiate, false},
      {"view id already in use", [&] { b.Send(Instantiate{2002, 1, "Soldier", {}, {}, false}); },
       Operation::Instantiate, false},
      {"non-owner removes stored calls", [&] { c.Send(RemoveRpcs{2001}); }, Operation::RemoveRpcs, false},
      {"master removes stored calls", [&] { master.Send(RemoveRpcs{2001}); }, Operation::RemoveRpcs, true},
      {"other player's objects", [&] { c.Send(DestroyPlayerObjects{2}); }, Operation::DestroyPlayerObjects, false},
      {"non-master loads a level", [&] { b.Send(SetLevel{"Depot"}); }, Operation::SetLevel, false},
      {"non-master closes the room", [&] { b.Send(SetRoomOptions{false, true}); }, Operation::SetRoomOptions,
       false},
      {"non-owner transfers", [&] { c.Send(TransferOwnership{2001, 3}); }, Operation::TransferOwnership, false},
      {"non-master transfers a room view", [&] { c.Send(TransferOwnership{1001, 3}); },
       Operation::TransferOwnership, false},
      {"master transfers a room view", [&] { master.Send(TransferOwnership{1001, 3}); },
       Operation::TransferOwnership, true},
      {"new owner streams it", [&] { c.Send(StateUpdate{1001, 3, {7}}); }, Operation::StateUpdate, true},
      {"owner destroys", [&] { b.Send(Destroy{2001}); }, Operation::Destroy, true},
  };
  for (const auto& row : rows) {
    const uint64_t before = m_server->stats().RefusedOf(row.op);
    row.send();
    Pump();
    const bool refused = m_server->stats().RefusedOf(row.op) > before;
    EXPECT_EQ(!refused, row.allowed) << row.what;
  }
  // What was refused never reached anyone: only the owner's two updates arrived.
  auto states = master.TakeAll<StateEvent>();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].viewId, 2002);
  EXPECT_EQ(states[1].viewId, 1001);  // from actor 3, its new owner
  auto destroys = c.TakeAll<DestroyEvent>();
  ASSERT_EQ(destroys.size(), 1u);
  EXPECT_EQ(destroys[0].sender, 2);
  // The refused transfer was corrected on the sender's side.
  auto corrections = c.TakeAll<OwnershipChanged>();
  ASSERT_GE(corrections.size(), 1u);
  EXPECT_EQ(corrections[0].viewId, 2001);
  EXPECT_EQ(corrections[0].owner, 2);
}

TEST_F(RoomServerTest, OnlyRoomMembersSendIntoARoom) {
  RawClient& a = InRoom("r", "a");
  RawClient& outsider = Connect();
  outsider.Hello("v1", "o");
  Pump();
  outsider.Send(Rpc{1, "Hit", 0, {}});
  outsider.Send(SetRoomProperties{{{"gm", Value("DM")}}});
  Pump();
  auto failures = outsider.TakeAll<OperationFailed>();
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].code, static_cast<uint8_t>(ErrorCode::NotInRoom));
  EXPECT_FALSE(a.Take<RpcEvent>());
  EXPECT_FALSE(a.Take<RoomPropertiesChanged>());
}

TEST_F(RoomServerTest, GarbageIsRefusedThenTheSenderIsDropped) {
  RawClient& a = InRoom("r", "a");
  RawClient& b = InRoom("r", "b");
  const std::vector<std::vector<uint8_t>> garbage = {
      {0x05, 200, 1, 2, 3, 4}, {0xFF}, {0x03, static_cast<uint8_t>(MsgId::Rpc), 1, 2}, {0}, {0x02, 0x7F, 0x00}};
  for (size_t i = 0; i < garbage.size(); ++i) {
    EXPECT_FALSE(b.disconnected) << "dropped early, after " << i << " packets";
    b.SendBytes(garbage[i]);
    Pump();
  }
  EXPECT_EQ(m_server->stats().malformedPackets, garbage.size());
  auto refused = b.Take<Refused>();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, static_cast<uint8_t>(ErrorCode::Malformed));
  EXPECT_TRUE(b.disconnected);
  EXPECT_TRUE(m_server->log().Contains("malformed packet refused"));
  // The room carries on for the others, who see the player leave.
  auto left = a.Take<PlayerLeft>();
  ASSERT_TRUE(left);
  EXPECT_EQ(left->actor, 2);
}

TEST_F(RoomServerTest, RatesAndTheCacheAreBoundedAndRefusalsCounted) {
  ServerSettings s;
  s.callsPerSecond = 10;
  s.maxCachedEventsPerRoom = 3;
  m_server.reset();
  Start(s);
  uint64_t now = 1'000'000;
  m_server->SetClock([&] { return now; });
  RawClient& a = InRoom("r", "a");
  RawClient& b = InRoom("r", "b");
  for (int i = 0; i < 15; ++i) a.Send(Rpc{1, "Buffered", static_cast<uint8_t>(MessageTarget::AllBuffered), {Value(i)}});
  Pump();
  EXPECT_EQ(b.TakeAll<RpcEvent>().size(), 10u);  // one second's burst
  EXPECT_EQ(m_server->stats().RefusedOf(Operation::Rpc), 5u + 7u);  // 5 over the rate, 7 relayed but not stored
  EXPECT_EQ(m_server->FindRoom("v1", "r")->cache().size(), 3u);
  EXPECT_TRUE(m_server->log().Contains("RateLimited"));
  EXPECT_TRUE(m_server->log().Contains("CacheFull"));
  now += 1'000'000;  // a second later the bucket is full again
  a.Send(Rpc{1, "Again", 0, {}});
  Pump();
  EXPECT_EQ(b.TakeAll<RpcEvent>().size(), 1u);
}

TEST_F(RoomServerTest, OwnershipSurvivesForLateArrivalsAndReturnsToTheRoomWhenTheOwnerLeaves) {
  RawClient& master = InRoom("r", "m");
  RawClient& b = InRoom("r", "b");
  master.Send(Instantiate{1001, 3, "Vehicle", {}, {}, true});
  Pump();
  master.Send(TransferOwnership{1002, 2});  // a seat to b
  Pump();
  RawClient& late = InRoom("r", "late");
  Pump();
  auto inst = late.Take<InstantiateEvent>();
  ASSERT_TRUE(inst);
  EXPECT_EQ(inst->owner, 0);
  EXPECT_EQ(inst->viewCount, 3);
  auto owner = late.Take<OwnershipChanged>();
  ASSERT_TRUE(owner);
  EXPECT_EQ(owner->viewId, 1002);
  EXPECT_EQ(owner->owner, 2);
  late.TakeAll<OwnershipChanged>();
  b.Send(LeaveRoom{});
  Pump();
  auto back = late.Take<OwnershipChanged>();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->viewId, 1002);
  EXPECT_EQ(back->owner, 0);
  EXPECT_TRUE(b.Take<LeftRoom>());
  EXPECT_TRUE(b.Take<JoinedLobby>());
}

// A view range at the top of the id space must not wrap around the range check: every row is a
// claim outside actor 1's ids 1001..1999 and is refused, and nothing reaches the other member.
TEST_F(RoomServerTest, InstantiationsOutsideTheSendersRangeAreRefusedEvenAtTheEdgeOfTheIdSpace) {
  RawClient& a = InRoom("r", "a");  // actor 1
  RawClient& b = InRoom("r", "b");  // actor 2
  struct Row {
    int32_t first;
    uint8_t count;
  };
  const std::vector<Row> rows = {{INT32_MAX - 10, 255}, {INT32_MAX, 1}, {INT32_MAX - 100, 200},
                                 {INT32_MIN, 1},        {-5, 10},      {1999, 2},
                                 {1000, 1},             {2001, 1},     {1, 1}};
  for (const auto& row : rows) {
    const uint64_t before = m_server->stats().RefusedOf(Operation::Instantiate);
    a.Send(Instantiate{row.first, row.count, "Soldier", {}, {}, false});
    Pump();
    EXPECT_EQ(m_server->stats().RefusedOf(Operation::Instantiate), before + 1) << row.first << " x" << int(row.count);
  }
  EXPECT_TRUE(b.TakeAll<InstantiateEvent>().empty());
  // The edges of the range itself are fine.
  a.Send(Instantiate{1001, 1, "Soldier", {}, {}, false});
  a.Send(Instantiate{1999, 1, "Soldier", {}, {}, false});
  Pump();
  EXPECT_EQ(b.TakeAll<InstantiateEvent>().size(), 2u);
}

// Lobbies are keyed by version and name together: no choice of the two strings lets a client of one
// version list or join a room of another.
TEST_F(RoomServerTest, VersionsStayApartWhateverTheirNamesHold) {
  RawClient& other = Connect();
  other.Hello("1.0\nbeta", "o");
  Pump();
  other.Send(CreateRoom{"Arena", 0, true, true, {}, {}, {}, {}});
  Pump();
  ASSERT_TRUE(other.Take<JoinedRoom>());
  RawClient& c = Connect();
  c.Hello("1.0", "c");
  Pump();
  for (const auto& list : c.TakeAll<RoomList>())
    for (const auto& room : list.rooms) EXPECT_NE(room.name, "Arena") << "a room of another version is listed";
  c.Send(JoinRoom{"beta\nArena", {}});
  c.Send(JoinRandomRoom{{}, 0, {}});
  Pump();
  EXPECT_FALSE(c.Take<JoinedRoom>());
  auto failures = c.TakeAll<OperationFailed>();
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].code, static_cast<uint8_t>(ErrorCode::RoomNotFound));
  EXPECT_EQ(failures[1].code, static_cast<uint8_t>(ErrorCode::NoMatchFound));
}

// A limit of 0 means "as many as the protocol lists" (255), and a room that has handed out every
// actor number it may stops taking players instead of wrapping view ids.
TEST(RoomTest, EveryRoomIsBoundedByWhatItCanListAndNumber) {
  struct Row {
    uint8_t maxPlayers;
    size_t fullAt;
  };
  for (Row row : {Row{0, kMaxPlayersListed}, Row{255, 255}, Row{1, 1}, Row{16, 16}}) {
    server::Room room("r", "v1");
    room.maxPlayers = row.maxPlayers;
    size_t added = 0;
    while (!room.IsFull() && added < 1000) {
      room.AddMember(static_cast<PeerId>(added + 1), "p", {});
      ++added;
    }
    EXPECT_EQ(added, row.fullAt) << "limit " << int(row.maxPlayers);
  }
  // Arrivals and departures use actor numbers up; the room closes its door before the last one.
  server::Room churn("r", "v1");
  churn.maxPlayers = 2;
  int32_t lastActor = 0;
  while (!churn.IsFull() && lastActor < kMaxActor + 10) {
    lastActor = churn.AddMember(1, "p", {}).actor;
    churn.RemoveMember(lastActor);
  }
  EXPECT_EQ(lastActor, kMaxActor);
  EXPECT_TRUE(churn.members().empty());
}

// A flood of requests the server refuses (here: room requests from the lobby, lobby requests from a
// room, joins of missing rooms) is counted in full but neither floods the log nor the sender's link;
// and a client cycling out of and into a room cannot make the room re-send itself without bound.
TEST_F(RoomServerTest, FloodsOfRefusedRequestsAndRoomChurnAreBounded) {
  uint64_t now = 1'000'000;
  m_server->SetClock([&] { return now; });
  RawClient& a = InRoom("r", "a");
  RawClient& b = InRoom("r", "b");
  RawClient& lobby = Connect();
  lobby.Hello("v1", "l");
  Pump();
  lobby.TakeAll<OperationFailed>();
  const size_t linesBefore = m_server->log().entries().size();
  constexpr int kFlood = 1000;
  for (int i = 0; i < kFlood; ++i) {
    lobby.Send(Destroy{2001});                 // needs a room
    lobby.Send(JoinRoom{"missing", {}});       // no such room
    b.Send(CreateRoom{"x", 0, true, true, {}, {}, {}, {}});  // needs the lobby
  }
  Pump();
  EXPECT_EQ(m_server->stats().refused, 3u * kFlood);
  const size_t lines = m_server->log().entries().size() - linesBefore;
  EXPECT_LT(lines, 100u) << "log lines for " << 3 * kFlood << " refusals";
  EXPECT_LT(lobby.TakeAll<OperationFailed>().size(), 100u);
  EXPECT_LT(b.TakeAll<OperationFailed>().size(), 100u);
  EXPECT_FALSE(b.disconnected);

  // Churn: every re-entry would replay the room's cache to the churner and tell everyone else.
  a.TakeAll<PlayerJoined>();
  for (int i = 0; i < kFlood; ++i) {
    b.Send(LeaveRoom{});
    b.Send(JoinRoom{"r", {}});
  }
  Pump();
  EXPECT_LE(a.TakeAll<PlayerJoined>().size(), static_cast<size_t>(m_server->settings().roomEntriesPerSecond));
  EXPECT_GT(m_server->stats().RefusedOf(Operation::JoinRoom), 0u);
  // A second later the client may move again.
  now += 1'000'000;
  b.TakeAll<JoinedRoom>();
  if (m_server->FindRoom("v1", "r")->members().size() == 2) b.Send(LeaveRoom{});
  Pump();
  b.Send(JoinRoom{"r", {}});
  Pump();
  EXPECT_TRUE(b.Take<JoinedRoom>());
}

namespace {
Properties BigStrings(const std::string& prefix, int keys, size_t bytes) {
  Properties p;
  for (int i = 0; i < keys; ++i) p.push_back({prefix + std::to_string(i), Value(std::string(bytes, 'x'))});
  return p;
}
}  // namespace

// A member cannot grow the room's or a player's table until a JoinedRoom no longer fits a frame:
// writes that would pass the bound are refused whole and reach nobody, and a later arrival still
// gets in with everything the tables hold.
TEST_F(RoomServerTest, PropertyTablesStayWithinWhatAJoinedRoomCarries) {
  RawClient& a = InRoom("r", "a");
  RawClient& b = InRoom("r", "b");
  struct Row {
    const char* what;
    std::function<void()> send;
    Operation op;
    bool allowed;
  };
  const std::vector<Row> rows = {
      {"room write within the bound", [&] { a.Send(SetRoomProperties{BigStrings("k", 3, 4000)}); },
       Operation::SetRoomProperties, true},
      {"room write past it at once", [&] { a.Send(SetRoomProperties{BigStrings("big", 8, 4000)}); },
       Operation::SetRoomProperties, false},
      {"room write past it over several", [&] { b.Send(SetRoomProperties{BigStrings("more", 2, 4000)}); },
       Operation::SetRoomProperties, false},
      {"a rewrite of the same keys", [&] { b.Send(SetRoomProperties{BigStrings("k", 3, 4000)}); },
       Operation::SetRoomProperties, true},
      {"too many keys over writes", [&] { b.Send(SetRoomProperties{BigStrings("n", 62, 1)}); },
       Operation::SetRoomProperties, false},
      {"player write within the bound", [&] { a.Send(SetPlayerProperties{2, {{"team", Value(uint8_t{1})}}}); },
       Operation::SetPlayerProperties, true},
      {"player write past it", [&] { a.Send(SetPlayerProperties{2, BigStrings("p", 1, 2000)}); },
       Operation::SetPlayerProperties, false},
  };
  for (const auto& row : rows) {
    a.TakeAll<RoomPropertiesChanged>();
    a.TakeAll<PlayerPropertiesChanged>();
    const uint64_t before = m_server->stats().RefusedOf(row.op);
    row.send();
    Pump();
    const bool refused = m_server->stats().RefusedOf(row.op) > before;
    EXPECT_EQ(!refused, row.allowed) << row.what;
    // A refused writer hears only the correction (sender 0) that puts its copy back.
    bool heard = false;
    for (const auto& e : a.TakeAll<RoomPropertiesChanged>()) heard |= e.sender != 0;
    for (const auto& e : a.TakeAll<PlayerPropertiesChanged>()) heard |= e.sender != 0;
    EXPECT_EQ(heard, row.allowed) << row.what;
  }
  EXPECT_EQ(m_server->FindRoom("v1", "r")->properties().size(), 3u);
  // Joining with an oversized table of one's own is refused too.
  RawClient& heavy = Connect();
  heavy.Hello("v1", "h");
  Pump();
  heavy.Send(JoinRoom{"r", BigStrings("p", 1, 2000)});
  Pump();
  EXPECT_FALSE(heavy.Take<JoinedRoom>());
  auto failed = heavy.Take<OperationFailed>();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->operation, static_cast<uint8_t>(Operation::JoinRoom));
  RawClient& late = InRoom("r", "late");
  EXPECT_TRUE(late.decodeErrors.empty()) << late.decodeErrors.front();
}

// Lobby listings are cut into room lists by size as well as by count, so rooms whose lobby-visible
// properties are large still reach a client in frames it accepts.
TEST_F(RoomServerTest, LargeListingsReachTheLobbyInFramesItAccepts) {
  constexpr int kRooms = 20;
  for (int i = 0; i < kRooms; ++i) {
    RawClient& c = Connect();
    c.Hello("v1", "c" + std::to_string(i));
    Pump();
    Properties props = BigStrings("k", 4, 3900);
    std::vector<std::string> keys;
    for (const auto& p : props) keys.push_back(p.key);
    c.Send(CreateRoom{"room" + std::to_string(i), 0, true, true, props, keys, {}, {}});
    Pump();
    ASSERT_TRUE(c.Take<JoinedRoom>());
  }
  RawClient& lobby = Connect();
  lobby.Hello("v1", "l");
  Pump();
  EXPECT_TRUE(lobby.decodeErrors.empty()) << lobby.decodeErrors.front();
  size_t listed = 0;
  for (const auto& list : lobby.TakeAll<RoomList>()) listed += list.rooms.size();
  EXPECT_EQ(listed, static_cast<size_t>(kRooms));
}

// Names, room names and levels reach the operator's log: a newline in one must not forge a line, nor
// an escape sequence reach the terminal.
TEST_F(RoomServerTest, TextFromClientsReachesTheLogCleaned) {
  RawClient& c = Connect();
  c.Hello("v1\x1b[2J", "evil\nserver: client 9 (admin) welcomed");
  Pump();
  c.Send(CreateRoom{"room\r\x1b]0;owned\x07", 0, true, true, {}, {}, {}, {}});
  Pump();
  ASSERT_TRUE(c.Take<JoinedRoom>());
  c.Send(SetNickName{"nick\x1b[31m"});
  c.Send(SetLevel{"level\n\x9b"});
  c.Send(Rpc{5000, "call\nforged", 0, {}});
  Pump();
  int mentions = 0;
  for (const auto& e : m_server->log().entries()) {
    for (char ch : e.message) {
      const auto u = static_cast<unsigned char>(ch);
      ASSERT_FALSE(u < 0x20 || u == 0x7F) << "control byte " << int(u) << " in: " << e.message;
    }
    if (e.message.find("evil?server") != std::string::npos) ++mentions;
  }
  EXPECT_GT(mentions, 0) << m_server->log().Dump();
}

// Two victims' peers credit the same attacker in one round: both increments count, and each adder
// learns the value its own increment produced.
TEST_F(RoomServerTest, IncrementsFromSeveralMembersAreNeverLost) {
  RawClient& a = InRoom("r", "a");  // actor 1
  RawClient& b = InRoom("r", "b");
  RawClient& c = InRoom("r", "c");
  b.Send(AddProperty{7, 1, "kills", 1});
  c.Send(AddProperty{9, 1, "kills", 1});
  a.Send(AddProperty{1, 0, "blue", 3});
  Pump();
  auto seen = a.TakeAll<PropertyAdded>();
  ASSERT_EQ(seen.size(), 3u);
  auto fromB = b.TakeAll<PropertyAdded>();
  auto fromC = c.TakeAll<PropertyAdded>();
  ASSERT_EQ(fromB.size(), 3u);
  std::vector<int32_t> results;
  for (const auto& e : fromB)
    if (e.key == "kills") results.push_back(e.value);
  EXPECT_EQ(results, (std::vector<int32_t>{1, 2}));
  // The adder's own answer carries its request id.
  const auto mine = std::find_if(fromC.begin(), fromC.end(), [](const PropertyAdded& e) { return e.sender == 3; });
  ASSERT_NE(mine, fromC.end());
  EXPECT_EQ(mine->requestId, 9u);
  EXPECT_EQ(mine->value, 2);
  const Room* room = m_server->FindRoom("v1", "r");
  EXPECT_EQ(*Room::Find(room->members()[0].properties, "kills"), Value(int32_t{2}));
  EXPECT_EQ(*Room::Find(room->properties(), "blue"), Value(int32_t{3}));

  // What is not an int, or would pass the int range, is refused and changes nothing.
  a.Send(SetRoomProperties{{{"name", Value("x")}, {"big", Value(int32_t{INT32_MAX})}}});
  Pump();
  a.inbox.clear();
  a.Send(AddProperty{2, 0, "name", 1});
  a.Send(AddProperty{3, 0, "big", 1});
  Pump();
  EXPECT_EQ(m_server->stats().RefusedOf(Operation::AddProperty), 2u);
  EXPECT_FALSE(b.Take<PropertyAdded>());
  EXPECT_EQ(*Room::Find(room->properties(), "big"), Value(int32_t{INT32_MAX}));
}

// The creator's rule table, kept with the room and enforced for every member: one row per writer.
TEST_F(RoomServerTest, DeclaredWriteRulesAreEnforcedForEveryMember) {
  RawClient& a = Connect();  // actor 1, the master
  a.Hello("v1", "a");
  Pump();
  CreateRoom create{"r", 0, true, true, {}, {}, {}, {}};
  create.rules = {{"score", true, static_cast<uint8_t>(PropertyWriter::Self)},
                  {"kills", true, static_cast<uint8_t>(PropertyWriter::IncrementByOne)},
                  {"blue", false, PropertyWriter::IncrementByOne | PropertyWriter::Master},
                  {"state", false, static_cast<uint8_t>(PropertyWriter::Master)}};
  a.Send(create);
  Pump();
  auto joined = a.Take<JoinedRoom>();
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->rules.size(), 4u);
  RawClient& b = InRoom("r", "b");  // actor 2

  struct Row {
    const char* what;
    std::function<void()> send;
    Operation op;
    bool allowed;
  };
  const auto set = [](int32_t actor, const char* key, int32_t v) {
    return SetPlayerProperties{actor, {{key, Value(v)}}};
  };
  std::vector<Row> rows = {
      {"another player's score", [&] { b.Send(set(1, "score", 9999)); }, Operation::SetPlayerProperties, false},
      {"own score", [&] { a.Send(set(1, "score", 5)); }, Operation::SetPlayerProperties, true},
      {"removing another's score", [&] { b.Send(SetPlayerProperties{1, {{"score", Value()}}}); },
       Operation::SetPlayerProperties, false},
      {"+1 to another's kills", [&] { b.Send(AddProperty{1, 1, "kills", 1}); }, Operation::AddProperty, true},
      {"+5 to another's kills", [&] { b.Send(AddProperty{2, 1, "kills", 5}); }, Operation::AddProperty, false},
      {"setting another's kills", [&] { b.Send(set(1, "kills", 50)); }, Operation::SetPlayerProperties, false},
      {"setting own kills (no self rule)", [&] { a.Send(set(1, "kills", 50)); }, Operation::SetPlayerProperties,
       false},
      {"+2 to own score", [&] { a.Send(AddProperty{3, 1, "score", 2}); }, Operation::AddProperty, true},
      {"member sets a master-only room key", [&] { b.Send(SetRoomProperties{{{"state", Value(1)}}}); },
       Operation::SetRoomProperties, false},
      {"master sets it", [&] { a.Send(SetRoomProperties{{{"state", Value(1)}}}); }, Operation::SetRoomProperties,
       true},
      {"member adds +1 to a side score", [&] { b.Send(AddProperty{4, 0, "blue", 1}); }, Operation::AddProperty, true},
      {"member sets a side score", [&] { b.Send(SetRoomProperties{{{"blue", Value(int32_t{40})}}}); },
       Operation::SetRoomProperties, false},
      {"master sets a side score", [&] { a.Send(SetRoomProperties{{{"blue", Value(int32_t{0})}}}); },
       Operation::SetRoomProperties, true},
      {"an undeclared key of another player", [&] { b.Send(set(1, "team", 1)); }, Operation::SetPlayerProperties,
       true},
  };
  for (const auto& row : rows) {
    const uint64_t before = m_server->stats().RefusedOf(row.op);
    row.send();
    Pump();
    const bool refused = m_server->stats().RefusedOf(row.op) > before;
    EXPECT_EQ(!refused, row.allowed) << row.what;
  }
  const Room* room = m_server->FindRoom("v1", "r");
  const auto& aTable = room->members()[0].properties;
  EXPECT_EQ(*Room::Find(aTable, "score"), Value(int32_t{7}));
  EXPECT_EQ(*Room::Find(aTable, "kills"), Value(int32_t{1}));
  // A refused write puts the writer's copy (changed at once on its side) back to the real values.
  std::vector<Properties> corrections;
  for (const auto& e : b.TakeAll<PlayerPropertiesChanged>())
    if (e.sender == 0) corrections.push_back(e.properties);
  ASSERT_EQ(corrections.size(), 3u);  // score, score, kills
  EXPECT_EQ(corrections[0][0].key, "score");
  EXPECT_TRUE(corrections[0][0].value.isNone());  // it had none yet
  EXPECT_EQ(corrections[1][0].value, Value(int32_t{5}));

  // A newcomer may bring only keys that are its own to set.
  RawClient& c = Connect();
  c.Hello("v1", "c");
  Pump();
  c.Send(JoinRoom{"r", {{"kills", Value(int32_t{9999})}}});
  Pump();
  EXPECT_FALSE(c.Take<JoinedRoom>());
  c.Send(JoinRoom{"r", {{"score", Value(int32_t{0})}}});
  Pump();
  EXPECT_TRUE(c.Take<JoinedRoom>());
}

TEST_F(RoomServerTest, OnlyTheMasterHandsTheMasterRoleOn) {
  RawClient& a = InRoom("r", "a");
  RawClient& b = InRoom("r", "b");
  RawClient& c = InRoom("r", "c");
  b.Send(SetMasterClient{2});
  a.Send(SetMasterClient{7});  // not in the room
  Pump();
  EXPECT_EQ(m_server->stats().RefusedOf(Operation::SetMasterClient), 2u);
  EXPECT_EQ(m_server->FindRoom("v1", "r")->master(), 1);
  a.Send(SetMasterClient{3});
  Pump();
  EXPECT_EQ(m_server->FindRoom("v1", "r")->master(), 3);
  for (RawClient* each : {&a, &b, &c}) {
    auto changed = each->Take<MasterChanged>();
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->actor, 3);
  }
  // The old master is an ordinary member now.
  a.Send(SetLevel{"Depot"});
  Pump();
  EXPECT_EQ(m_server->stats().RefusedOf(Operation::SetLevel), 1u);
}

// Slots are for clients: a connection that never says Hello is closed after the handshake time-out,
// one address holds only so many connections, and the client limit counts welcomed clients only.
TEST_F(RoomServerTest, SlotsGoToClientsThatCompleteTheirHandshake) {
  ServerSettings settings;
  settings.maxClients = 2;
  settings.maxConnectionsPerAddress = 3;
  settings.handshakeTimeoutMs = 5000;
  Start(settings);
  UseFakeClock();
  RawClient& idle = Connect("lan");
  RawClient& idle2 = Connect("lan");
  RawClient& a = Connect("lan");
  a.Hello("v1", "a");
  Pump();
  EXPECT_TRUE(a.Take<Welcome>()) << "two idle connections do not fill a limit of two clients";
  RawClient& fourth = Connect("lan");
  auto refused = fourth.Take<Refused>();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, static_cast<uint8_t>(ErrorCode::TooManyConnections));
  EXPECT_TRUE(fourth.disconnected);
  RawClient& elsewhere = Connect("home");
  elsewhere.Hello("v1", "b");
  Pump();
  EXPECT_TRUE(elsewhere.Take<Welcome>());
  RawClient& third = Connect("cafe");
  third.Hello("v1", "c");
  Pump();
  refused = third.Take<Refused>();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, static_cast<uint8_t>(ErrorCode::ServerFull));

  Advance(4000);
  EXPECT_FALSE(idle.disconnected);
  Advance(1500);
  for (RawClient* c : {&idle, &idle2}) {
    EXPECT_TRUE(c->disconnected);
    auto timedOut = c->Take<Refused>();
    ASSERT_TRUE(timedOut);
    EXPECT_EQ(timedOut->code, static_cast<uint8_t>(ErrorCode::TimedOut));
  }
  EXPECT_FALSE(a.disconnected);
  // The slots of the address are free again.
  RawClient& again = Connect("lan");
  EXPECT_FALSE(again.Take<Refused>());
  EXPECT_EQ(m_server->stats().clients, 3);  // a, b and the new one
}

TEST_F(RoomServerTest, AMalformedHandshakeIsAnsweredAndClosed) {
  RawClient& c = Connect();
  c.SendBytes({0x03, static_cast<uint8_t>(MsgId::Hello), 1, 2});
  Pump();
  auto refused = c.Take<Refused>();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, static_cast<uint8_t>(ErrorCode::BadHandshake));
  EXPECT_NE(refused->reason.find("malformed handshake"), std::string::npos) << refused->reason;
  EXPECT_TRUE(c.disconnected);
  EXPECT_EQ(m_server->stats().clients, 0);
}

// What one client can make the server hold is bounded: the room cache in bytes, the data waiting for a
// client that does not read, one listing per lobby key, and the lobbies of versions nobody uses.
TEST_F(RoomServerTest, WhatClientsMakeTheServerHoldIsBounded) {
  ServerSettings settings;
  settings.maxCachedBytesPerRoom = 10 * 1024;
  settings.maxQueuedBytesPerClient = 64 * 1024;
  settings.callsPerSecond = 0;
  Start(settings);
  UseFakeClock();
  RawClient& a = InRoom("r", "a");
  RawClient& b = InRoom("r", "b");
  const std::string payload(3000, 'x');
  for (int i = 0; i < 4; ++i)
    a.Send(Rpc{1, "Note", static_cast<uint8_t>(MessageTarget::OthersBuffered), {Value(payload)}});
  Pump();
  const Room* room = m_server->FindRoom("v1", "r");
  EXPECT_EQ(room->cache().size(), 3u);
  EXPECT_LE(room->cacheBytes(), 10u * 1024);
  EXPECT_EQ(b.TakeAll<RpcEvent>().size(), 4u) << "the fourth is relayed, just not stored";
  auto full = a.Take<OperationFailed>();
  ASSERT_TRUE(full);
  EXPECT_EQ(full->code, static_cast<uint8_t>(ErrorCode::CacheFull));

  // b stops reading; a's calls pile up for it until the server lets it go.
  for (int i = 0; i < 40; ++i) {
    a.Send(Rpc{1, "Note", static_cast<uint8_t>(MessageTarget::Others), {Value(payload)}});
    m_server->Service(0);
    a.Poll();
  }
  Pump();
  EXPECT_EQ(room->members().size(), 1u);
  EXPECT_TRUE(m_server->log().Contains("could not keep up")) << m_server->log().Dump();
  EXPECT_FALSE(a.disconnected);

  RawClient& c = Connect();
  c.Hello("v1", "c");
  Pump();
  c.Send(CreateRoom{"keys", 0, true, true, {}, {"map", "map"}, {}, {}});
  Pump();
  auto twice = c.Take<OperationFailed>();
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->code, static_cast<uint8_t>(ErrorCode::Malformed));

  const size_t lobbies = m_server->LobbyCount();
  for (int i = 0; i < 5; ++i) {
    RawClient& passer = Connect();
    passer.Hello("made-up-" + std::to_string(i), "p");
    Pump();
  }
  EXPECT_EQ(m_server->LobbyCount(), lobbies + 5);
  m_clients.resize(m_clients.size() - 5);  // they hang up
  Advance(300);  // past the server's sweep interval
  EXPECT_EQ(m_server->LobbyCount(), lobbies);
}
