// The designers' side of the match: every scene and template of the content loads, and the data
// the match core relies on is there (lists, maps with their camera and spawn points, weapons,
// soldiers, the persistent manager entity).
#include "MatchKit.h"

#include <set>

#include "match/EventManager.h"
#include "platform/engine/ContentLibrary.h"
#include "player/PlayerInputManager.h"

using namespace sk;
using namespace sk::test;

TEST_F(MatchScenario, ContentLoadsAndHoldsWhatTheMatchNeeds) {
  Peer& a = AddPeer("a");
  Settle();
  Runtime& rt = *a.runtime;
  const auto& build = rt.content().BuildList();
  ASSERT_GE(build.size(), 5u);
  EXPECT_EQ(build[0], "MainMenu");
  EXPECT_EQ(rt.content().BuildIndexOf("Icon_Workshop") >= 0, true);

  GameManager* gm = a.gm();
  // The persistent entity: the manager, the room connection, the bus, input, the four modes
  // (off), the match-wide network identity.
  Entity* manager = gm->entity();
  EXPECT_TRUE(manager->persistent());
  EXPECT_TRUE(manager->GetComponent<RoomNetworkManager>());
  EXPECT_TRUE(manager->GetComponent<EventManager>());
  EXPECT_TRUE(manager->GetComponent<PlayerInputManager>());
  EXPECT_EQ(gm->GameManagerNetView->viewId(), 1);
  EXPECT_EQ(gm->GameManagerNetView->entity(), manager);

  const std::vector<std::string> modes = {"TDM", "DM", "Test", "GG"};
  ASSERT_EQ(gm->GameTypeList.size(), modes.size());
  for (std::size_t i = 0; i < modes.size(); ++i) {
    const GameType& t = gm->GameTypeList[i];
    EXPECT_EQ(t.GameTypeLoadName, modes[i]);
    ASSERT_TRUE(t.GameTypeBehaviour) << modes[i];
    EXPECT_EQ(t.GameTypeBehaviour->type().name, modes[i]);
    EXPECT_EQ(t.GameTypeBehaviour->entity(), manager);
    EXPECT_FALSE(t.GameTypeBehaviour->enabled()) << modes[i];
    EXPECT_FALSE(t.GameTypeFullName.empty());
  }
  ASSERT_GE(gm->TimeLimits.size(), 2u);
  ASSERT_GE(gm->ScoreLimits.size(), 2u);
  EXPECT_EQ(gm->TimeLimits[0], 0.0f) << "index 0 is no limit";
  EXPECT_EQ(gm->ScoreLimits[0], 0);
  EXPECT_GE(gm->AllGameWeapons.size(), 11u) << "entry 10 goes to every soldier first";
  for (const Weapon& w : gm->AllGameWeapons) EXPECT_FALSE(w.WeaponName.empty());
  EXPECT_LT(gm->PlayerPrimaryWeapon, static_cast<int>(gm->AllGameWeapons.size()));
  EXPECT_LT(gm->PlayerSecondaryWeapon, static_cast<int>(gm->AllGameWeapons.size()));
  EXPECT_GE(gm->MapList.size(), 3u);
  EXPECT_GE(gm->ServerRotation.size(), 3u);
  EXPECT_GE(gm->AmbientAudioclips.size(), 1u);
  for (const TemplateRef* t : {&gm->RedTeamPlayer, &gm->BlueTeamPlayer, &gm->NoneTeamPlayer}) {
    ASSERT_TRUE(*t);
    EXPECT_EQ(t->entity->tag(), "Player") << t->name;
    EXPECT_TRUE(t->entity->GetComponent<NetView>()) << t->name << " is a networked template";
    EXPECT_FALSE(t->entity->FindChild("PlayerWeaponHolder")->activeSelf()) << t->name;
  }

  // Every map of the menu and of the rotation is a scene with its camera and spawn points.
  std::set<std::string> maps(gm->ServerRotation.begin(), gm->ServerRotation.end());
  bool vehicles = false;
  for (const MapSettings& m : gm->MapList) {
    maps.insert(m.MapName);
    EXPECT_TRUE(m.MapLoadImage) << m.MapName;
    vehicles |= m.AllowVehicles;
  }
  EXPECT_TRUE(vehicles) << "one map allows vehicles";
  for (const std::string& map : maps) {
    SCOPED_TRACE(map);
    ASSERT_GE(rt.content().BuildIndexOf(map), 0);
    On(a, [&] { rt.LoadScene(map); });
    ASSERT_EQ(rt.lastContentError(), "");
    EXPECT_TRUE(gm->SceneCamera);
    EXPECT_GE(gm->DeathMatchSpawns.size(), 4u);
    EXPECT_GE(gm->RedTeamSpawns.size(), 4u);
    EXPECT_GE(gm->BlueTeamSpawns.size(), 4u);
    EXPECT_TRUE(rt.Find("InGameUI"));
  }
  for (const std::string& scene : build) {
    On(a, [&] { rt.LoadScene(scene); });
    EXPECT_EQ(rt.lastContentError(), "") << scene;
  }
  for (const auto& file : std::filesystem::directory_iterator(rt.content().root() / "templates"))
    EXPECT_TRUE(On(a, [&] { return static_cast<bool>(rt.FindTemplate(file.path().stem().string())); }))
        << file.path();
  EXPECT_EQ(a.log().Count(LogLevel::Error), 0) << a.log().Dump();
}
