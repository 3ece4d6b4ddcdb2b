// The persistent manager entity: one per run, its settings reset by each main menu load.
#include "MatchKit.h"

#include "match/EventManager.h"

using namespace sk;
using namespace sk::test;

// Neither test step builds a manager itself: loading the main menu through AddPeer is enough to
// have one, with the first entry of each list chosen.
TEST_F(MatchScenario, MainMenuConnectsAndAnotherLoadKeepsOneResetManager) {
  Peer& a = AddPeer("a");
  Settle();
  ASSERT_TRUE(a.net->InLobby()) << a.log().Dump();
  GameManager* gm = a.gm();
  ASSERT_TRUE(gm);
  EXPECT_EQ(a.net->AppVersion(), "skirmish-0.1");
  EXPECT_EQ(gm->CurrentGameType.GameTypeLoadName, "TDM");
  EXPECT_EQ(gm->CurrentMap.MapName, "Depot");
  EXPECT_EQ(gm->GameTimeLimit, 0.0f);
  EXPECT_EQ(gm->GameScoreLimit, 0.0f);

  // Change the choices, go to a map and back: still one manager, choices back to the first entries.
  On(a, [&] {
    // The indexes count from zero, so 3 is the fourth and last mode, "GG", and time limit 2 is the
    // third entry, 10. All differ from entry 0, so a reset that did nothing would show below.
    gm->SetGameType(3);
    gm->SetMap(2);
    gm->SetTimeLimit(2);
    gm->SetScoreLimit(1);
  });
  EXPECT_EQ(gm->CurrentGameType.GameTypeLoadName, "GG");
  EXPECT_EQ(gm->GameTimeLimit, 10.0f);
  On(a, [&] { a.runtime->LoadScene("Harbor"); });
  Settle(2);
  On(a, [&] { a.runtime->LoadScene("MainMenu"); });
  Settle(2);
  // Comparing pointers shows that the very same object lived through both scene loads, not that an
  // equal one replaced it.
  EXPECT_EQ(a.gm(), gm);
  EXPECT_EQ(On(a, [] { return RoomNetworkManager::instance(); }), gm->GetComponent<RoomNetworkManager>());
  int managers = 0;
  // Walks the entities themselves, because instance() hands back a single manager and could not
  // reveal a duplicate.
  for (Entity* e : a.runtime->AllEntities()) managers += e->GetComponent<GameManager>() ? 1 : 0;
  EXPECT_EQ(managers, 1);
  EXPECT_EQ(gm->CurrentGameType.GameTypeLoadName, "TDM");
  EXPECT_EQ(gm->CurrentMap.MapName, "Depot");
  EXPECT_EQ(gm->GameTimeLimit, 0.0f);
  EXPECT_EQ(a.log().Count(LogLevel::Error), 0) << a.log().Dump();
}

TEST_F(MatchScenario, MissingDesignerDataIsReportedAndChangesNothing) {
  Peer& a = AddPeer("a");
  Settle();
  GameManager* gm = a.gm();
  On(a, [&] {
    // 4 and 6 are the first indexes past lists of four and six entries, so an off-by-one in the
    // bounds check would be caught; -1 and 99 cover below zero and far beyond.
    gm->SetGameType(4);
    gm->SetMap(-1);
    gm->SetTimeLimit(6);
    gm->SetScoreLimit(99);
  });
  EXPECT_EQ(gm->CurrentGameType.GameTypeLoadName, "TDM");
  EXPECT_EQ(gm->CurrentMap.MapName, "Depot");
  for (const char* what : {"index 4 is outside GameTypeList (4 entries)", "index -1 is outside MapList (3 entries)",
                           "index 6 is outside TimeLimits (6 entries)", "index 99 is outside ScoreLimits (5 entries)"})
    EXPECT_TRUE(a.log().Contains(LogLevel::Error, what)) << what;

  // A mode whose component is missing, and a map without its overview camera.
  gm->GameTypeList[1].GameTypeBehaviour = nullptr;
  // Assigned after the component is cleared, so the current choice lacks it as well as the list
  // entry.
  gm->CurrentGameType = gm->GameTypeList[1];
  On(a, [&] { gm->InitGameType(); });
  EXPECT_TRUE(a.log().Contains(LogLevel::Error, "GameTypeList[1] has no mode component for \"DM\""));
  On(a, [&] { a.runtime->LoadScene("Icon_Workshop"); });
  EXPECT_FALSE(a.log().Contains(LogLevel::Error, "\"Icon_Workshop\" has no entity named \"SceneCamera\""))
      << "the workshop is not a map";
  // Calls the handler directly with an invented scene, so no scene called "Nowhere" has to load.
  On(a, [&] { gm->OnLevelWasFinishedLoading(SceneInfo{"Nowhere", -1}); });
  EXPECT_TRUE(a.log().Contains(LogLevel::Error, "map \"Nowhere\" has no entity named \"SceneCamera\""));
  EXPECT_TRUE(gm->DeathMatchSpawns.empty());
}

TEST_F(MatchScenario, AGameErrorClearsTheMatchAndDisconnects) {
  Peer& a = AddPeer("a");
  StartMatch(a, {});
  GameManager* gm = a.gm();
  ASSERT_TRUE(gm->Ingame);
  // instance() is looked up inside On so that it resolves to this peer's manager.
  On(a, [&] { RoomNetworkManager::instance()->OnGameError("the map failed"); });
  Settle();
  EXPECT_TRUE(a.log().Contains(LogLevel::Error, "game error: the map failed"));
  EXPECT_FALSE(gm->Ingame);
  EXPECT_FALSE(gm->CanSpawn);
  EXPECT_EQ(gm->GameName, "");
  EXPECT_FALSE(a.net->IsConnected());
  for (const GameType& t : gm->GameTypeList) EXPECT_FALSE(t.GameTypeBehaviour->enabled()) << t.GameTypeLoadName;
}
