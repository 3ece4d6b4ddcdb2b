// Deathmatches on a room service of a lobby and two room workers, on the game's real content: a
// room made from the menu on the second worker, its players joining from the list, spawning and
// scoring a kill on every board; a late joiner who gets the room's state from the worker; the
// master leaving while the match goes on under the next; players who leave a room, or whose
// worker goes silent, land in the lobby and play in a room of the other worker; a player sent to a
// worker that never answers is told the join failed and is back in the lobby within seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "ModeKit.h"
#include "match/KillsDeathsExtensions.h"
#include "match/NetMessageCatalogue.h"
#include "platform/input/InputSystem.h"
#include "server/Room.h"
#include "ui/ScoreBoardEntry.h"

namespace sk::test {
namespace {

class RoomWorkerMatch : public ModeScenario {
 protected:
  void SetUp() override {
    ModeScenario::SetUp();
    StartService(2);
  }

  // The worker that holds `room` (0: none), and the room there.
  int WorkerOf(const std::string& room) {
    for (int n = 1; n <= m_service->workerCount(); ++n)
      if (RoomOn(n, room)) return n;
    return 0;
  }
  const server::Room* RoomOn(int worker, const std::string& room) {
    for (const server::Room* r : m_service->worker(worker).Rooms())
      if (r->name() == room) return r;
    return nullptr;
  }
  // The players of `room` on `worker`, as the worker knows them (-1: no such room there).
  int MembersOn(int worker, const std::string& room) {
    const server::Room* r = RoomOn(worker, room);
    return r ? static_cast<int>(r->members().size()) : -1;
  }
  // Zed's room, made first: it goes to the first worker, so the next room goes to the second.
  BotPeer& OpenFirstRoom() {
    BotPeer& z = AddPeer("Zed");
    CreateRoom(z, "DM", 10);
    EXPECT_EQ(WorkerOf(z.net().RoomName()), 1);
    return z;
  }

  // `creator`'s deathmatch of `minutes`, made from the menu after Zed's: the second room goes to the
  // worker with fewer players, the second.
  std::string SecondRoom(BotPeer& creator, float minutes) {
    CreateRoom(creator, "DM", minutes);
    const std::string room = creator.net().RoomName();
    EXPECT_EQ(WorkerOf(room), 2) << "the second room goes to the worker with fewer players";
    return room;
  }

  static Entity* Soldier(BotPeer& on, BotPeer& whose) {
    auto all = SoldiersNamed(on, whose.name());
    return all.empty() ? nullptr : all.back();
  }
  // Each of `players` without a soldier spawns, and every one of them sees every soldier.
  void SpawnAll(const std::vector<BotPeer*>& players) {
    for (BotPeer* p : players) {
      if (Soldier(*p, *p)) continue;
      ASSERT_TRUE(StepUntil([&] { return PressSpawn(*p); }, 120)) << p->name() << "\n" << p->runtime().log().Dump();
    }
    ASSERT_TRUE(StepUntil([&] {
      for (BotPeer* on : players)
        for (BotPeer* whose : players)
          if (!Soldier(*on, *whose)) return false;
      return true;
    })) << "a soldier is missing on a peer";
  }
  // `shooter` hits `victim` as a shot would: through the victim's copy on the shooter's peer.
  void Hit(BotPeer& shooter, BotPeer& victim, int dmg) {
    On(shooter, [&] {
      NetCalls::ApplyPlayerDamage(Soldier(shooter, victim)->GetComponent<NetView>(), MessageTarget::All, dmg, "M4",
                                  shooter.net().LocalPlayer(), 1.0f, false);
    });
  }
  // The scoreboard as the player reads it with Tab held: name, score, kills, deaths per row.
  std::vector<std::string> Board(BotPeer& p) {
    InputSystem& keys = p.runtime().Service<InputSystem>();
    keys.PressKey(KeyCode::Tab);
    Step(2);
    std::vector<std::string> rows;
    for (Transform* row : Ui(p)->DeatMatchScoreBoardEntryAnchor->children())
      if (auto* e = row->entity()->GetComponent<ScoreBoardEntry>(); e && !row->entity()->destroyPending())
        rows.push_back(TextOf(e->PlayerNameText) + " " + TextOf(e->PlayerScoreText) + " " +
                       TextOf(e->PlayerKillsText) + " " + TextOf(e->PlayerDeathsText));
    keys.ReleaseKey(KeyCode::Tab);
    Step();
    return rows;
  }
  static const RoomListing* Listed(BotPeer& p, const std::string& room) {
    for (const RoomListing& r : p.net().RoomList())
      if (r.Name == room) return &r;
    return nullptr;
  }
  // On the main menu, in the lobby, and no longer on a worker.
  bool InLobbyMenu(BotPeer& p) {
    return p.runtime().activeScene().name == "MainMenu" && p.net().InLobby() && !p.net().InRoom() &&
           !p.net().OnWorker();
  }
  // The service's time as a client reads it, against the lobby's own.
  int32_t ClockSkewMs(BotPeer& p) { return p.net().ServerTimestamp() - m_service->lobby().ServerTimeMs(); }
};

TEST_F(RoomWorkerMatch, ADeathmatchFromTheMenuPlaysOnTheSecondWorkerAndEveryBoardScoresTheKill) {
  BotPeer& z = OpenFirstRoom();
  BotPeer& a = AddPeer("Ann");
  BotPeer& b = AddPeer("Bob");
  BotPeer& c = AddPeer("Cid");
  const std::string room = SecondRoom(a, 5);
  JoinFromList(b, room);
  JoinFromList(c, room);
  ASSERT_EQ(MembersOn(2, room), 3);
  for (BotPeer* p : {&a, &b, &c}) {
    SCOPED_TRACE(p->name());
    EXPECT_TRUE(p->net().OnWorker());
    EXPECT_EQ(TextOf(Ui(*p)->ServerNameText), room);
    EXPECT_EQ(Gm(*p)->StartTime, Gm(a)->StartTime) << "every clock runs from the master's stamp";
    EXPECT_NEAR(ClockSkewMs(*p), 0, 50) << "the clock, taken again on the worker, is the service's";
  }

  ASSERT_NO_FATAL_FAILURE(SpawnAll({&a, &b, &c}));
  // Ann's soldier is lifted 3 m above where it stands and falls back (sideways it could land in
  // another soldier who spawned beside it); the others' copies follow the fall, through the worker.
  const Vector3 start = Soldier(a, a)->transform()->position();
  On(a, [&] { Soldier(a, a)->transform()->SetPosition(start + Vector3{0, 3, 0}); });
  float highestSeen[2] = {start.y, start.y};
  for (int f = 0; f < 60; ++f) {
    Step();
    highestSeen[0] = std::max(highestSeen[0], Soldier(b, a)->transform()->position().y);
    highestSeen[1] = std::max(highestSeen[1], Soldier(c, a)->transform()->position().y);
  }
  EXPECT_GT(highestSeen[0], start.y + 1);
  EXPECT_GT(highestSeen[1], start.y + 1);
  const auto offBy = [&](BotPeer& on) {
    return (Soldier(on, a)->transform()->position() - Soldier(a, a)->transform()->position()).magnitude();
  };
  EXPECT_TRUE(StepUntil([&] { return offBy(b) < 0.1f && offBy(c) < 0.1f; }, 120)) << offBy(b) << " " << offBy(c);

  Hit(b, c, 100);
  Step(60);
  EXPECT_TRUE(m_heard.HeardOnEach({&a, &b, &c}, FeedLine("Bob [M4] Cid")));
  const std::vector<std::string> want = {"Ann 0 0 0", "Bob 0 1 0", "Cid 0 0 1"};
  for (BotPeer* p : {&a, &b, &c}) EXPECT_EQ(Board(*p), want) << p->name();
  // The room on the other worker hears nothing of it.
  EXPECT_EQ(Board(z), (std::vector<std::string>{"Zed 0 0 0"}));
  EXPECT_TRUE(m_heard.HeardOnEach({&z}, FeedLine("Bob [M4] Cid"), 0));
}

TEST_F(RoomWorkerMatch, ALateJoinerGetsTheBoardTheSoldiersAndTheClockFromTheWorker) {
  OpenFirstRoom();
  BotPeer& a = AddPeer("Ann");
  BotPeer& b = AddPeer("Bob");
  const std::string room = SecondRoom(a, 5);
  JoinFromList(b, room);
  ASSERT_NO_FATAL_FAILURE(SpawnAll({&a, &b}));
  Hit(b, a, 100);
  Step(60);
  // Ann's next soldier comes after the respawn delay; the first one's body goes.
  FastForward(30);
  ASSERT_TRUE(StepUntil([&] { return SoldiersNamed(b, "Ann").size() == 1 && Gm(a)->IsAlive; }));
  // Ordinary frames again for the clocks' next pings (the coarse frames made every round trip a
  // quarter of a second).
  StepSeconds(1.5f);

  BotPeer& d = AddPeer("Dan");
  JoinFromList(d, room);
  Step(30);
  EXPECT_TRUE(d.net().OnWorker());
  EXPECT_EQ(Board(d), (std::vector<std::string>{"Ann 0 0 1", "Bob 0 1 0", "Dan 0 0 0"}));
  EXPECT_EQ(SoldiersNamed(d, "Ann").size(), 1u) << "Ann's living soldier, not the one that died";
  EXPECT_EQ(SoldiersNamed(d, "Bob").size(), 1u);
  ASSERT_TRUE(Soldier(d, a));
  // Where Ann stands, by the next whole pose of her stream (one goes each second).
  const auto offBy = [&] {
    return (Soldier(d, a)->transform()->position() - Soldier(a, a)->transform()->position()).magnitude();
  };
  EXPECT_TRUE(StepUntil([&] { return offBy() < 0.1f; }, 90)) << offBy();
  EXPECT_EQ(Gm(d)->StartTime, Gm(a)->StartTime);
  EXPECT_NEAR(Gm(d)->GameTimeLeft, Gm(a)->GameTimeLeft, 0.1);
  EXPECT_TRUE(Shown(Ui(d)->DMSpawnMenu));
  ASSERT_NO_FATAL_FAILURE(SpawnAll({&a, &b, &d}));
}

// The master goes in either way a player can: from the pause menu (back to the lobby), or with
// the game's process ending.
class MasterLeavesRoomWorker : public RoomWorkerMatch, public ::testing::WithParamInterface<bool> {};

TEST_P(MasterLeavesRoomWorker, AndTheMatchGoesOnUnderTheNext) {
  const bool fromTheMenu = GetParam();
  OpenFirstRoom();
  BotPeer& a = AddPeer("Ann");
  BotPeer& b = AddPeer("Bob");
  BotPeer& c = AddPeer("Cid");
  const std::string room = SecondRoom(a, 1);
  JoinFromList(b, room);
  JoinFromList(c, room);
  ASSERT_NO_FATAL_FAILURE(SpawnAll({&a, &b, &c}));
  ASSERT_TRUE(a.net().IsMasterClient());
  const int firstStart = Gm(a)->StartTime;

  if (fromTheMenu) {
    On(a, [&] { Ui(a)->PauseGame(); });
    ASSERT_TRUE(Press(a, Ui(a)->PauseMenuPanel->Path() + "/LeaveButton"));
    ASSERT_TRUE(StepUntil([&] { return InLobbyMenu(a); })) << a.runtime().log().Dump();
  } else {
    DropPeer(a);
  }
  ASSERT_TRUE(StepUntil([&] { return b.net().IsMasterClient() || c.net().IsMasterClient(); }));
  BotPeer& master = b.net().IsMasterClient() ? b : c;
  BotPeer& other = &master == &b ? c : b;
  EXPECT_FALSE(other.net().IsMasterClient());
  ASSERT_TRUE(RoomOn(2, room));
  EXPECT_EQ(RoomOn(2, room)->master(), master.net().LocalPlayer()->ActorNumber());
  EXPECT_TRUE(StepUntil([&] { return SoldiersNamed(b, "Ann").empty() && SoldiersNamed(c, "Ann").empty(); }, 60))
      << "Ann's soldier goes";
  BotPeer& lobby = fromTheMenu ? a : AddPeer("Eve");
  ASSERT_TRUE(StepUntil([&] { return Listed(lobby, room) && Listed(lobby, room)->PlayerCount == 2; }))
      << "the lobby lists the room with the two left";

  // Play goes on: a kill counts on both boards.
  Hit(b, c, 100);
  Step(60);
  for (BotPeer* p : {&b, &c}) EXPECT_EQ(Board(*p), (std::vector<std::string>{"Bob 0 1 0", "Cid 0 0 1"})) << p->name();

  // The new master ends the match at its time, once, and starts the next one after the pause.
  m_heard.Clear();
  FastForward(120, 0.25f, [&] { return !Gm(b)->MatchActive; });
  Step(30);
  const std::string endedBy = " from #" + std::to_string(master.net().LocalPlayer()->ActorNumber());
  EXPECT_TRUE(m_heard.HeardOnEach({&b, &c}, Call("EndGame", "(Time limit Reached!)")));
  for (const Heard& h : m_heard.Of(other)) {
    if (h.what == "EndGame") {
      EXPECT_NE(h.where.find(endedBy), std::string::npos) << h.where;
    }
  }
  for (BotPeer* p : {&b, &c}) EXPECT_TRUE(Shown(Ui(*p)->EndGamePanel)) << p->name();
  FastForward(30, 0.25f, [&] { return Gm(b)->MatchActive && Gm(c)->MatchActive; });
  ASSERT_TRUE(StepUntil([&] {
    return Gm(b)->MatchActive && Gm(c)->MatchActive && Gm(c)->StartTime != firstStart && ModeRunning(c);
  })) << c.runtime().log().Dump();
  EXPECT_EQ(Gm(b)->StartTime, Gm(c)->StartTime);
  ASSERT_NO_FATAL_FAILURE(SpawnAll({&b, &c}));
}

INSTANTIATE_TEST_SUITE_P(Ways, MasterLeavesRoomWorker, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "FromTheMenu" : "WithItsProcess";
                         });

TEST_F(RoomWorkerMatch, AfterTheMatchAPlayerLeavesToTheLobbyAndPlaysInARoomOfTheOtherWorker) {
  BotPeer& z = OpenFirstRoom();
  const std::string zedsRoom = z.net().RoomName();
  BotPeer& a = AddPeer("Ann");
  BotPeer& b = AddPeer("Bob");
  const std::string room = SecondRoom(a, 0.05f);  // three seconds
  JoinFromList(b, room);
  ASSERT_NO_FATAL_FAILURE(SpawnAll({&a, &b}));

  // The match ends; after the pause the next one starts and Bob leaves from its spawn menu.
  const int firstStart = Gm(a)->StartTime;
  ASSERT_TRUE(StepUntil([&] { return Shown(Ui(b)->EndGamePanel); }, 400));
  FastForward(30, 0.25f, [&] { return Gm(b)->MatchActive && Gm(b)->StartTime != firstStart; });
  ASSERT_TRUE(StepUntil([&] { return Shown(Ui(b)->DMSpawnMenu); })) << b.runtime().log().Dump();
  ASSERT_TRUE(Press(b, Ui(b)->DMSpawnMenu->Path() + "/LeaveButton"));
  ASSERT_TRUE(StepUntil([&] { return InLobbyMenu(b); })) << b.runtime().log().Dump();
  StepUntil([&] { return a.net().PlayerList().size() == 1; }, 60);  // Bob's leaving reaches Ann
  EXPECT_EQ(Board(a), (std::vector<std::string>{"Ann 0 0 0"}));

  // Both rooms are listed, with their players; Bob goes to Zed's, on the first worker.
  ASSERT_TRUE(StepUntil([&] {
    return Listed(b, room) && Listed(b, room)->PlayerCount == 1 && Listed(b, zedsRoom) &&
           Listed(b, zedsRoom)->PlayerCount == 1;
  }));
  JoinFromList(b, zedsRoom);
  EXPECT_TRUE(b.net().OnWorker());
  EXPECT_EQ(b.net().RoomName(), zedsRoom);
  EXPECT_EQ(MembersOn(1, zedsRoom), 2);
  EXPECT_EQ(MembersOn(2, room), 1);
  Step(30);
  EXPECT_NEAR(ClockSkewMs(b), 0, 50);
  ASSERT_NO_FATAL_FAILURE(SpawnAll({&z, &b}));
  Hit(z, b, 100);
  Step(60);
  for (BotPeer* p : {&z, &b}) EXPECT_EQ(Board(*p), (std::vector<std::string>{"Zed 0 1 0", "Bob 0 0 1"})) << p->name();
  EXPECT_TRUE(m_heard.HeardOnEach({&a}, FeedLine("Zed [M4] Bob"), 0));
}

// Worker 2's thread is stuck: its players hear nothing from their room, are told they lost it, and
// land on the menu of the lobby, where they play on in a room of the other worker.
TEST_F(RoomWorkerMatch, PlayersOfAWorkerThatGoesSilentAreToldAndPlayOnInARoomOfTheOtherWorker) {
  BotPeer& z = OpenFirstRoom();
  const std::string zedsRoom = z.net().RoomName();
  BotPeer& a = AddPeer("Ann");
  BotPeer& b = AddPeer("Bob");
  const std::string room = SecondRoom(a, 5);
  JoinFromList(b, room);
  ASSERT_NO_FATAL_FAILURE(SpawnAll({&a, &b}));

  HoldWorker(2, true);
  FastForward(25, 0.1f, [&] { return InLobbyMenu(a) && InLobbyMenu(b); });
  for (BotPeer* p : {&a, &b}) {
    SCOPED_TRACE(p->name());
    ASSERT_TRUE(StepUntil([&] { return InLobbyMenu(*p); }, 120)) << p->runtime().log().Dump();
    EXPECT_TRUE(Shown(Gm(*p)->ErrorMessagePanel));
    EXPECT_EQ(TextOf(Gm(*p)->ErrorMessageText), "Error: Lost the connection to the game service!");
  }
  EXPECT_TRUE(z.net().InRoom() && z.net().OnWorker()) << "the first worker's room plays on";

  JoinFromList(b, zedsRoom);
  EXPECT_EQ(MembersOn(1, zedsRoom), 2);
  ASSERT_NO_FATAL_FAILURE(SpawnAll({&z, &b}));
  Hit(z, b, 100);
  Step(60);
  for (BotPeer* p : {&z, &b}) EXPECT_EQ(Board(*p), (std::vector<std::string>{"Zed 0 1 0", "Bob 0 0 1"})) << p->name();
}

// Worker 2's thread is stuck before a player is sent there: the player does not wait on the
// loading screen for the link to give up (on a loopback line it never does), but is told the room
// could not be entered, lands on the lobby's menu and plays in a room of the other worker. The
// stuck worker, once it runs again, has no trace of the player.
struct StuckEntry {
  const char* name;
  bool create;  // the player makes the room (the lobby gives it to worker 2) rather than joins it
  const char* error;
  friend void PrintTo(const StuckEntry& e, std::ostream* os) { *os << e.name; }
};

class EntryToAStuckWorker : public RoomWorkerMatch, public ::testing::WithParamInterface<StuckEntry> {};

TEST_P(EntryToAStuckWorker, FailsWithinSecondsAndThePlayerIsBackInTheLobby) {
  BotPeer& z = OpenFirstRoom();
  const std::string zedsRoom = z.net().RoomName();
  BotPeer& b = AddPeer("Bob");
  std::string room;
  BotPeer* a = nullptr;
  if (GetParam().create) {
    HoldWorker(2, true);
    ASSERT_NO_FATAL_FAILURE(PressCreate(b, "DM", 5));
  } else {
    a = &AddPeer("Ann");
    CreateRoom(*a, "DM", 5);
    room = a->net().RoomName();
    ASSERT_EQ(WorkerOf(room), 2);
    HoldWorker(2, true);
    ASSERT_NO_FATAL_FAILURE(PressJoin(b, room));
  }
  ASSERT_TRUE(StepUntil([&] { return b.net().OnWorker(); }, 60)) << "the lobby sends Bob to worker 2";

  // Past the handshake's bound, well before any silence timer (20 s) or a transport's own (30 s).
  FastForward(8, 0.1f, [&] { return InLobbyMenu(b); });
  ASSERT_TRUE(StepUntil([&] { return InLobbyMenu(b); }, 60)) << b.runtime().log().Dump();
  EXPECT_TRUE(Shown(Gm(b)->ErrorMessagePanel));
  EXPECT_EQ(TextOf(Gm(b)->ErrorMessageText), GetParam().error);
  EXPECT_FALSE(Gm(b)->Ingame);
  if (a) {
    EXPECT_TRUE(a->net().InRoom() && a->net().OnWorker()) << "Ann's own link to the worker has not timed out yet";
  }

  HoldWorker(2, false);
  Step(30);
  EXPECT_TRUE(InLobbyMenu(b)) << "the worker running again does not take Bob in";
  if (a) {
    EXPECT_EQ(MembersOn(2, room), 1);
  } else {
    EXPECT_TRUE(m_service->worker(2).Rooms().empty());
  }

  JoinFromList(b, zedsRoom);
  EXPECT_EQ(MembersOn(1, zedsRoom), 2);
  ASSERT_NO_FATAL_FAILURE(SpawnAll({&z, &b}));
  Hit(z, b, 100);
  Step(60);
  for (BotPeer* p : {&z, &b}) EXPECT_EQ(Board(*p), (std::vector<std::string>{"Zed 0 1 0", "Bob 0 0 1"})) << p->name();
}

INSTANTIATE_TEST_SUITE_P(Entries, EntryToAStuckWorker,
                         ::testing::Values(StuckEntry{"Join", false, "Error: The game could not be joined!"},
                                           StuckEntry{"Create", true, "Error: The game could not be created!"}),
                         [](const ::testing::TestParamInfo<StuckEntry>& info) { return info.param.name; });

// A worker slower to answer than usual, but within the bound, still takes the player in.
TEST_F(RoomWorkerMatch, AWorkerThatAnswersLateWithinTheBoundStillTakesThePlayerIn) {
  OpenFirstRoom();
  BotPeer& a = AddPeer("Ann");
  BotPeer& b = AddPeer("Bob");
  const std::string room = SecondRoom(a, 5);
  HoldWorker(2, true);
  ASSERT_NO_FATAL_FAILURE(PressJoin(b, room));
  ASSERT_TRUE(StepUntil([&] { return b.net().OnWorker(); }, 60));
  FastForward(3, 0.1f);
  HoldWorker(2, false);
  ASSERT_TRUE(StepUntil([&] { return b.net().InRoom() && ModeRunning(b); })) << b.runtime().log().Dump();
  EXPECT_EQ(MembersOn(2, room), 2);
  EXPECT_FALSE(Shown(Gm(b)->ErrorMessagePanel));
  ASSERT_NO_FATAL_FAILURE(SpawnAll({&a, &b}));
}

}  // namespace
}  // namespace sk::test
