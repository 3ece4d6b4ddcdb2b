// GameManager: registration, the singleton, scene loads, the menu's choices, the start of the
// mode, the local player's spawn, the clearing of the match and the map rotation.
#include "match/GameManager.h"

#include "match/EventManager.h"
#include "match/GameModeBase.h"
#include "match/KillsDeathsExtensions.h"
#include "match/NetMessageCatalogue.h"
#include "match/RoomNetworkManager.h"
#include "match/RoomProps.h"
#include "match/TeamScoreExtensions.h"
#include "platform/engine/ContentLibrary.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Utf8.h"
#include "platform/net/client/NetClient.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiSystem.h"

namespace sk {

// Carries a match from the menu's choices through spawn and end to the next map. Choices are
// copied from the content lists into the current settings, and starting a mode means enabling the
// component listed for the current load name. Spawning, ending and clearing reach the modes as
// named events that carry no arguments, so the fields a listener reads must be set before the
// event is raised. A map change sets a flag that the scene-load handler reads to start the mode
// again on the new map.
SKIRMISH_REGISTER(GameManager, Behaviour) {
  t.field("GameManagerNetView", &GameManager::GameManagerNetView);
  t.field("GameName", &GameManager::GameName);
  t.field("MaxPlayers", &GameManager::MaxPlayers);
  t.field("CurrentMap", &GameManager::CurrentMap);
  t.field("CurrentGameType", &GameManager::CurrentGameType);
  t.field("GameTimeLimit", &GameManager::GameTimeLimit);
  t.field("GameScoreLimit", &GameManager::GameScoreLimit);
  t.field("MaxVehicles", &GameManager::MaxVehicles);
  t.field("RespawnDelay", &GameManager::RespawnDelay);
  t.field("GameTypeList", &GameManager::GameTypeList);
  t.field("TimeLimits", &GameManager::TimeLimits);
  t.field("ScoreLimits", &GameManager::ScoreLimits);
  t.field("MapList", &GameManager::MapList);
  t.field("ServerRotation", &GameManager::ServerRotation);
  t.field("AllGameWeapons", &GameManager::AllGameWeapons);
  t.field("NotAllowedWeapons", &GameManager::NotAllowedWeapons);
  t.field("RedTeamPlayer", &GameManager::RedTeamPlayer);
  t.field("BlueTeamPlayer", &GameManager::BlueTeamPlayer);
  t.field("NoneTeamPlayer", &GameManager::NoneTeamPlayer);
  t.field("VehicleTemplates", &GameManager::VehicleTemplates);
  t.field("LoadingPanel", &GameManager::LoadingPanel);
  t.field("LoadImage", &GameManager::LoadImage);
  t.field("ErrorMessagePanel", &GameManager::ErrorMessagePanel);
  t.field("ErrorMessageText", &GameManager::ErrorMessageText);
  t.field("IngameEffectsReferences", &GameManager::IngameEffectsReferences);
  t.field("PlayerPrimaryWeapon", &GameManager::PlayerPrimaryWeapon);
  t.field("PlayerSecondaryWeapon", &GameManager::PlayerSecondaryWeapon);
  t.field("AmbientAudioSource", &GameManager::AmbientAudioSource);
  t.field("AmbientAudioclips", &GameManager::AmbientAudioclips);
  t.field("EndGameTime", &GameManager::EndGameTime);

  t.method("SetGameType", &GameManager::SetGameType);
  t.method("SetMap", &GameManager::SetMap);
  t.method("SetTimeLimit", &GameManager::SetTimeLimit);
  t.method("SetScoreLimit", &GameManager::SetScoreLimit);
  t.method("SetCursorLock", &GameManager::SetCursorLock);
  t.method("SetPlayerCameraActiveState", &GameManager::SetPlayerCameraActiveState);
  t.method("ClearMatchSettings", &GameManager::ClearMatchSettings);
  t.method("DisplayErrorMessage", &GameManager::DisplayErrorMessage);
  t.method("CloseErrorMessage", &GameManager::CloseErrorMessage);
  t.method("GetCurrentGameType", &GameManager::GetCurrentGameType);
  t.method("InitGameType", &GameManager::InitGameType);
  t.method("SpawnPlayer", &GameManager::SpawnPlayer);
  t.method("ResetPlayerStats", &GameManager::ResetPlayerStats);
  t.method("ResetTeamScores", &GameManager::ResetTeamScores);
  t.method("ClearAmbience", &GameManager::ClearAmbience);
  t.method("AddGameMessage", &GameManager::AddGameMessage);
  // Remote calls (the message catalogue lists them and who may send them).
  t.method("SyncAmbientSoundNetwork", &GameManager::SyncAmbientSoundNetwork);
  t.method("SyncInteractableState", &GameManager::SyncInteractableState);
  t.method("EndGame", &GameManager::EndGame);
  t.method("LoadNextMap", &GameManager::LoadNextMap);
  t.method("AddKillFeedEntry", &GameManager::AddKillFeedEntry);
  t.method("AddChatMessage", &GameManager::AddChatMessage);
}

namespace {
// Neither of these scenes is treated as a map when it loads: no spawn points are collected and no
// mode is started. Only the main menu also touches the connection and resets the choices.
constexpr const char* kMainMenuScene = "MainMenu";
constexpr const char* kWorkshopScene = "Icon_Workshop";
}  // namespace

bool GameManager::IsMenuScene(const std::string& scene) { return scene == kMainMenuScene || scene == kWorkshopScene; }

GameManager* GameManager::instance() {
  Runtime* rt = Runtime::current();
  return rt ? rt->Singleton<GameManager>() : nullptr;
}

// ---- Life cycle ---------------------------------------------------------------------------

void GameManager::Created() {
  Runtime& rt = runtime();
  if (GameManager* existing = rt.Singleton<GameManager>(); existing && existing != this) {
    // A second manager entity (the main menu loaded again): it goes before any of its
    // components (the room connection, the modes, the network identity) starts.
    entity()->SetActive(false);
    rt.Destroy(entity());
    return;
  }
  // Reached only by the first manager. A duplicate has returned above, so it neither listens to
  // scene loads nor installs the message catalogue.
  rt.SetSingleton<GameManager>(this);
  m_sceneLoadedSubscription = rt.sceneLoaded.Subscribe([this](const SceneInfo& s) { OnLevelWasFinishedLoading(s); });
  m_subscribed = true;
  NetMessageCatalogue::Install(rt);
}

// The scene-load handler captures this object, so it must be removed before the object goes. The
// flag is set only after the duplicate check in Created, which leaves a duplicate with nothing to
// remove.
void GameManager::Destroyed() {
  if (m_subscribed) runtime().sceneLoaded.Unsubscribe(m_sceneLoadedSubscription);
  m_subscribed = false;
}

void GameManager::OnLevelWasFinishedLoading(const SceneInfo& scene) {
  Runtime& rt = runtime();
  if (scene.name == kMainMenuScene) {
    RoomNetworkManager* room = RoomNetworkManager::instance();
    NetClient& client = NetClient::Of(rt);
    // The states are tried in order: not connected, in a room, in the lobby. A client that is
    // connected but in neither place, such as one still on its way, is left alone.
    if (!client.IsConnected()) {
      // Without a room manager the connection is made with an empty version text.
      client.Connect(room ? room->GameVersion : std::string());
    } else if (client.InRoom()) {
      client.LeaveRoom();  // the service sends this peer back to the lobby
    } else if (client.InLobby() && room) {
      room->JoinedLobby();  // still in the lobby: the menu shows at once
    }
    // The menu starts from the first entry of each list. An empty list logs an error and leaves
    // that setting as it was.
    SetGameType(0);
    SetMap(0);
    SetTimeLimit(0);
    SetScoreLimit(0);
  }
  if (scene.name == kMainMenuScene || scene.name == kWorkshopScene) return;

  // A map.
  SceneCamera = rt.Find("SceneCamera");
  if (!SceneCamera) rt.log().Error("GameManager: map \"" + scene.name + "\" has no entity named \"SceneCamera\"");
  // Gathers the tagged entities as Refs, which SpawnPlayer tests one by one before use. A tag with
  // no entities gives an empty list without a message here; the error comes when somebody tries to
  // spawn there.
  auto collect = [&](const char* tag) {
    std::vector<Ref<Entity>> out;
    for (Entity* e : rt.FindAllWithTag(tag)) out.emplace_back(e);
    return out;
  };
  DeathMatchSpawns = collect("DeathMatchSpawn");
  RedTeamSpawns = collect("RedTeamSpawn");
  BlueTeamSpawns = collect("BlueTeamSpawn");

  if (MatchScreen* s = screen()) s->ShowLoadout(PlayerPrimaryWeapon, PlayerSecondaryWeapon);
  rt.log().Log("GameManager: map \"" + scene.name + "\" loaded" + (MapChanged ? " (next map of the rotation)" : ""));
  // LoadNextMap set the flag before this load. On the first map of a match it is false and the
  // mode is not started here; GetCurrentGameType can start it from the room's property. The flag
  // is cleared only after a restart, so it stays set when the map loads outside a room.
  if (MapChanged && NetClient::Of(rt).InRoom()) {
    InitGameType();
    MapChanged = false;
  }
}

// ---- Choices --------------------------------------------------------------------------------

bool GameManager::InList(const char* list, int index, std::size_t size) const {
  // Valid indexes run from 0 to size - 1: with 3 entries, 2 passes while 3 and -1 are logged and
  // refused. The setters below then keep the previous choice.
  if (index >= 0 && static_cast<std::size_t>(index) < size) return true;
  runtime().log().Error("GameManager: index " + std::to_string(index) + " is outside " + list + " (" +
                        std::to_string(size) + " entries)");
  return false;
}

// Copies the entry, its mode reference included, but starts nothing; the mode runs only after
// InitGameType.
void GameManager::SetGameType(int index) {
  if (InList("GameTypeList", index, GameTypeList.size())) CurrentGameType = GameTypeList[index];
}

void GameManager::SetMap(int index) {
  if (InList("MapList", index, MapList.size())) CurrentMap = MapList[index];
}

void GameManager::SetTimeLimit(int index) {
  if (InList("TimeLimits", index, TimeLimits.size())) GameTimeLimit = TimeLimits[index];
}

void GameManager::SetScoreLimit(int index) {
  if (InList("ScoreLimits", index, ScoreLimits.size())) GameScoreLimit = static_cast<float>(ScoreLimits[index]);
}

void GameManager::SetCursorLock(bool /*Toggle*/) {
  // Whatever is asked, the pointer is freed and shown: the game never locks it itself.
  UiSystem& ui = runtime().Service<UiSystem>();
  ui.SetLockState(CursorLockMode::None);
  ui.SetCursorVisible(true);
}

void GameManager::SetPlayerCameraActiveState(bool Toggle) {
  NetPlayer* local = NetClient::Of(runtime()).LocalPlayer();
  Entity* soldier = local ? local->TagObject.get() : nullptr;
  // Without a local player, or while that player has no soldier recorded, there is no camera to
  // switch and the call does nothing.
  if (!soldier) return;
  // The soldier's movement controller owns its first-person camera.
  soldier->SendMessage("SetPlayerCameraActiveState", Value(Toggle), true);
}

// ---- The mode -----------------------------------------------------------------------------

void GameManager::GetCurrentGameType() {
  // The mode comes from the room's property, not from this peer's menu choice, so a peer that
  // joins plays what the room was set up with.
  const Value* gm = NetClient::Of(runtime()).GetRoomProperty(RoomProps::GameMode);
  const std::string wanted = RoomProps::AsText(gm);
  // A name that matches no entry leaves CurrentGameType unchanged. The loop runs to the end, so of
  // two entries with the same load name the later one is kept.
  for (const GameType& type : GameTypeList)
    if (type.GameTypeLoadName == wanted) CurrentGameType = type;
  // An empty load name means there is no mode to start; the loading screen is then left as it is.
  if (!CurrentGameType.GameTypeLoadName.empty()) {
    InitGameType();
    ToggleLoadScreen(false);
  }
}

// The index comes from LoadNames and is then used on GameTypeList, so both must keep the same
// order. A load name found at index 2 enables the component of GameTypeList[2], whatever load name
// that entry itself carries.
void GameManager::InitGameType() {
  // GameTypeList's order: the mode of each load name sits at its index.
  const std::vector<std::string>& names = GameType::LoadNames();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (CurrentGameType.GameTypeLoadName != names[i]) continue;
    // The content's list may be shorter than the list of known names, or an entry may have no
    // component; either is reported with its index instead of being read.
    if (i >= GameTypeList.size() || !GameTypeList[i].GameTypeBehaviour) {
      runtime().log().Error("GameManager: GameTypeList[" + std::to_string(i) + "] has no mode component for \"" +
                            names[i] + "\"");
      return;
    }
    runtime().log().Log("GameManager: starting the mode " + CurrentGameType.GameTypeLoadName);
    // Enabling the component is all that is done to start the mode; no method of it is called
    // here.
    GameTypeList[i].GameTypeBehaviour->SetEnabled(true);
    return;
  }
  runtime().log().Error("GameManager: no game mode is named \"" + CurrentGameType.GameTypeLoadName + "\"");
}

// ---- Spawn ----------------------------------------------------------------------------------

const std::vector<Ref<Entity>>* GameManager::SpawnPointsOf(Team team, const char** tag) {
  // The tag is filled in along with the list, so the caller can name it in its error when the list
  // turns out empty. The pointer refers to this manager's own list, which the next map load
  // refills.
  switch (team) {
    case Team::red: *tag = "RedTeamSpawn"; return &RedTeamSpawns;
    case Team::blue: *tag = "BlueTeamSpawn"; return &BlueTeamSpawns;
    case Team::none: *tag = "DeathMatchSpawn"; return &DeathMatchSpawns;
  }
  return nullptr;
}

// All checks on team, template and spawn points come before the network spawn, so a refused call
// creates nothing and leaves the scene camera on. The steps after the spawn apply to this peer's
// own soldier.
void GameManager::SpawnPlayer(std::string TeamName) {
  Runtime& rt = runtime();
  Team team = Team::none;
  if (!ParseTeam(TeamName, team)) {
    rt.log().Error("GameManager.SpawnPlayer: \"" + TeamName + "\" is not a team (red, blue or none)");
    return;
  }
  // "none" spawns use the blue soldier at a deathmatch spawn point.
  const TemplateRef& soldierTemplate = team == Team::red ? RedTeamPlayer : BlueTeamPlayer;
  if (soldierTemplate.name.empty()) {
    rt.log().Error(std::string("GameManager.SpawnPlayer: no ") + (team == Team::red ? "RedTeamPlayer" : "BlueTeamPlayer") +
                   " template is set");
    return;
  }
  const char* tag = "";
  std::vector<Entity*> points;
  // Entities destroyed since the map loaded leave empty Refs behind; they are dropped so that only
  // live points can be picked.
  for (const Ref<Entity>& p : *SpawnPointsOf(team, &tag))
    if (p) points.push_back(p.get());
  // This check also guarantees that the random picks below have at least one point to choose from.
  if (points.empty()) {
    rt.log().Error("GameManager.SpawnPlayer: map \"" + rt.activeScene().name + "\" has no spawn point tagged \"" +
                   tag + "\"; nobody spawns");
    return;
  }
  const int n = static_cast<int>(points.size());
  const Vector3 position = points[rt.random().Range(0, n)]->transform()->position();
  const Quaternion rotation = points[rt.random().Range(0, n)]->transform()->rotation();

  Entity* soldier = NetMessageCatalogue::Spawn(rt, NetTemplate::Soldier, soldierTemplate.name, position, rotation);
  if (!soldier) return;  // the catalogue said why

  // Only the spawner's copy runs the controls; the copies on other peers stay passive. The
  // soldier's components come by name, so a template without them still spawns.
  auto enable = [&](const char* typeName) -> Behaviour* {
    const TypeInfo* type = TypeRegistry::Get().Find(typeName);
    // The lookup gives a general component, and only a Behaviour can be enabled. An unknown type
    // name, a missing component or one of another kind gives nullptr and is passed over.
    auto* b = type ? dynamic_cast<Behaviour*>(soldier->GetComponent(*type)) : nullptr;
    if (b) b->SetEnabled(true);
    return b;
  };
  enable("PlayerMovementController");
  enable("CharacterController");
  // Switched off only once the soldier exists, so a failed spawn keeps the map's view.
  // ClearMatchSettings switches it on again.
  if (SceneCamera) SceneCamera->SetActive(false);
  if (Entity* holder = soldier->FindChild("PlayerWeaponHolder")) holder->SetActive(true);
  enable("PlayerWeaponManager");
  enable("PlayerInteractables");

  NetPlayer* local = NetClient::Of(rt).LocalPlayer();
  // The team must be stored on the player first, because the message below reads it back from
  // there. Without a local player the parsed team is sent instead.
  if (local) local->SetTeam(team);
  // The soldier's stats take the team before their first frame tells it to every peer.
  soldier->SendMessage("SetPlayerTeam", Value(static_cast<uint8_t>(local ? local->GetTeam() : team)), true);
  // Raised last: listeners run inside this call and find the soldier enabled and its team set.
  EventManager::TriggerEvent("OnPlayerSpawn");
}

// ---- Clearing and resets ------------------------------------------------------------------

void GameManager::ClearMatchSettings() {
  // Listeners run before this call returns, so the mode shuts down while the match's values are
  // still in place. Anything it writes to the fields below is then overwritten by the defaults.
  EventManager::TriggerEvent("DisableGameType");
  InVehicle = false;
  CanSpawnVehicles = true;
  AllowLoadout = true;
  Teambased = false;
  ResetPlayerStats();
  ClearAmbience();
  // The score limit and the current map are not touched here; loading the main menu sets them from
  // the first entries of their lists.
  GameTimeLimit = 0;
  GameName.clear();
  CanSpawn = false;
  CurrentTeam = Team::none;
  // Assigned directly rather than through SetGameType, so an empty list is passed over without an
  // error.
  if (!GameTypeList.empty()) CurrentGameType = GameTypeList[0];
  if (MatchControls* c = controls()) c->FreezeControls(false);
  if (SceneCamera) SceneCamera->SetActive(true);
  SetCursorLock(false);
}

// Resets the local player only; the numbers of other players are not touched. Without a local
// player there is nothing to reset.
void GameManager::ResetPlayerStats() {
  NetPlayer* local = NetClient::Of(runtime()).LocalPlayer();
  if (!local) return;
  KillsDeathsExtensions::SetKills(local, 0);
  KillsDeathsExtensions::SetDeaths(local, 0);
  local->SetScore(0);
}

// LoadNextMap calls this between maps. ClearMatchSettings does not, so clearing a match leaves the
// team scores alone.
void GameManager::ResetTeamScores() {
  TeamScoreExtensions::SetTeamScore(Team::red, 0);
  TeamScoreExtensions::SetTeamScore(Team::blue, 0);
}

// ---- End of the match and the rotation ----------------------------------------------------

void GameManager::EndGame(std::string Reason) {
  // From another peer, the end must be borne out by the room as this peer holds it: the running
  // mode judges the reason (a member cannot end the match, or store an end for every later
  // arrival, with a reason of his own).
  NetClient& net = NetClient::Of(runtime());
  // Actor 0 stands for a call that did not come from another peer, and its reason is taken without
  // a check. In the gun game, a remote "P1 won!" passes when the sender's nickname is P1; other
  // reasons go on to the shared check of GameModeBase.
  if (net.CurrentCallSenderActor() != 0) {
    auto* mode = dynamic_cast<GameModeBase*>(CurrentGameType.GameTypeBehaviour.get());
    if (mode && !mode->EndGameBorneOut(Reason, net.CurrentCallSender())) {
      runtime().log().Warning("GameManager.EndGame from actor " + std::to_string(net.CurrentCallSenderActor()) +
                              ": \"" + Utf8::Printable(Reason) + "\" is not borne out by the room; ignored");
      return;
    }
  }
  // Stored before the event is raised, because the event carries no arguments and listeners read
  // the reason from this field; the gun game puts it on the screen that way.
  EndGameReason = std::move(Reason);
  EventManager::TriggerEvent("GameTypeEndGame");
}

// The argument is not used: the next map comes from the master's own rotation. Each peer that gets
// the call clears its match state first, and only the master goes on to load a level.
void GameManager::LoadNextMap(std::string /*MapToLoad*/) {
  // Must be set before the level loads, as OnLevelWasFinishedLoading uses it to tell a rotation
  // from a first map.
  MapChanged = true;
  ClearAmbience();
  ResetPlayerStats();
  ResetTeamScores();
  EventManager::TriggerEvent("DisableGameType");
  NetClient& client = NetClient::Of(runtime());
  if (!client.IsMasterClient()) return;  // the master's level load brings this peer along
  // Only the master gets this far, so the rotation index of the other peers does not move.
  const std::string next = GetNextMapFromRotation();
  if (next.empty()) return;
  // The rotation has already stepped on at this point, so after a refused name the next call tries
  // the entry that follows it.
  if (!runtime().content().HasScene(next)) {
    runtime().log().Error("GameManager: ServerRotation names \"" + next + "\", which is not a scene of the content");
    return;
  }
  client.LoadLevel(next);
}

std::string GameManager::GetNextMapFromRotation() {
  if (ServerRotation.empty()) {
    runtime().log().Error("GameManager: ServerRotation is empty; there is no next map");
    return {};
  }
  const int last = static_cast<int>(ServerRotation.size()) - 1;
  // The index moves before it is read, so the entry it stood on is not returned again unless it is
  // the only one. With 3 maps the index goes 0 to 1, 1 to 2 and 2 back to 0. Testing for at least
  // the last index also brings back an index beyond the end of a shorter list.
  ServerRotationIndex = ServerRotation.size() < 2 || ServerRotationIndex >= last ? 0 : ServerRotationIndex + 1;
  return ServerRotation[ServerRotationIndex];
}

}  // namespace sk
