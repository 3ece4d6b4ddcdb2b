// Team deathmatch and gun game on the real content with four peers: sides chosen in the team
// spawn menu and kept across respawns, side scores in the room, the score limit's win reached
// once, the team scoreboard, friendly fire; the gun game's ladder, its win and its resets; and
// the ends of a match a member cannot make up.
#include <gtest/gtest.h>

#include <algorithm>

#include "WeaponKit.h"
#include "match/GG.h"
#include "match/NetMessageCatalogue.h"
#include "match/TeamScoreExtensions.h"
#include "platform/ui/Text.h"
#include "ui/ScoreBoardEntry.h"

namespace sk::test {

// Beside GameManager: the EndGame calls that reach this peer, honoured or not.
class EndGameCounter : public Component {
  SKIRMISH_COMPONENT(EndGameCounter)
 public:
  std::vector<std::string> reasons;
  int loadNextMaps = 0;
  void EndGame(std::string reason) { reasons.push_back(reason); }
  void LoadNextMap(std::string) { ++loadNextMaps; }
};

SKIRMISH_REGISTER(EndGameCounter, Component) {
  t.method("EndGame", &EndGameCounter::EndGame);
  t.method("LoadNextMap", &EndGameCounter::LoadNextMap);
}

namespace {

class TeamModesTest : public WeaponScenario {
 protected:
  void AddFour() {
    a = &Counted("Ann");
    b = &Counted("Bob");
    c = &Counted("Cid");
    d = &Counted("Dan");
  }
  BotPeer& Counted(const std::string& name) {
    BotPeer& p = AddPeer(name);
    On(p, [&] { Gm(p)->entity()->AddComponent<EndGameCounter>(); });
    return p;
  }
  static EndGameCounter& Ends(BotPeer& p) { return *Gm(p)->entity()->GetComponent<EndGameCounter>(); }
  std::vector<BotPeer*> All() const { return {a, b, c, d}; }

  // `whose` soldier, alive, on `on`'s peer.
  static Entity* SoldierOf(BotPeer& on, BotPeer& whose) {
    Entity* found = nullptr;
    for (Entity* e : on.runtime().AllEntities())
      if (e->GetComponent<PlayerStats>() && !e->destroyPending() && e->name() == whose.net().LocalPlayer()->NickName())
        found = e;
    return found;
  }
  bool SoldiersEverywhere() {
    for (BotPeer* on : All())
      for (BotPeer* whose : All())
        if (!SoldierOf(*on, *whose) || !SoldierOf(*on, *whose)->GetComponent<PlayerStats>()->isAlive) return false;
    return true;
  }
  // `shooter` hits `victim` as a shot would, through the victim's copy on the shooter's peer.
  void Hit(BotPeer& shooter, BotPeer& victim, int dmg = 500) {
    On(shooter, [&] {
      NetCalls::ApplyPlayerDamage(SoldierOf(shooter, victim)->GetComponent<NetView>(), MessageTarget::All, dmg, "M4",
                                  shooter.net().LocalPlayer(), 1, false);
    });
  }
  static int Side(BotPeer& p, Team team) { return On(p, [&] { return TeamScoreExtensions::GetTeamScore(team); }); }
  static Team TeamOf(BotPeer& p) { return p.net().LocalPlayer()->GetTeam(); }
  void SetSide(BotPeer& master, Team team, int score) {
    On(master, [&] { TeamScoreExtensions::SetTeamScore(team, score); });
    Step(3);
  }
  // The nick names of a team scoreboard list's rows.
  static std::vector<std::string> Rows(Transform* list) {
    std::vector<std::string> out;
    for (Transform* row : list->children())
      if (auto* e = row->entity()->GetComponent<ScoreBoardEntry>(); e && !row->entity()->destroyPending())
        out.push_back(TextOf(e->PlayerNameText));
    return out;
  }

  // A team deathmatch with a score limit of 10: Ann red, Cid by auto-assign blue, Bob blue, Dan
  // by auto-assign red; everyone alive on every peer.
  void StartTeams() {
    AddFour();
    CreateRoom(*a, "TDM", 10, "Proving", 10);
    for (BotPeer* p : {b, c, d}) JoinFromList(*p);
    Step(5);
    const std::string menu = "InGameUI/TDMSpawnMenu/";
    ASSERT_TRUE(Press(*a, menu + "RedButton"));
    Step(5);
    ASSERT_TRUE(Press(*c, menu + "AutoAssignButton"));  // 1 red, 0 blue: blue
    Step(5);
    ASSERT_TRUE(Press(*b, menu + "BlueButton"));
    Step(5);
    ASSERT_TRUE(Press(*d, menu + "AutoAssignButton"));  // 1 red, 2 blue: red
    ASSERT_TRUE(StepUntil([&] { return SoldiersEverywhere(); }));
    StepSeconds(1);
  }

  BotPeer* a = nullptr;
  BotPeer* b = nullptr;
  BotPeer* c = nullptr;
  BotPeer* d = nullptr;
};

TEST_F(TeamModesTest, SidesScoreForTheirKillsAndTheKillThatReachesTheLimitWins) {
  AddFour();
  CreateRoom(*a, "TDM", 10, "Proving", 10);
  for (BotPeer* p : {b, c, d}) JoinFromList(*p);
  Step(5);
  for (BotPeer* p : All()) {
    EXPECT_TRUE(Shown(Ui(*p)->TDMSpawnMenu)) << p->name();
    EXPECT_FALSE(Shown(Ui(*p)->DMSpawnMenu)) << p->name();
    EXPECT_TRUE(Gm(*p)->Teambased);
  }
  a->runtime().log().Clear();
  const std::string menu = "InGameUI/TDMSpawnMenu/";
  ASSERT_TRUE(Press(*a, menu + "RedButton"));
  Step(5);
  ASSERT_TRUE(Press(*c, menu + "AutoAssignButton"));
  Step(5);
  ASSERT_TRUE(Press(*b, menu + "BlueButton"));
  Step(5);
  ASSERT_TRUE(Press(*d, menu + "AutoAssignButton"));
  ASSERT_TRUE(StepUntil([&] { return SoldiersEverywhere(); }));
  StepSeconds(1);
  EXPECT_EQ(TeamOf(*a), Team::red);
  EXPECT_EQ(TeamOf(*c), Team::blue) << "auto-assign with one red and no blue";
  EXPECT_EQ(TeamOf(*b), Team::blue);
  EXPECT_EQ(TeamOf(*d), Team::red) << "auto-assign with one red and two blue";
  for (BotPeer* p : All()) {
    EXPECT_FALSE(Shown(Ui(*p)->TDMSpawnMenu)) << p->name();
    EXPECT_TRUE(Gm(*p)->HasTeam) << p->name();
    EXPECT_EQ(Gm(*p)->CurrentTeam, TeamOf(*p)) << p->name();
  }

  // Red kills blue: a point for red on every peer, on screen.
  Hit(*a, *b);
  Step(5);
  for (BotPeer* p : All()) {
    EXPECT_EQ(Side(*p, Team::red), 1) << p->name();
    EXPECT_EQ(Side(*p, Team::blue), 0) << p->name();
    EXPECT_EQ(TextOf(Ui(*p)->RedTeamScoreText), "1") << p->name();
    EXPECT_EQ(TextOf(Ui(*p)->BlueTeamScoreText), "0") << p->name();
  }
  // Bob comes back on his side.
  StepSeconds(Gm(*b)->RespawnDelay + 1);
  ASSERT_NE(SoldierOf(*b, *b), nullptr);
  EXPECT_TRUE(SoldierOf(*b, *b)->GetComponent<PlayerStats>()->isAlive);
  EXPECT_EQ(TeamOf(*b), Team::blue);
  EXPECT_EQ(Gm(*b)->CurrentTeam, Team::blue);
  EXPECT_EQ(SoldierOf(*a, *b)->GetComponent<PlayerStats>()->PlayerTeam, Team::blue);

  // Friendly fire neither hurts nor scores.
  Hit(*a, *d);
  Step(5);
  EXPECT_TRUE(SoldierOf(*d, *d)->GetComponent<PlayerStats>()->isAlive);
  EXPECT_EQ(SoldierOf(*d, *d)->GetComponent<PlayerStats>()->PlayerHealth, 100);
  EXPECT_EQ(Side(*a, Team::red), 1);

  // The team scoreboard: red rows, then blue rows, in the room's order.
  Keys(*c).PressKey(KeyCode::Tab);
  Step(2);
  EXPECT_TRUE(Shown(Ui(*c)->TeamScoreBoardPanel));
  EXPECT_FALSE(Shown(Ui(*c)->DeathMatchScoreBoardPanel));
  EXPECT_EQ(Rows(Ui(*c)->RedTeamScoreBoardPanel.get()), (std::vector<std::string>{"Ann", "Dan"}));
  auto blue = Rows(Ui(*c)->BlueTeamScoreBoardPanel.get());
  std::sort(blue.begin(), blue.end());
  EXPECT_EQ(blue, (std::vector<std::string>{"Bob", "Cid"}));
  Keys(*c).ReleaseKey(KeyCode::Tab);
  Step(2);
  EXPECT_FALSE(Shown(Ui(*c)->TeamScoreBoardPanel));
  EXPECT_TRUE(Rows(Ui(*c)->RedTeamScoreBoardPanel.get()).empty());

  // Red at 9: the kill that makes 10 wins, on every peer.
  SetSide(*a, Team::red, 9);
  Hit(*d, *c);
  Step(5);
  for (BotPeer* p : All()) {
    SCOPED_TRACE(p->name());
    EXPECT_EQ(Side(*p, Team::red), 10);
    EXPECT_EQ(Ends(*p).reasons, std::vector<std::string>{"Red team wins!"});
    EXPECT_EQ(Gm(*p)->EndGameReason, "Red team wins!");
    EXPECT_TRUE(Shown(Ui(*p)->EndGamePanel));
    EXPECT_FALSE(Gm(*p)->MatchActive);
  }
  // After the end: a kill scores nothing, and the scores on screen still follow the room.
  Hit(*a, *b);
  Step(5);
  EXPECT_EQ(Side(*c, Team::red), 10);
  SetSide(*a, Team::blue, 4);
  for (BotPeer* p : All()) EXPECT_EQ(TextOf(Ui(*p)->BlueTeamScoreText), "4") << p->name();

  // The next map starts at 0 : 0 with the team menu.
  ASSERT_TRUE(StepUntil([&] { return Ends(*a).loadNextMaps == 1; }, static_cast<int>((Gm(*a)->EndGameTime + 2) / kFrame)));
  ASSERT_TRUE(StepUntil([&] {
    for (BotPeer* p : All())
      if (!Gm(*p)->MatchActive || !Shown(Ui(*p)->TDMSpawnMenu)) return false;
    return true;
  }));
  for (BotPeer* p : All()) {
    SCOPED_TRACE(p->name());
    EXPECT_EQ(Side(*p, Team::red), 0);
    EXPECT_EQ(Side(*p, Team::blue), 0);
    EXPECT_EQ(TextOf(Ui(*p)->RedTeamScoreText), "0");
    EXPECT_EQ(TextOf(Ui(*p)->BlueTeamScoreText), "0");
  }
}

// Blue at 9 and two blue kills in the same instant: the room counts 10 and 11, the peer whose
// point made 10 alone ends the match, and every peer honours it though it holds 11.
TEST_F(TeamModesTest, TwoKillsAtNineEndTheMatchExactlyOnce) {
  StartTeams();
  SetSide(*a, Team::blue, 9);
  Hit(*b, *a);
  Hit(*c, *d);
  Step(10);
  for (BotPeer* p : All()) {
    SCOPED_TRACE(p->name());
    EXPECT_EQ(Side(*p, Team::blue), 11);
    EXPECT_EQ(Ends(*p).reasons, std::vector<std::string>{"Blue team wins!"});
    EXPECT_TRUE(Shown(Ui(*p)->EndGamePanel));
    EXPECT_EQ(TextOf(Ui(*p)->BlueTeamScoreText), "11");
  }
  StepSeconds(Gm(*a)->EndGameTime + 1);
  EXPECT_EQ(Ends(*b).loadNextMaps, 1) << "one pause, one next map";
}

// A member cannot end a match with a reason the room does not bear out, nor store one for later
// arrivals; the side played does not follow a player into the next room.
TEST_F(TeamModesTest, EndsTheRoomDoesNotBearOutAreIgnoredAndTheSideStaysBehind) {
  StartTeams();
  SetSide(*a, Team::red, 3);
  On(*b, [&] {
    NetCalls::EndGame(Gm(*b)->GameManagerNetView, MessageTarget::AllBuffered, "Red team wins!");
    NetCalls::EndGame(Gm(*b)->GameManagerNetView, MessageTarget::AllBuffered, "Time limit Reached!");
    NetCalls::EndGame(Gm(*b)->GameManagerNetView, MessageTarget::AllBuffered, "Bob won!");
  });
  Step(5);
  for (BotPeer* p : All()) {
    SCOPED_TRACE(p->name());
    EXPECT_EQ(Ends(*p).reasons.size(), 3u);
    EXPECT_TRUE(Gm(*p)->MatchActive);
    EXPECT_FALSE(Shown(Ui(*p)->EndGamePanel));
  }
  EXPECT_NE(a->runtime().log().Dump().find("is not borne out by the room"), std::string::npos);

  // Cid played blue; he leaves and enters a deathmatch: he is on its board of team none.
  On(*c, [&] { Ui(*c)->LeaveGame(); });
  ASSERT_TRUE(StepUntil([&] { return c->net().InLobby() && !c->net().InRoom(); }));
  Step(30);
  EXPECT_EQ(TeamOf(*c), Team::none);
  BotPeer& e = Counted("Eve");
  CreateRoom(e, "DM", 10, "Proving");
  // Cid joins Eve's room: the list holds two rooms now, so he joins by name.
  ASSERT_TRUE(On(*c, [&] { return c->net().JoinRoom(e.net().RoomName()); }));
  ASSERT_TRUE(StepUntil([&] { return c->net().InRoom() && ModeRunning(*c); }));
  Step(10);
  EXPECT_EQ(On(e, [&] { return e.net().FindPlayer(c->net().LocalPlayer()->ActorNumber())->GetTeam(); }), Team::none);
  Keys(e).PressKey(KeyCode::Tab);
  Step(2);
  auto rows = BoardRows(e);
  EXPECT_NE(std::find(rows.begin(), rows.end(), "Cid"), rows.end());
}

// ---- Gun game ------------------------------------------------------------------------------

class GunGameTest : public TeamModesTest {
 protected:
  static GG* Mode(BotPeer& p) { return Gm(p)->entity()->GetComponent<GG>(); }
  static std::string InHand(BotPeer& p) {
    Entity* s = SoldierOf(p, p);
    auto* m = s ? s->GetComponent<PlayerWeaponManager>() : nullptr;
    if (!m || !m->CurrentWeapon || !m->CurrentWeapon->activeSelf()) return "<none>";
    return m->CurrentWeapon->GetComponent<PlayerWeapon>()->WeaponName;
  }
  void StartLadder(std::vector<int> order) {
    AddFour();
    for (BotPeer* p : All()) On(*p, [&] { Mode(*p)->GungameWeaponOrder = order; });
    CreateRoom(*a, "GG", 10, "Proving");
    for (BotPeer* p : {b, c, d}) JoinFromList(*p);
    Step(5);
    for (BotPeer* p : All()) ASSERT_TRUE(PressSpawn(*p)) << p->name();
    ASSERT_TRUE(StepUntil([&] { return SoldiersEverywhere(); }));
    StepSeconds(1);
  }
  void Respawned(BotPeer& p) {
    ASSERT_TRUE(StepUntil([&] { return SoldiersEverywhere(); }, static_cast<int>((Gm(p)->RespawnDelay + 3) / kFrame)));
    StepSeconds(1);
  }
};

TEST_F(GunGameTest, EachKillHandsTheNextWeaponAndAKillWithTheLastWins) {
  StartLadder({8, 1, 4});  // SMG, AK, Pistol
  for (BotPeer* p : All()) {
    EXPECT_EQ(InHand(*p), "SMG") << p->name();
    EXPECT_FALSE(Gm(*p)->AllowLoadout);
  }
  Hit(*a, *b);
  Step(2);
  EXPECT_EQ(InHand(*a), "SMG") << "the change comes 0.1 s after the kill";
  StepSeconds(0.15f);
  EXPECT_EQ(InHand(*a), "AK") << "the new weapon in hand";
  EXPECT_EQ(Mode(*a)->weaponIndex(), 1);
  EXPECT_EQ(Mode(*b)->weaponIndex(), 0) << "the victim stays where he was";

  // Ann dies: her step stays, and she comes back with the AK.
  Hit(*c, *a);
  Respawned(*a);
  EXPECT_EQ(Mode(*a)->weaponIndex(), 1);
  EXPECT_EQ(InHand(*a), "AK");

  Hit(*a, *d);
  StepSeconds(0.3f);
  EXPECT_EQ(InHand(*a), "Pistol");
  EXPECT_EQ(Mode(*a)->weaponIndex(), 2);
  Respawned(*d);
  // A forged win is ignored; the kill with the last weapon wins, on every peer.
  On(*c, [&] { NetCalls::EndGame(Gm(*c)->GameManagerNetView, MessageTarget::AllBuffered, "Ann won!"); });
  Step(5);
  EXPECT_TRUE(Gm(*b)->MatchActive);
  Hit(*a, *d);
  Step(5);
  for (BotPeer* p : All()) {
    SCOPED_TRACE(p->name());
    EXPECT_FALSE(Gm(*p)->MatchActive);
    EXPECT_EQ(Gm(*p)->EndGameReason, "Ann won!");
    EXPECT_EQ(TextOf(Ui(*p)->EndGameReasonText), "Ann won!");
    EXPECT_EQ(Mode(*p)->weaponIndex(), 0);
    EXPECT_TRUE(Gm(*p)->AllowLoadout);
  }
  // A kill after the end moves nobody.
  Hit(*b, *c);
  Step(5);
  EXPECT_EQ(Mode(*b)->weaponIndex(), 0);

  // The next map begins with the first weapon.
  ASSERT_TRUE(StepUntil([&] { return Ends(*a).loadNextMaps == 1; }, static_cast<int>((Gm(*a)->EndGameTime + 2) / kFrame)));
  ASSERT_TRUE(StepUntil([&] { return Gm(*a)->MatchActive && Shown(Ui(*a)->DMSpawnMenu); }));
  ASSERT_TRUE(PressSpawn(*a));
  StepSeconds(1);
  EXPECT_EQ(InHand(*a), "SMG");
}

TEST_F(GunGameTest, ANewRoomBeginsWithTheFirstWeapon) {
  StartLadder({8, 1, 4});
  Hit(*a, *b);
  StepSeconds(0.3f);
  ASSERT_EQ(Mode(*a)->weaponIndex(), 1);
  On(*a, [&] { Ui(*a)->LeaveGame(); });
  ASSERT_TRUE(StepUntil([&] { return a->net().InLobby() && !a->net().InRoom(); }));
  Step(30);
  CreateRoom(*a, "GG", 10, "Proving");
  EXPECT_EQ(Mode(*a)->weaponIndex(), 0);
  ASSERT_TRUE(PressSpawn(*a));
  StepSeconds(1);
  EXPECT_EQ(InHand(*a), "SMG");
}

TEST_F(GunGameTest, AnEmptyOrderIsAContentErrorAtTheStart) {
  BotPeer& p = AddPeer("Ann");
  On(p, [&] { Mode(p)->GungameWeaponOrder.clear(); });
  CreateRoom(p, "GG", 10, "Proving");
  EXPECT_NE(p.runtime().log().Dump().find("GungameWeaponOrder is empty"), std::string::npos);
  ASSERT_TRUE(PressSpawn(p));
  StepSeconds(1);
  EXPECT_NE(SoldierOf(p, p), nullptr) << "the match goes on without a ladder";
}

}  // namespace
}  // namespace sk::test
