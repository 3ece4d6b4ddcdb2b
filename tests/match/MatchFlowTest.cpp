// The road of a match through the manager: entering a room and waiting for its mode, the match
// clock's start, the local player's spawn, the rotation and the switch to the next map, and
// clearing the match.
#include "MatchKit.h"

#include "match/EventManager.h"
#include "match/KillsDeathsExtensions.h"
#include "match/NetMessageCatalogue.h"
#include "match/TeamScoreExtensions.h"
#include "platform/physics/CharacterController.h"
#include "platform/ui/UiSystem.h"
#include "player/PlayerInputManager.h"
#include "player/PlayerStats.h"

namespace sk {

// Hears one named event and notes, through `note`, what the peer looked like at that moment.
class BusMomentProbe : public Behaviour {
  SKIRMISH_COMPONENT(BusMomentProbe)
 public:
  std::function<std::string()> note;
  std::vector<std::string> heard;
  void Heard() { heard.push_back(note ? note() : std::string()); }
};
SKIRMISH_REGISTER(BusMomentProbe, Behaviour) {}

}  // namespace sk

using namespace sk;
using namespace sk::test;

namespace {

std::vector<std::string> EnabledModes(Peer& p) {
  std::vector<std::string> out;
  for (const GameType& t : p.gm()->GameTypeList)
    if (t.GameTypeBehaviour && t.GameTypeBehaviour->enabled()) out.push_back(t.GameTypeLoadName);
  return out;
}

// A probe on the peer's event bus for `event`, noting `note()` each time it is raised; it lives
// as long as the peer.
BusMomentProbe* Listen(Peer& p, const std::string& event, std::function<std::string()> note) {
  Runtime::Scope scope(*p.runtime);
  Entity* holder = p.runtime->CreateEntity("Probe-" + event);
  p.runtime->DontDestroyOnLoad(holder);  // it keeps listening across map switches
  auto* probe = holder->AddComponent<BusMomentProbe>();
  probe->note = std::move(note);
  EventManager::StartListening(event, EventListener(probe, &BusMomentProbe::Heard));
  return probe;
}

// Soldiers are named after their players: they are found by their stats.
std::vector<Entity*> Soldiers(Peer& p) {
  std::vector<Entity*> out;
  for (Entity* e : p.runtime->AllEntities())
    if (e->GetComponent<PlayerStats>() && !e->destroyPending()) out.push_back(e);
  return out;
}

}  // namespace

TEST_F(MatchScenario, EnteringARoomWaitsForItsModeAndReadsItsTimeLimit) {
  Peer& a = AddPeer("a");
  Peer& b = AddPeer("b");
  Peer& c = AddPeer("c");
  Settle();
  // Rooms not made by this game's menu: no "gm" yet and no "tl"; a time limit that is text;
  // a mode nobody knows.
  auto create = [&](Peer& p, const std::string& room, NetProperties props) {
    On(p, [&] {
      RoomOptions o;
      o.customProperties = std::move(props);
      p.net->CreateRoom(room, o);
      p.gm()->ToggleLoadScreen(true);
      p.net->LoadLevel("Harbor");
    });
  };
  create(a, "Bare", {{"map", Value("Harbor")}});
  create(b, "Odd", {{"map", Value("Harbor")}, {"gm", Value("GG")}, {"tl", Value("ten")}});
  create(c, "Strange", {{"map", Value("Harbor")}, {"gm", Value("CTF")}, {"tl", Value(5.0f)}});
  Settle(30);  // half a second: a keeps waiting for "gm"
  ASSERT_TRUE(a.net->InRoom());
  EXPECT_TRUE(EnabledModes(a).empty());
  EXPECT_TRUE(Active(a, kLoadingPanel)) << "the loading screen stays while the mode is unknown";
  EXPECT_EQ(a.gm()->GameTimeLimit, 0.0f);
  EXPECT_TRUE(a.log().Contains(LogLevel::Warning, "has no time limit; the match has no time limit"));

  // The last entry of that load name wins.
  GameType second = a.gm()->GameTypeList[1];
  second.GameTypeFullName = "Deathmatch, listed again";
  a.gm()->GameTypeList.push_back(second);
  On(a, [&] { a.net->SetRoomProperties({{"gm", Value("DM")}}); });
  ASSERT_TRUE(SettleUntil([&] { return !EnabledModes(a).empty(); }, 30));
  EXPECT_EQ(EnabledModes(a), (std::vector<std::string>{"DM", "DM"})) << "the one DM component, listed twice";
  EXPECT_EQ(a.gm()->CurrentGameType.GameTypeFullName, "Deathmatch, listed again");
  EXPECT_FALSE(Active(a, kLoadingPanel));

  EXPECT_EQ(EnabledModes(b), std::vector<std::string>{"GG"});
  EXPECT_EQ(b.gm()->GameTimeLimit, 0.0f);
  EXPECT_TRUE(b.log().Contains(LogLevel::Warning, "a time limit \"ten\" that is not a number"));
  // An unknown mode keeps the menu's choice (the first mode) and starts it.
  EXPECT_EQ(EnabledModes(c), std::vector<std::string>{"TDM"});
  EXPECT_EQ(c.gm()->GameTimeLimit, 5.0f);
}

TEST_F(MatchScenario, StartTimeStartsTheClockOnEveryPeerTheWriterIncluded) {
  Peer& a = AddPeer("a");
  Peer& b = AddPeer("b");
  StartMatch(a, {&b});
  for (Peer* p : {&a, &b}) {
    p->gm()->MatchActive = false;
    p->gm()->StartTime = 0;
  }
  // Other keys leave the clock alone.
  On(a, [&] { a.net->SetRoomProperties({{"teamredscore", Value(int32_t{1})}, {"sl", Value(30.0f)}}); });
  Settle();
  for (Peer* p : {&a, &b}) EXPECT_FALSE(p->gm()->MatchActive) << p->runtime->name();
  On(a, [&] { a.net->SetRoomProperties({{"StartTime", Value(int32_t{987654})}}); });
  Settle();
  for (Peer* p : {&a, &b}) {
    EXPECT_TRUE(p->gm()->MatchActive) << p->runtime->name();
    EXPECT_EQ(p->gm()->StartTime, 987654) << p->runtime->name();
  }
  // A later arrival learns it from the room's table on entry.
  Peer& c = AddPeer("c");
  Settle();
  Press(c, kBrowser + "/JoinRandomButton");
  ASSERT_TRUE(SettleUntil([&] { return c.net->InRoom(); }));
  Settle();
  EXPECT_TRUE(c.gm()->MatchActive);
  const int32_t written = a.gm()->StartTime;
  EXPECT_EQ(c.gm()->StartTime, written);

  // A start time that is not an int starts nothing.
  for (Peer* p : {&a, &b, &c}) p->gm()->MatchActive = false;
  On(a, [&] { a.net->SetRoomProperties({{"StartTime", Value(1.5f)}}); });
  Settle();
  for (Peer* p : {&a, &b, &c}) EXPECT_FALSE(p->gm()->MatchActive);
  EXPECT_TRUE(b.log().Contains(LogLevel::Warning, "\"StartTime\" is not an int"));
}

TEST_F(MatchScenario, SpawnPlayerUsesTheTeamsTemplateSpawnPointsAndTeamProperty) {
  Peer& a = AddPeer("a");
  Peer& b = AddPeer("b");
  StartMatch(a, {&b});
  GameManager* gm = a.gm();
  ASSERT_EQ(gm->RedTeamSpawns.size(), 4u);
  ASSERT_EQ(gm->BlueTeamSpawns.size(), 4u);
  ASSERT_GE(gm->DeathMatchSpawns.size(), 4u);
  ASSERT_TRUE(gm->SceneCamera);

  struct Case {
    std::string team;
    Team soldierTeam;  // the soldier's own team on every copy
    std::string spawnTag;
    std::optional<uint8_t> property;  // "team" as every peer sees it; none: never written
  };
  // "none" first: a player who only ever spawned as none has no "team" property at all.
  const std::vector<Case> cases = {{"none", Team::none, "DeathMatchSpawn", std::nullopt},
                                   {"red", Team::red, "RedTeamSpawn", 1},
                                   {"blue", Team::blue, "BlueTeamSpawn", 2}};
  for (const Case& c : cases) {
    const std::size_t before = Soldiers(b).size();
    gm->SceneCamera->SetActive(true);
    Entity* soldier = On(a, [&] {
      gm->SpawnPlayer(c.team);
      auto all = Soldiers(a);
      return all.empty() ? nullptr : all.back();
    });
    ASSERT_TRUE(soldier) << c.team << "\n" << a.log().Dump();
    EXPECT_TRUE(soldier->GetComponent<NetView>()->IsMine());
    EXPECT_TRUE(soldier->FindChild("PlayerWeaponHolder")->activeSelf()) << "the spawner's controls are on";
    EXPECT_TRUE(soldier->GetComponent<CharacterController>()->enabled());
    EXPECT_FALSE(gm->SceneCamera->activeSelf());
    EXPECT_EQ(soldier->GetComponent<PlayerStats>()->PlayerTeam, c.soldierTeam) << "the spawner's copy knows its side";
    // Position and rotation each come from a spawn point of the team (not always the same one).
    bool position = false, rotation = false;
    for (Entity* point : a.runtime->FindAllWithTag(c.spawnTag)) {
      position |= Vector3::Distance(point->transform()->position(), soldier->transform()->position()) < 1e-4f;
      rotation |= Quaternion::Angle(point->transform()->rotation(), soldier->transform()->rotation()) < 1e-2f;
    }
    EXPECT_TRUE(position && rotation) << c.team;
    Settle();
    ASSERT_EQ(Soldiers(b).size(), before + 1) << "instantiated on the other peer too";
    Entity* copy = Soldiers(b).back();
    EXPECT_EQ(copy->name(), a.net->LocalPlayer()->NickName()) << "named after its player";
    EXPECT_EQ(copy->GetComponent<PlayerStats>()->PlayerTeam, c.soldierTeam) << "told by the spawner";
    EXPECT_FALSE(copy->FindChild("PlayerWeaponHolder")->activeSelf()) << "other peers' copies stay passive";
    EXPECT_FALSE(copy->GetComponent<CharacterController>()->enabled());
    for (Peer* p : {&a, &b}) {
      NetPlayer* spawner = p == &a ? a.net->LocalPlayer() : b.net->PlayerListOthers().front();
      const Value* team = spawner->GetProperty("team");
      if (c.property) {
        ASSERT_TRUE(team) << c.team;
        EXPECT_EQ(*team, Value(*c.property)) << c.team;
      } else {
        EXPECT_FALSE(team) << c.team;
      }
    }
  }

  // Missing designer data: an error naming it, and nobody spawns.
  const std::size_t soldiers = Soldiers(a).size();
  gm->RedTeamSpawns.clear();
  On(a, [&] { gm->SpawnPlayer("red"); });
  EXPECT_EQ(Soldiers(a).size(), soldiers);
  EXPECT_TRUE(a.log().Contains(LogLevel::Error, "no spawn point tagged \"RedTeamSpawn\""));
  On(a, [&] { gm->SpawnPlayer("green"); });
  EXPECT_TRUE(a.log().Contains(LogLevel::Error, "\"green\" is not a team"));
}

// Position and rotation are two independent draws from the peer's own generator, over the
// team's spawn points; "OnPlayerSpawn" follows the team property's write.
TEST_F(MatchScenario, SpawnDrawsPositionAndRotationApartAndAnnouncesTheSpawn) {
  Peer& a = AddPeer("a");
  StartMatch(a, {});
  GameManager* gm = a.gm();
  BusMomentProbe* probe = Listen(a, "OnPlayerSpawn", [&] {
    const Value* team = a.net->LocalPlayer()->GetProperty("team");  // the team byte, or "-" without one
    return team ? team->ToString() : std::string("-");
  });

  struct Case {
    std::string team;
    const std::vector<Ref<Entity>>* points;
    std::string heard;
  };
  const std::vector<Case> cases = {{"none", &gm->DeathMatchSpawns, "-"}, {"none", &gm->DeathMatchSpawns, "-"},
                                   {"none", &gm->DeathMatchSpawns, "-"}, {"red", &gm->RedTeamSpawns, "1"},
                                   {"none", &gm->DeathMatchSpawns, "0"}, {"none", &gm->DeathMatchSpawns, "0"},
                                   {"blue", &gm->BlueTeamSpawns, "2"}};
  int apart = 0;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(std::to_string(k) + " " + c.team);
    Random draws = a.runtime->random();  // the same sequence the spawn will use
    const int n = static_cast<int>(c.points->size());
    const int at = draws.Range(0, n);
    const int facing = draws.Range(0, n);
    apart += at != facing ? 1 : 0;
    Entity* soldier = On(a, [&] {
      gm->SpawnPlayer(c.team);
      Entity* newest = nullptr;
      for (Entity* e : a.runtime->AllEntities())
        if (e->tag() == "Player" && e->GetComponent<NetView>()) newest = e;
      return newest;
    });
    ASSERT_TRUE(soldier && soldier->GetComponent<NetView>()) << a.log().Dump();
    EXPECT_LT(Vector3::Distance(soldier->transform()->position(), (*c.points)[at]->transform()->position()), 1e-4f);
    EXPECT_LT(Quaternion::Angle(soldier->transform()->rotation(), (*c.points)[facing]->transform()->rotation()),
              1e-2f);
    ASSERT_EQ(probe->heard.size(), k + 1);
    EXPECT_EQ(probe->heard.back(), c.heard) << "the team property is written before the event";
    Settle(2);
  }
  EXPECT_GT(apart, 0) << "the cases include a spawn whose rotation is another point's";
}

TEST_F(MatchScenario, RotationStartsAtItsFirstEntryAndWraps) {
  Peer& a = AddPeer("a");
  Settle();
  GameManager* gm = a.gm();
  auto steps = [&](std::vector<std::string> rotation, int count) {
    gm->ServerRotation = std::move(rotation);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(On(a, [&] { return gm->GetNextMapFromRotation(); }));
    return out;
  };
  EXPECT_EQ(steps({"Depot", "Harbor", "Outpost"}, 5),
            (std::vector<std::string>{"Depot", "Harbor", "Outpost", "Depot", "Harbor"}));
  EXPECT_EQ(steps({"Harbor"}, 3), (std::vector<std::string>{"Harbor", "Harbor", "Harbor"}));
  EXPECT_EQ(steps({}, 1), std::vector<std::string>{""});
  EXPECT_TRUE(a.log().Contains(LogLevel::Error, "ServerRotation is empty"));
}

TEST_F(MatchScenario, LoadNextMapResetsEveryPeerAndOnlyTheMasterLoads) {
  Peer& a = AddPeer("a");
  Peer& b = AddPeer("b");
  StartMatch(a, {&b});
  ASSERT_EQ(EnabledModes(b), std::vector<std::string>{"TDM"});
  On(a, [&] {
    TeamScoreExtensions::SetTeamScore(Team::red, 7);
    a.net->LocalPlayer()->SetCustomProperties({{"kills", Value(int32_t{3})}, {"deaths", Value(int32_t{1})}});
  });
  Settle();

  // Alone, a peer that is not the master resets and waits; its scene stays.
  On(b, [&] { b.gm()->LoadNextMap("TestMap"); });
  Settle(30);
  EXPECT_EQ(b.scene(), "Depot");
  EXPECT_TRUE(b.gm()->MapChanged) << "waiting for the master's level load";
  EXPECT_TRUE(EnabledModes(b).empty()) << "the mode was disabled";

  // The master's call: every peer resets, the master loads the rotation's first entry, the
  // others follow, and the mode starts again on the new map. The mode hears "DisableGameType"
  // after the resets.
  BusMomentProbe* disabled = Listen(a, "DisableGameType", [&] {
    return std::to_string(a.gm()->MapChanged) + " " + std::to_string(KillsDeathsExtensions::GetKills(a.net->LocalPlayer())) +
           " " + std::to_string(TeamScoreExtensions::GetTeamScore(Team::red));
  });
  auto switchMap = [&] {
    On(a, [&] { NetCalls::LoadNextMap(a.gm()->GameManagerNetView.get(), MessageTarget::All, "TestMap"); });
  };
  switchMap();
  ASSERT_TRUE(SettleUntil([&] { return !a.gm()->MapChanged && !b.gm()->MapChanged; })) << a.log().Dump();
  Settle(12);
  for (Peer* p : {&a, &b}) {
    EXPECT_EQ(p->scene(), "Depot") << "rotation entry 0, whatever was played";
    EXPECT_EQ(EnabledModes(*p), std::vector<std::string>{"TDM"}) << p->runtime->name() << p->log().Dump();
    EXPECT_EQ(On(*p, [] { return TeamScoreExtensions::GetTeamScore(Team::red); }), 0);
  }
  EXPECT_EQ(*a.net->LocalPlayer()->GetProperty("kills"), Value(int32_t{0}));
  EXPECT_EQ(*a.net->LocalPlayer()->GetProperty("deaths"), Value(int32_t{0}));
  EXPECT_EQ(a.gm()->serverRotationIndex(), 0);
  EXPECT_EQ(b.gm()->serverRotationIndex(), -1) << "the index moves only where the level is loaded";
  EXPECT_EQ(disabled->heard, std::vector<std::string>{"1 0 0"});

  switchMap();
  ASSERT_TRUE(SettleUntil([&] { return a.scene() == "Harbor" && b.scene() == "Harbor"; })) << a.log().Dump();
  Settle(12);
  EXPECT_EQ(EnabledModes(b), std::vector<std::string>{"TDM"});
  EXPECT_EQ(b.gm()->RedTeamSpawns.size(), 4u) << "the new map's spawn points";
}

// A rotation of one entry: the map the room is on loads again, and the mode starts again there.
TEST_F(MatchScenario, ARotationOfOneMapReloadsItForEveryone) {
  Peer& a = AddPeer("a");
  Peer& b = AddPeer("b");
  StartMatch(a, {&b});
  a.gm()->ServerRotation = {"Depot"};
  std::vector<Ref<Entity>> cameras = {a.gm()->SceneCamera, b.gm()->SceneCamera};
  for (int round = 0; round < 2; ++round) {
    On(a, [&] { NetCalls::LoadNextMap(a.gm()->GameManagerNetView.get(), MessageTarget::All, "TestMap"); });
    ASSERT_TRUE(SettleUntil([&] { return !a.gm()->MapChanged && !b.gm()->MapChanged; })) << a.log().Dump();
    Settle(12);
    for (std::size_t i = 0; i < 2; ++i) {
      Peer& p = i == 0 ? a : b;
      SCOPED_TRACE(p.runtime->name() + " round " + std::to_string(round));
      EXPECT_EQ(p.scene(), "Depot");
      EXPECT_FALSE(cameras[i]) << "the old copy of the map is gone";
      EXPECT_TRUE(p.gm()->SceneCamera) << "the new copy's camera";
      cameras[i] = p.gm()->SceneCamera;
      EXPECT_EQ(EnabledModes(p), std::vector<std::string>{"TDM"});
    }
  }
  EXPECT_EQ(a.gm()->serverRotationIndex(), 0);
}

TEST_F(MatchScenario, LeavingTheRoomResetsTheLocalStats) {
  Peer& a = AddPeer("a");
  Peer& b = AddPeer("b");
  StartMatch(a, {&b});
  On(b, [&] {
    b.net->LocalPlayer()->SetCustomProperties(
        {{"kills", Value(int32_t{3})}, {"deaths", Value(int32_t{2})}, {"score", Value(int32_t{15})}});
  });
  Settle();
  On(b, [&] { b.net->LeaveRoom(); });
  ASSERT_TRUE(SettleUntil([&] { return !b.net->InRoom(); }));
  for (const char* key : {"kills", "deaths", "score"}) {
    const Value* v = b.net->LocalPlayer()->GetProperty(key);
    ASSERT_TRUE(v) << key;
    EXPECT_EQ(*v, Value(int32_t{0})) << key;
  }
}

TEST_F(MatchScenario, ClearMatchSettingsResetsTheMatchState) {
  Peer& a = AddPeer("a");
  StartMatch(a, {});
  GameManager* gm = a.gm();
  ASSERT_EQ(EnabledModes(a), std::vector<std::string>{"TDM"});
  // "DisableGameType" goes first, while the match is still as it was.
  BusMomentProbe* disabled = Listen(a, "DisableGameType", [&] {
    return std::to_string(gm->InVehicle) + " " + std::to_string(gm->AllowLoadout) + " " +
           std::to_string(KillsDeathsExtensions::GetKills(a.net->LocalPlayer())) + " " + gm->GameName;
  });
  On(a, [&] {
    gm->SetGameType(2);
    gm->InVehicle = true;
    gm->CanSpawnVehicles = false;
    gm->AllowLoadout = false;
    gm->Teambased = true;
    gm->CanSpawn = true;
    gm->CurrentTeam = Team::blue;
    gm->GameName = "Room:1234";
    gm->GameTimeLimit = 10;
    gm->SceneCamera->SetActive(false);
    PlayerInputManager::instance()->FreezePlayerControls = true;
    a.runtime->Service<UiSystem>().SetLockState(CursorLockMode::Locked);
    a.runtime->Service<UiSystem>().SetCursorVisible(false);
    a.net->LocalPlayer()->SetCustomProperties({{"kills", Value(int32_t{4})}, {"score", Value(int32_t{10})}});
    gm->ClearMatchSettings();
  });
  EXPECT_TRUE(EnabledModes(a).empty()) << "\"DisableGameType\" reached the mode";
  EXPECT_EQ(disabled->heard, std::vector<std::string>{"1 0 4 Room:1234"});
  EXPECT_FALSE(gm->InVehicle);
  EXPECT_TRUE(gm->CanSpawnVehicles);
  EXPECT_TRUE(gm->AllowLoadout);
  EXPECT_FALSE(gm->Teambased);
  EXPECT_FALSE(gm->CanSpawn);
  EXPECT_EQ(gm->CurrentTeam, Team::none);
  EXPECT_EQ(gm->GameName, "");
  EXPECT_EQ(gm->GameTimeLimit, 0.0f);
  EXPECT_EQ(gm->CurrentGameType.GameTypeLoadName, "TDM");
  EXPECT_TRUE(gm->SceneCamera->activeSelf());
  EXPECT_FALSE(On(a, [] { return PlayerInputManager::instance()->FreezePlayerControls; }));
  EXPECT_EQ(a.runtime->Service<UiSystem>().lockState(), CursorLockMode::None);
  EXPECT_TRUE(a.runtime->Service<UiSystem>().cursorVisible());
  EXPECT_EQ(*a.net->LocalPlayer()->GetProperty("kills"), Value(int32_t{0}));
  EXPECT_EQ(*a.net->LocalPlayer()->GetProperty("score"), Value(int32_t{0}));
  // Asking for a locked pointer still frees it.
  On(a, [&] { gm->SetCursorLock(true); });
  EXPECT_EQ(a.runtime->Service<UiSystem>().lockState(), CursorLockMode::None);
}
