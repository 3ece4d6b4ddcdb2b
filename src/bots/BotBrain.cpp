// BotBrain: the menu and spawn-menu steps of a headless player, acted out on the interface.
#include "bots/BotBrain.h"

#include "match/GameManager.h"
#include "match/KillsDeathsExtensions.h"
#include "platform/input/InputSystem.h"
#include "platform/ui/InputField.h"
#include "player/FixedButton.h"
#include "player/OpenChat.h"
#include "platform/nav/Navigation.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/net/client/NetClient.h"
#include "platform/ui/Button.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiDriver.h"
#include "ui/InGameUI.h"
#include "ui/ServerListItem.h"
#include "vehicles/VehicleStats.h"

namespace sk {

SKIRMISH_REGISTER(BotBrain, Behaviour) {}

namespace {
const std::string kMenuPanel = "Canvas/MainMenu/MainMenuPanel";
const std::string kCreatePanel = kMenuPanel + "/CreatePanel";
const std::string kBrowser = kMenuPanel + "/ServerBrowser";
const std::string kErrorClose = "GameManager/Canvas/ErrorPanel/CloseButton";

bool Shown(const Runtime& rt, const std::string& path) {
  Entity* e = UiDriver::FindEntity(rt, path);
  return e && e->activeInHierarchy();
}
bool Shown(const Ref<Entity>& e) { return e && e->activeInHierarchy(); }

std::string Label(const Runtime& rt, const std::string& path) {
  Entity* e = UiDriver::FindEntity(rt, path);
  Text* t = e ? e->GetComponent<Text>() : nullptr;
  return t ? t->text : std::string();
}
}  // namespace

void BotBrain::Created() {
  // The way finding of this peer: meshes cut to what the spawn points reach, built from the
  // map's own colliders (not from soldiers, vehicles or weapons).
  Navigation& nav = Navigation::Of(runtime());
  nav.seedTags = {"DeathMatchSpawn", "RedTeamSpawn", "BlueTeamSpawn"};
  PhysicsWorld& physics = runtime().Service<PhysicsWorld>();
  for (const char* layer : {"Player", "PlayerHitbox", "Vehicle", "Weapon"})
    if (int l = physics.NameToLayer(layer); l >= 0) nav.geometryLayers &= ~(1 << l);
  m_mind.skill = BotSkill::ForLevel(plan.skill);
  m_sceneSubscription = runtime().sceneLoaded.Subscribe([this](const SceneInfo& s) { OnSceneLoaded(s); });
  ThinkAgain();
}

void BotBrain::Destroyed() { runtime().sceneLoaded.Unsubscribe(m_sceneSubscription); }

void BotBrain::OnSceneLoaded(const SceneInfo& scene) {
  if (scene.name == "MainMenu") m_menuDone = false;
  else if (NetClient::Of(runtime()).InRoom()) ++m_roomsEntered;
  ThinkAgain();
}

bool BotBrain::Thinking() { return runtime().timeAsDouble() < m_nextActionAt; }

void BotBrain::ThinkAgain() {
  const float lo = plan.minThinkTime, hi = plan.maxThinkTime > lo ? plan.maxThinkTime : lo;
  m_nextActionAt = runtime().timeAsDouble() + runtime().random().Range(lo, hi);
}

void BotBrain::Frame() {
  if (runtime().activeScene().name != "MainMenu") {
    Play();
    ChatStep();
  }
  if (Thinking()) return;
  if (runtime().activeScene().name == "MainMenu")
    InMenu();
  else
    InMap();
}

// ---- Main menu -----------------------------------------------------------------------------

void BotBrain::InMenu() {
  Runtime& rt = runtime();
  if (Shown(rt, kErrorClose)) {
    UiDriver::Press(rt, kErrorClose);
    m_menuDone = false;  // the attempt failed: try again
    ThinkAgain();
    return;
  }
  if (!Shown(rt, kMenuPanel) || m_menuDone) return;
  if (!m_named && !plan.nickName.empty()) {
    UiDriver::Type(rt, kMenuPanel + "/PlayerNameInputfield", plan.nickName);
    m_named = true;
    ThinkAgain();
    return;
  }
  switch (plan.role) {
    case BotRole::CreateRoom:
      CreateRoom();
      m_menuDone = true;
      break;
    case BotRole::JoinFromList:
      UiDriver::Press(rt, kBrowser + "/RefreshButton");
      m_menuDone = PressServerRow("");
      break;
    case BotRole::JoinNamed:
      UiDriver::Press(rt, kBrowser + "/RefreshButton");
      m_menuDone = PressServerRow(plan.roomName);
      break;
    case BotRole::JoinRandom:
      // A player looks at the list first and presses the button once a game is open.
      if (!NetClient::Of(rt).RoomList().empty()) m_menuDone = UiDriver::Press(rt, kBrowser + "/JoinRandomButton");
      break;
  }
  ThinkAgain();
}

void BotBrain::CreateRoom() {
  Runtime& rt = runtime();
  GameManager* gm = GameManager::instance();
  if (!gm) return;
  // Each list is cycled at most once round.
  for (std::size_t i = 0; i < gm->GameTypeList.size() && !plan.mode.empty(); ++i) {
    if (gm->CurrentGameType.GameTypeLoadName == plan.mode) break;
    UiDriver::Press(rt, kCreatePanel + "/GameType/NextButton");
  }
  for (std::size_t i = 0; i < gm->MapList.size() && !plan.map.empty(); ++i) {
    if (Label(rt, kCreatePanel + "/Map/SelectedMapText") == plan.map) break;
    UiDriver::Press(rt, kCreatePanel + "/Map/NextButton");
  }
  if (plan.timeLimit >= 0) {
    const std::string settings = kCreatePanel + "/GameTypeSettingsPanel";
    if (!Shown(rt, settings)) UiDriver::Press(rt, kCreatePanel + "/GameTypeSettingsButton");
    for (std::size_t i = 0; i < gm->TimeLimits.size() && Shown(rt, settings + "/TimeLimitPanel"); ++i) {
      if (gm->GameTimeLimit == plan.timeLimit) break;
      UiDriver::Press(rt, settings + "/TimeLimitPanel/NextButton");
    }
    // A limit the menu does not offer: the bot's own setting, written as the menu would.
    if (gm->GameTimeLimit != plan.timeLimit) gm->GameTimeLimit = plan.timeLimit;
    UiDriver::Press(rt, kCreatePanel + "/CloseButton");
  }
  if (plan.roomEndGameTime >= 0) gm->EndGameTime = plan.roomEndGameTime;
  UiDriver::Press(rt, kCreatePanel + "/CreateButton");
}

// The first row, or the row of the named room.
bool BotBrain::PressServerRow(const std::string& roomName) {
  Runtime& rt = runtime();
  Entity* rows = UiDriver::FindEntity(rt, kBrowser + "/ServerList/Content");
  if (!rows) return false;
  for (std::size_t i = 0; i < rows->ChildCount(); ++i) {
    Entity* row = rows->ChildAt(i);
    if (row->destroyPending() || !row->activeInHierarchy()) continue;
    if (!roomName.empty()) {
      auto* item = row->GetComponent<ServerListItem>();
      if (!item || !item->ServerNameText || Text::StripTags(item->ServerNameText->text) != roomName) continue;
    }
    // Every row has the template's name, so the row's own button is pressed, not a path.
    if (Button* b = row->GetComponent<Button>()) return b->Press();
  }
  return false;
}

// ---- A map ---------------------------------------------------------------------------------

void BotBrain::Say(const std::string& line) {
  if (m_chatStep >= 0 || line.empty()) return;
  m_chatLine = line;
  m_chatStep = 0;
}

// Press the chat button, let go, type, press send, let go: what a player's fingers do.
void BotBrain::ChatStep() {
  Runtime& rt = runtime();
  GameManager* gm = GameManager::instance();
  InGameUI* ui = InGameUI::instance();
  if (!gm || !ui) return;
  // "gg" now and then when a match ends; a word after a kill more rarely.
  const bool ended = ui->EndGamePanel && ui->EndGamePanel->activeInHierarchy();
  if (ended && !m_endSeen && rt.random().Value() < 0.5f) Say("gg");
  m_endSeen = ended;
  if (NetPlayer* me = NetClient::Of(rt).LocalPlayer()) {
    const int kills = KillsDeathsExtensions::GetKills(me);
    if (kills > m_killsSeen && gm->MatchActive && rt.random().Value() < 0.05f) {
      static const char* const kWords[] = {"nice", "got you", "close one", "lol"};
      Say(kWords[rt.random().Range(0, 4)]);
    }
    m_killsSeen = kills;
  }
  if (m_chatStep < 0) return;
  OpenChat* chat = OpenChat::instance();
  FixedButton* send = chat ? chat->sendButton.get() : nullptr;
  if (!chat || !send) {
    m_chatStep = -1;
    return;
  }
  InputSystem& input = rt.Service<InputSystem>();
  constexpr int kFinger = 6;
  switch (m_chatStep++) {
    case 0: input.Queue(InputAction::PointerDown(chat->entity()->Path(), kFinger)); break;
    case 1: input.Queue(InputAction::PointerUp(chat->entity()->Path(), kFinger)); break;
    case 2:
      if (ui->ChatInputfield) UiDriver::Type(rt, ui->ChatInputfield->entity()->Path(), m_chatLine);
      break;
    case 3: input.Queue(InputAction::PointerDown(send->entity()->Path(), kFinger)); break;
    default:
      input.Queue(InputAction::PointerUp(send->entity()->Path(), kFinger));
      ++chatLines_;
      m_chatStep = -1;
      break;
  }
}

bool BotBrain::Ride(Entity* soldier, bool teamMode) {
  Runtime& rt = runtime();
  GameManager* gm = GameManager::instance();
  const bool aboard = soldier && gm && gm->IsAlive && gm->InVehicle;
  VehicleStats* vehicle = aboard && gm->CurrentVehicle ? gm->CurrentVehicle->GetComponent<VehicleStats>() : nullptr;
  const int seat = vehicle ? vehicle->GetPlayerCurrentSeatIndex() : -1;
  if (seat < 0 && m_seated) {
    // Out again (or the vehicle is gone): on foot from here.
    m_seatMotor.Release(rt);
    m_seated = false;
    m_mind.LeftVehicle(m_seatVehicle.get(), rt.timeAsDouble());
    m_seatVehicle = nullptr;
  }
  if (!aboard) return false;
  if (m_playing) {
    // The use press went out: hands off the soldier's controls while the seat is asked for.
    m_motor.Release(rt);
    m_playing = false;
  }
  if (seat < 0) return true;  // the claim is on its way to the other players
  if (!m_seated) {
    m_seated = true;
    m_seatVehicle = vehicle->entity();
    m_driver.skill = BotSkill::ForLevel(plan.skill);
    m_driver.Begin(rt, *vehicle, seat);
    m_mind.Seated();
  } else if (seat != m_driver.seat()) {
    m_seatMotor.Release(rt);  // the new seat's view turns something else
    m_driver.TakeSeat(*vehicle, seat);
  }
  BotIntent intent;
  m_driver.Think(rt, soldier, *vehicle, teamMode, intent);
  float yaw = 0, pitch = 0;
  m_driver.SightAngles(yaw, pitch);
  m_seatMotor.Apply(rt, intent, yaw, pitch);
  return true;
}

void BotBrain::Play() {
  GameManager* gm = GameManager::instance();
  Entity* soldier = gm && gm->MatchActive ? BotPerception::OwnSoldier(runtime()) : nullptr;
  const bool teamMode = gm && gm->CurrentGameType.GameTypeLoadName == "TDM";
  if (Ride(soldier, teamMode)) return;
  if (!soldier || !BotPerception::ReadHud(runtime()).alive) {
    if (m_playing) {
      m_motor.Release(runtime());
      m_mind.Reset();
      m_playing = false;
    }
    return;
  }
  if (!m_playing) m_mind.skill = BotSkill::ForLevel(plan.skill);
  m_playing = true;
  BotIntent intent;
  m_mind.Think(runtime(), soldier, teamMode, intent);
  m_motor.Apply(runtime(), intent, BotPerception::Eye(soldier));
}

void BotBrain::InMap() {
  Runtime& rt = runtime();
  GameManager* gm = GameManager::instance();
  InGameUI* ui = InGameUI::instance();
  if (!gm || !ui || !gm->CanSpawn) return;
  if (Shown(ui->DMSpawnMenu)) {
    if (UiDriver::Press(rt, ui->DMSpawnMenu->Path() + "/SpawnButton")) ++m_spawns;
  } else if (Shown(ui->TDMSpawnMenu)) {
    // Auto-assign leaves an even room alone: then the bot picks red itself.
    const std::string menu = ui->TDMSpawnMenu->Path();
    UiDriver::Press(rt, menu + "/AutoAssignButton");
    if (Shown(ui->TDMSpawnMenu)) UiDriver::Press(rt, menu + "/RedButton");
    if (!Shown(ui->TDMSpawnMenu)) ++m_spawns;
  }
  ThinkAgain();
}

}  // namespace sk
