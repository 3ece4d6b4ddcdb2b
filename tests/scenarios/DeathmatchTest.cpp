// Deathmatch from the room's creation to the time-out and the next map, on three peers; late
// joiners; the end-of-match pause and its decided corner cases.
#include <gtest/gtest.h>

#include "ModeKit.h"
#include "match/EventManager.h"
#include "match/GameModeBase.h"
#include "match/KillsDeathsExtensions.h"
#include "match/TeamScoreExtensions.h"
#include "match/NetMessageCatalogue.h"
#include "platform/input/InputSystem.h"
#include "platform/ui/Text.h"
#include "player/PlayerInputManager.h"
#include "ui/ScoreBoardEntry.h"

namespace sk::test {

// Sits beside GameManager on the manager entity and counts the match-wide calls it sees.
class MatchCallCounter : public Component {
  SKIRMISH_COMPONENT(MatchCallCounter)
 public:
  int endGames = 0, loadNextMaps = 0;
  std::string lastReason;
  int lastEndGameSender = 0;
  void EndGame(std::string reason) {
    ++endGames;
    lastReason = reason;
    if (NetClient* net = NetClient::Current()) lastEndGameSender = net->CurrentCallSenderActor();
  }
  void LoadNextMap(std::string) { ++loadNextMaps; }
};

SKIRMISH_REGISTER(MatchCallCounter, Component) {
  t.method("EndGame", &MatchCallCounter::EndGame);
  t.method("LoadNextMap", &MatchCallCounter::LoadNextMap);
}

namespace {

class DeathmatchTest : public ModeScenario {
 protected:
  BotPeer& AddCountedPeer(const std::string& name) {
    BotPeer& p = AddPeer(name);
    On(p, [&] { Gm(p)->entity()->AddComponent<MatchCallCounter>(); });
    return p;
  }
  static MatchCallCounter& Calls(BotPeer& p) { return *Gm(p)->entity()->GetComponent<MatchCallCounter>(); }
  static float SecondsLeft(BotPeer& p) { return Gm(p)->GameTimeLeft; }
  static std::string Clock(BotPeer& p) { return TextOf(Ui(p)->IngameTimerText); }
  // Plays on until `left` seconds of the match remain on the master's clock: coarse frames
  // first, then ordinary ones for the last seconds.
  void ClockTo(BotPeer& master, double left) {
    FastForward(3600, 0.25f, [&] { return !Gm(master)->MatchActive || SecondsLeft(master) <= left + 2; });
    StepUntil([&] { return !Gm(master)->MatchActive || SecondsLeft(master) <= left; }, 600);
  }
};

TEST_F(DeathmatchTest, MatchRunsToTimeOutShowsTheEndAndStartsAgainOnTheNextMap) {
  BotPeer& a = AddCountedPeer("Ann");
  BotPeer& b = AddCountedPeer("Bob");
  BotPeer& c = AddCountedPeer("Cid");
  CreateRoom(a, "DM", 5);
  JoinFromList(b);
  JoinFromList(c);
  const std::string room = a.net().RoomName();

  for (BotPeer* p : {&a, &b, &c}) {
    InGameUI* ui = Ui(*p);
    SCOPED_TRACE(p->name());
    EXPECT_TRUE(Shown(ui->DMSpawnMenu));
    EXPECT_TRUE(Shown(ui->ServerInfoPanel));
    EXPECT_EQ(TextOf(ui->ServerNameText), room);
    EXPECT_EQ(TextOf(ui->CurrentMapText), "Depot");
    EXPECT_EQ(TextOf(ui->ServerGameTypeText), "Deathmatch");
    EXPECT_TRUE(Gm(*p)->CanSpawn);
    EXPECT_EQ(Gm(*p)->StartTime, Gm(a)->StartTime) << "every clock runs from the master's stamp";
    ASSERT_TRUE(PressSpawn(*p));
  }
  Step();
  for (BotPeer* p : {&a, &b, &c}) {
    InGameUI* ui = Ui(*p);
    SCOPED_TRACE(p->name());
    EXPECT_FALSE(Shown(ui->DMSpawnMenu));
    EXPECT_FALSE(Shown(ui->ServerInfoPanel));
    EXPECT_TRUE(Shown(ui->PlayerHUDPanel));
    EXPECT_TRUE(Shown(ui->TimerScoreHolder));
    EXPECT_TRUE(ui->CanPause);
    EXPECT_TRUE(Gm(*p)->IsAlive);
    EXPECT_FALSE(On(*p, [] { return PlayerInputManager::instance()->FreezePlayerControls; }));
  }

  // The clock as everyone reads it.
  const struct {
    double left;
    const char* shown;
  } clock[] = {{247.5, "4:07"}, {90.5, "1:30"}, {59.9, "0:59"}};
  for (const auto& k : clock) {
    ClockTo(a, k.left);
    for (BotPeer* p : {&a, &b, &c}) EXPECT_EQ(Clock(*p), k.shown) << p->name() << " at " << k.left << " s left";
  }

  // Time-out: each peer stops its own clock; the master alone announces it, once.
  ClockTo(a, 0);
  Step(30);
  for (BotPeer* p : {&a, &b, &c}) {
    SCOPED_TRACE(p->name());
    EXPECT_EQ(Calls(*p).endGames, 1);
    EXPECT_EQ(Calls(*p).lastReason, "Time limit Reached!");
    EXPECT_EQ(Calls(*p).lastEndGameSender, a.net().LocalPlayer()->ActorNumber());
    EXPECT_FALSE(Gm(*p)->MatchActive);
    EXPECT_FALSE(Gm(*p)->CanSpawn);
    EXPECT_FALSE(Gm(*p)->IsAlive);
    EXPECT_FLOAT_EQ(SecondsLeft(*p), 0);
    EXPECT_TRUE(Shown(Ui(*p)->EndGamePanel));
    EXPECT_FALSE(Shown(Ui(*p)->PlayerHUDPanel));
    EXPECT_TRUE(On(*p, [] { return PlayerInputManager::instance()->FreezePlayerControls; }));
  }

  // The pause: nothing moves before EndGameTime, then the master sends LoadNextMap and the
  // room follows it onto the first map of the rotation.
  StepSeconds(Gm(a)->EndGameTime - 0.5f);
  for (BotPeer* p : {&a, &b, &c}) EXPECT_EQ(Calls(*p).loadNextMaps, 0);
  const int firstStart = Gm(a)->StartTime;
  ASSERT_TRUE(StepUntil([&] {
    for (BotPeer* p : {&a, &b, &c})
      if (!Gm(*p)->MatchActive || Gm(*p)->StartTime == firstStart) return false;
    return true;
  }));
  for (BotPeer* p : {&a, &b, &c}) {
    SCOPED_TRACE(p->name());
    EXPECT_EQ(p->runtime().activeScene().name, "Depot") << "the rotation's first entry";
    EXPECT_TRUE(Gm(*p)->GameTypeList[1].GameTypeBehaviour->enabled()) << "the mode runs again" << p->runtime().log().Dump();
    EXPECT_TRUE(Shown(Ui(*p)->DMSpawnMenu));
    EXPECT_FALSE(Shown(Ui(*p)->EndGamePanel));
    EXPECT_TRUE(Gm(*p)->CanSpawn);
    EXPECT_EQ(Calls(*p).endGames, 1);
  }
  EXPECT_TRUE(PressSpawn(b));
}

TEST_F(DeathmatchTest, UnlimitedMatchShowsUnlimitedAndNeverEnds) {
  BotPeer& a = AddCountedPeer("Ann");
  CreateRoom(a, "DM", 0);
  AdvanceClock(3 * 3600);
  Step(2);
  EXPECT_EQ(Clock(a), "Unlimited");
  EXPECT_EQ(Ui(a)->IngameTimerText->fontSize, 50);
  EXPECT_TRUE(Gm(a)->MatchActive);
  EXPECT_EQ(Calls(a).endGames, 0);
}

TEST_F(DeathmatchTest, ClockRunsAcrossTheWrapOfTheServerClock) {
  server::ServerSettings s;
  s.clockStartMs = 0x7FFFFFFFu - 20'000;  // the int32 stamps wrap 20 s after the start
  StartServer(s);
  BotPeer& a = AddCountedPeer("Ann");
  CreateRoom(a, "DM", 1);
  const int32_t start = Gm(a)->StartTime;
  const uint64_t startedAt = m_nowUs;
  FastForward(35);  // now past the wrap
  Step(120);
  ASSERT_LT(a.net().ServerTimestamp(), start) << "the stamp has wrapped";
  EXPECT_NEAR(SecondsLeft(a), 60 - (m_nowUs - startedAt) / 1e6, 0.2);
  EXPECT_EQ(Clock(a), GameModeBase::FormatClock(SecondsLeft(a)));
  EXPECT_TRUE(Gm(a)->MatchActive);
}

TEST_F(DeathmatchTest, LateJoinersSeeTheSameClockTheEndPanelOnlyDuringThePause) {
  BotPeer& a = AddCountedPeer("Ann");
  BotPeer& b = AddCountedPeer("Bob");
  CreateRoom(a, "DM", 5);
  JoinFromList(b);
  ClockTo(a, 200);

  BotPeer& c = AddCountedPeer("Cid");
  JoinFromList(c);
  Step();
  EXPECT_NEAR(SecondsLeft(c), SecondsLeft(a), 0.05) << "a late joiner counts from the room's StartTime";
  EXPECT_EQ(Clock(c), Clock(a));

  // Time-out; a peer arriving during the pause gets the stored EndGame.
  ClockTo(a, 0);
  Step(30);
  BotPeer& d = AddCountedPeer("Dan");
  JoinFromList(d);
  ASSERT_TRUE(StepUntil([&] { return Shown(Ui(d)->EndGamePanel); }, 120)) << d.runtime().log().Dump();
  EXPECT_EQ(Calls(d).endGames, 1);
  EXPECT_FALSE(Gm(d)->CanSpawn);

  // The next match: its arrivals see no end panel.
  const int firstStart = Gm(a)->StartTime;
  ASSERT_TRUE(StepUntil([&] { return Gm(a)->MatchActive && Gm(a)->StartTime != firstStart; }, 1500));
  BotPeer& e = AddCountedPeer("Eve");
  JoinFromList(e);
  Step(30);
  EXPECT_EQ(Calls(e).endGames, 0);
  EXPECT_FALSE(Shown(Ui(e)->EndGamePanel));
  EXPECT_TRUE(Shown(Ui(e)->DMSpawnMenu));
  EXPECT_TRUE(Gm(e)->MatchActive);
}

TEST_F(DeathmatchTest, SecondEndGameDuringThePauseStartsNoSecondPause) {
  BotPeer& a = AddCountedPeer("Ann");
  BotPeer& b = AddCountedPeer("Bob");
  CreateRoom(a, "DM", 0.05f);  // three seconds
  JoinFromList(b);
  StepUntil([&] { return SecondsLeft(a) < 0.8f; });  // within a second of the limit: borne out
  On(a, [&] { NetCalls::EndGame(Gm(a)->GameManagerNetView, MessageTarget::AllBuffered, "Time limit Reached!"); });
  StepSeconds(3);
  On(a, [&] { NetCalls::EndGame(Gm(a)->GameManagerNetView, MessageTarget::AllBuffered, "Time limit Reached!"); });
  Step(3);
  EXPECT_EQ(Calls(b).endGames, 2) << "each arrival runs the end of the match again";
  StepSeconds(Gm(a)->EndGameTime + 5);
  EXPECT_EQ(Calls(a).loadNextMaps, 1);
  EXPECT_EQ(Calls(b).loadNextMaps, 1);
}

// The clock running out in the frame a score win is decided: both ends reach every peer, one
// pause runs, and one LoadNextMap goes when it is over.
TEST_F(DeathmatchTest, ATimeOutAndAScoreWinTogetherStartOnePause) {
  BotPeer& a = AddCountedPeer("Ann");
  BotPeer& b = AddCountedPeer("Bob");
  CreateRoom(a, "TDM", 0.05f, "", 10);
  JoinFromList(b);
  On(a, [&] { TeamScoreExtensions::SetTeamScore(Team::red, 10); });
  StepUntil([&] { return SecondsLeft(a) < 0.8f; });  // both ends are borne out by the room
  On(a, [&] {
    NetCalls::EndGame(Gm(a)->GameManagerNetView, MessageTarget::AllBuffered, "Time limit Reached!");
    NetCalls::EndGame(Gm(a)->GameManagerNetView, MessageTarget::AllBuffered, "Red team wins!");
  });
  Step(3);
  EXPECT_EQ(Calls(b).endGames, 2);
  StepSeconds(Gm(a)->EndGameTime - 1);
  EXPECT_EQ(Calls(b).loadNextMaps, 0) << "the pause is not cut short";
  StepSeconds(6);
  EXPECT_EQ(Calls(a).loadNextMaps, 1);
  EXPECT_EQ(Calls(b).loadNextMaps, 1);
}

TEST_F(DeathmatchTest, NewMasterFinishesThePauseWhenTheMasterLeaves) {
  BotPeer& a = AddCountedPeer("Ann");
  BotPeer& b = AddCountedPeer("Bob");
  BotPeer& c = AddCountedPeer("Cid");
  CreateRoom(a, "DM", 5);
  JoinFromList(b);
  JoinFromList(c);
  ClockTo(a, 0);
  Step(30);
  ASSERT_TRUE(Shown(Ui(b)->EndGamePanel));
  StepSeconds(5);
  a.net().Disconnect();
  DropPeer(a);
  ASSERT_TRUE(StepUntil([&] { return b.net().IsMasterClient() || c.net().IsMasterClient(); }));
  // The rest of the 15 s pause, not a new one: LoadNextMap comes about 10 s later.
  StepSeconds(Gm(b)->EndGameTime - 5 - 1.5f);
  EXPECT_EQ(Calls(b).loadNextMaps, 0);
  StepSeconds(2);
  EXPECT_EQ(Calls(b).loadNextMaps, 1);
  EXPECT_EQ(Calls(c).loadNextMaps, 1);
  ASSERT_TRUE(StepUntil([&] { return Gm(b)->MatchActive && Gm(c)->MatchActive; }, 300));
  EXPECT_FALSE(Shown(Ui(c)->EndGamePanel));
}

TEST_F(DeathmatchTest, ScoreboardListsTheRoomAndFollowsItWhileHeld) {
  BotPeer& a = AddCountedPeer("Ann");
  BotPeer& b = AddCountedPeer("Bob");
  CreateRoom(a, "DM", 5);
  JoinFromList(b);
  PressSpawn(a);  // a has a team property now ("none" is not written); b has not spawned
  Step();
  InputSystem& keys = a.runtime().Service<InputSystem>();
  keys.PressKey(KeyCode::Tab);
  Step();
  EXPECT_TRUE(Shown(Ui(a)->DeathMatchScoreBoardPanel));
  EXPECT_EQ(TextOf(Ui(a)->GameTypeNameText), "Deathmatch");
  EXPECT_EQ(BoardRows(a), (std::vector<std::string>{"Ann", "Bob"})) << "in the order the room knows them";

  BotPeer& c = AddCountedPeer("Cid");
  JoinFromList(c);
  Step(2);
  EXPECT_EQ(BoardRows(a), (std::vector<std::string>{"Ann", "Bob", "Cid"})) << "an arrival shows while held";
  On(b, [&] { KillsDeathsExtensions::AddKill(b.net().LocalPlayer(), 1); });
  Step(3);
  std::string bobKills;
  for (Transform* row : Ui(a)->DeatMatchScoreBoardEntryAnchor->children())
    if (auto* entry = row->entity()->GetComponent<ScoreBoardEntry>(); entry && entry->PlayerNameText->text == "Bob")
      bobKills = entry->PlayerKillsText->text;
  EXPECT_EQ(bobKills, "1");

  keys.ReleaseKey(KeyCode::Tab);
  Step(2);
  EXPECT_FALSE(Shown(Ui(a)->DeathMatchScoreBoardPanel));
  EXPECT_TRUE(BoardRows(a).empty());
  EXPECT_TRUE(On(a, [&] { return a.runtime().FindAllWithTag("ScoreBoardEntry").empty(); }));
}

TEST_F(DeathmatchTest, DeathInTestReturnsToTheSpawnMenuAndInDeathmatchRespawns) {
  for (const char* mode : {"Test", "DM"}) {
    SCOPED_TRACE(mode);
    BotPeer& a = AddCountedPeer(std::string("Ann") + mode);
    CreateRoom(a, mode, 5);
    ASSERT_TRUE(PressSpawn(a));
    Step();
    const auto soldiers = [&] { return On(a, [&] { return a.runtime().FindAllWithTag("Player").size(); }); };
    ASSERT_EQ(soldiers(), 1u);
    // What the soldier's health does RespawnDelay seconds after a death.
    On(a, [&] {
      Gm(a)->IsAlive = false;
      EventManager::TriggerEvent("OnPlayerRespawn");
    });
    Step();
    if (std::string(mode) == "Test") {
      EXPECT_TRUE(Shown(Ui(a)->DMSpawnMenu));
      EXPECT_EQ(soldiers(), 1u) << "no automatic respawn";
    } else {
      EXPECT_FALSE(Shown(Ui(a)->DMSpawnMenu));
      EXPECT_EQ(soldiers(), 2u) << "a new soldier (the old one goes with the health component)";
      EXPECT_TRUE(Gm(a)->IsAlive);
    }
    On(a, [&] { Press(a, Ui(a)->DMSpawnMenu->Path() + "/LeaveButton"); });
    a.net().Disconnect();
    DropPeer(a);
    Step(5);
  }
}

}  // namespace
}  // namespace sk::test
