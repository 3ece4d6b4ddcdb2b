// Steps of the mode's life cycle between the start and the end of a match, on the real content:
// the loadout handed out a tenth of a second after the spawn, a spawn while the pause menu is
// up (deathmatch and test mode differ), the spawn menu closing the pause menu and the chat,
// the test mode's level fade-in, and what the end of the match clears on every peer.
#include <gtest/gtest.h>

#include "ModeKit.h"
#include "match/EventManager.h"
#include "match/NetMessageCatalogue.h"
#include "platform/net/client/NetClient.h"
#include "platform/ui/Image.h"
#include "player/PlayerInputManager.h"

namespace sk::test {

// Stands in for the soldier's weapon loadout: records the hand-out as it arrives.
class LoadoutRecorder : public Component {
  SKIRMISH_COMPONENT(LoadoutRecorder)
 public:
  std::vector<std::string> calls;
  void GiveWeapon(int id) { calls.push_back("GiveWeapon(" + std::to_string(id) + ")"); }
  void EquipWeapon(int index) { calls.push_back("EquipWeapon(" + std::to_string(index) + ")"); }
};

SKIRMISH_REGISTER(LoadoutRecorder, Component) {
  t.method("GiveWeapon", &LoadoutRecorder::GiveWeapon);
  t.method("EquipWeapon", &LoadoutRecorder::EquipWeapon);
}

namespace {

class ModeLifecycle : public ModeScenario {
 protected:
  static PlayerInputManager* Input(BotPeer& p) { return On(p, [] { return PlayerInputManager::instance(); }); }
  static Entity* Soldier(BotPeer& p) {
    NetPlayer* local = p.net().LocalPlayer();
    return local ? local->TagObject.get() : nullptr;
  }
};

// The room exists on the service before its creator has named its map: the creator asks for the
// room, hears it is made, and only then sends the map. A player on a fast line who joins in
// between starts the mode once the map has come and loaded, and can spawn.
TEST_F(ModeLifecycle, APlayerWhoArrivesBeforeTheRoomHasItsMapStillGetsTheSpawnMenu) {
  SetLink("Ann", {300, 0, 0, 0});
  BotPeer& a = AddPeer("Ann");
  BotPeer& b = AddPeer("Bob");
  PressCreate(a, "DM", 5);
  JoinFromList(b);
  ASSERT_TRUE(StepUntil([&] { return b.runtime().activeScene().name == a.runtime().activeScene().name; }))
      << b.runtime().log().Dump();
  const std::string log = b.runtime().log().Dump();
  EXPECT_LT(log.find("\" loaded"), log.find("starting the mode")) << "the mode waits for the map\n" << log;
  EXPECT_TRUE(StepUntil([&] { return PressSpawn(b); }, 60)) << "Bob can spawn";
}

TEST_F(ModeLifecycle, LoadoutIsHandedOutATenthOfASecondAfterTheSpawn) {
  BotPeer& a = AddPeer("Ann");
  CreateRoom(a, "DM", 5);
  Gm(a)->PlayerPrimaryWeapon = 2;
  Gm(a)->PlayerSecondaryWeapon = 5;
  ASSERT_TRUE(PressSpawn(a));
  // The soldier's health attaches it to its player on its first frame; it does so here.
  Entity* soldier = On(a, [&] {
    auto all = a.runtime().FindAllWithTag("Player");
    return all.empty() ? nullptr : all.front();
  });
  ASSERT_NE(soldier, nullptr);
  a.net().LocalPlayer()->TagObject = soldier;
  auto* loadout = On(a, [&] { return soldier->AddComponent<LoadoutRecorder>(); });
  StepSeconds(0.05f);
  EXPECT_TRUE(loadout->calls.empty()) << "not at once";
  StepSeconds(0.08f);
  EXPECT_EQ(loadout->calls, (std::vector<std::string>{"GiveWeapon(2)", "GiveWeapon(5)", "EquipWeapon(0)"}));
}

TEST_F(ModeLifecycle, SpawnWhilePausedKeepsControlsFrozenInDeathmatchButNotInTest) {
  for (const char* mode : {"DM", "Test"}) {
    SCOPED_TRACE(mode);
    BotPeer& a = AddPeer(std::string("Ann") + mode);
    CreateRoom(a, mode, 5);
    On(a, [&] { Ui(a)->PauseGame(); });  // the pause menu's own button, over the spawn menu
    ASSERT_TRUE(Input(a)->FreezePlayerControls);
    ASSERT_TRUE(PressSpawn(a));
    Step();
    EXPECT_TRUE(Gm(a)->IsAlive);
    EXPECT_TRUE(Ui(a)->CanPause);
    EXPECT_TRUE(Ui(a)->Paused) << "the spawn does not close the pause menu";
    // Deathmatch unfreezes only when not paused; the test mode unfreezes first, always.
    EXPECT_EQ(Input(a)->FreezePlayerControls, std::string(mode) == "DM");
    a.net().Disconnect();
    DropPeer(a);
    Step(5);
  }
}

TEST_F(ModeLifecycle, SpawnMenuClosesThePauseMenuAndTheChat) {
  BotPeer& a = AddPeer("Ann");
  CreateRoom(a, "DM", 5);
  ASSERT_TRUE(PressSpawn(a));
  Step();
  On(a, [&] {
    Ui(a)->EnableChatInputfield(true);
    Ui(a)->PauseGame();
    Gm(a)->SceneCamera->SetActive(false);
    Gm(a)->IsAlive = false;
    EventManager::TriggerEvent("ShowSpawnMenu");
  });
  InGameUI* ui = Ui(a);
  EXPECT_FALSE(ui->Paused);
  EXPECT_FALSE(Shown(ui->PauseMenuPanel));
  EXPECT_FALSE(ui->WasTyping);
  EXPECT_FALSE(Shown(ui->ChatTypePanel));
  EXPECT_TRUE(Shown(ui->DMSpawnMenu));
  EXPECT_TRUE(Shown(ui->ServerInfoPanel)) << "shown again after the resume hid it";
  EXPECT_TRUE(Shown(Gm(a)->SceneCamera));
}

TEST_F(ModeLifecycle, TestModeFadesTheLevelInAndDeathmatchDoesNot) {
  for (const char* mode : {"Test", "DM"}) {
    SCOPED_TRACE(mode);
    BotPeer& a = AddPeer(std::string("Ann") + mode);
    CreateRoom(a, mode, 5);
    const float alpha = Ui(a)->LevelFadeInImage->color.a;
    if (std::string(mode) == "Test") {
      EXPECT_GT(alpha, 0.5f) << "the fade has just begun";
      StepSeconds(2.5f);  // 102 steps of 0.01 s, at most one a frame
      EXPECT_NEAR(Ui(a)->LevelFadeInImage->color.a, -0.01f, 1e-4f) << "and ends transparent";
    } else {
      EXPECT_FLOAT_EQ(alpha, 0) << "the image keeps the scene's transparent colour";
    }
    a.net().Disconnect();
    DropPeer(a);
    Step(5);
  }
}

TEST_F(ModeLifecycle, EndOfTheMatchClearsTheSideAndTheSeatAndRefusesSpawning) {
  BotPeer& a = AddPeer("Ann");
  BotPeer& b = AddPeer("Bob");
  CreateRoom(a, "DM", 0.05f);  // three seconds
  JoinFromList(b);
  StepUntil([&] { return Gm(a)->GameTimeLeft < 0.8f; });  // the end is borne out from here on
  for (BotPeer* p : {&a, &b}) {
    Gm(*p)->HasTeam = true;
    Gm(*p)->InVehicle = true;
    Gm(*p)->CurrentTeam = Team::red;
  }
  On(a, [&] { NetCalls::EndGame(Gm(a)->GameManagerNetView, MessageTarget::AllBuffered, "Time limit Reached!"); });
  Step(3);
  for (BotPeer* p : {&a, &b}) {
    SCOPED_TRACE(p->name());
    EXPECT_FALSE(Gm(*p)->HasTeam);
    EXPECT_FALSE(Gm(*p)->InVehicle);
    EXPECT_EQ(Gm(*p)->CurrentTeam, Team::none);
    EXPECT_FALSE(Gm(*p)->MatchActive);
    EXPECT_TRUE(Shown(Ui(*p)->EndGamePanel));
    EXPECT_TRUE(Input(*p)->FreezePlayerControls);
  }
  // The spawn menu's button is dead now, even if the menu were reached.
  On(b, [&] { Ui(b)->SpawnButton(); });
  Step(3);
  EXPECT_EQ(Soldier(b), nullptr);
  EXPECT_TRUE(On(a, [&] { return a.runtime().FindAllWithTag("Player").empty(); }));
}

}  // namespace
}  // namespace sk::test
