// The persistent manager entity: one per run, its settings reset by each main menu load.
#include "MatchKit.h"

#include "match/EventManager.h"

using namespace sk;
using namespace sk::test;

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
  EXPECT_EQ(a.gm(), gm);
  EXPECT_EQ(On(a, [] { return RoomNetworkManager::instance(); }), gm->GetComponent<RoomNetworkManager>());
  int managers = 0;
  for (Entity* e : a.runtime->AllEntities()) managers += e->GetComponent<GameManager>() ? 1 : 0;
  EXPECT_EQ(managers, 1);
  EXPECT_EQ(gm->CurrentGameType.GameTypeLoadName, "TDM");
  EXPECT_EQ(gm->CurrentMap.MapName, "Depot");
  EXPECT_EQ(gm->GameTimeLimit, 0.0f);
  EXPECT_EQ(a.log().Count(LogLevel::Error), 0) << a.log().Dump();
}
