// GameModeBase: the shared life cycle of the game modes, written as deathmatch plays it.
#include "match/GameModeBase.h"

#include <cmath>
#include <cstdio>

#include "match/GameManager.h"
#include "match/KillsDeathsExtensions.h"
#include "match/NetMessageCatalogue.h"
#include "match/RoomProps.h"
#include "platform/engine/Runtime.h"
#include "platform/net/client/NetClient.h"
#include "platform/ui/Text.h"
#include "player/PlayerInputManager.h"
#include "ui/InGameUI.h"
#include "ui/ScoreBoardEntry.h"

namespace sk {

SKIRMISH_REGISTER(GameModeBase, Behaviour) {
  t.method("StartGameLogic", &GameModeBase::StartGameLogic);
  t.method("ShowSpawnMenu", &GameModeBase::ShowSpawnMenu);
  t.method("OnPlayerSpawn", &GameModeBase::OnPlayerSpawn);
  t.method("SetPlayerWeapon", &GameModeBase::SetPlayerWeapon);
  t.method("OnPlayerRespawn", &GameModeBase::OnPlayerRespawn);
  t.method("GameTypeEndGame", &GameModeBase::GameTypeEndGame);
  t.method("DisableGameType", &GameModeBase::DisableGameType);
}

namespace {

void SetActive(Entity* e, bool active) {
  if (e) e->SetActive(active);
}
template <class T>
void SetActive(const Ref<T>& r, bool active) {
  if (T* t = r.get()) {
    if constexpr (std::is_same_v<T, Entity>)
      t->SetActive(active);
    else
      t->entity()->SetActive(active);
  }
}

void FreezeControls(bool freeze) {
  if (PlayerInputManager* input = PlayerInputManager::instance()) input->FreezePlayerControls = freeze;
}

}  // namespace

// ---- Activation and subscriptions ------------------------------------------------------

std::vector<GameModeBase::Subscription> GameModeBase::Subscriptions() {
  return {
      {"OnPlayerRespawn", EventListener(this, &GameModeBase::OnPlayerRespawn)},
      {"OnPlayerSpawn", EventListener(this, &GameModeBase::OnPlayerSpawn)},
      {"DisableGameType", EventListener(this, &GameModeBase::DisableGameType)},
      {"ShowSpawnMenu", EventListener(this, &GameModeBase::ShowSpawnMenu)},
      {"GameTypeEndGame", EventListener(this, &GameModeBase::GameTypeEndGame)},
  };
}

void GameModeBase::Activated() {
  for (const Subscription& s : Subscriptions()) EventManager::StartListening(s.eventName, s.listener);
  StartGameLogic();
}

void GameModeBase::DisableGameType() {
  for (const Subscription& s : Subscriptions()) EventManager::StopListening(s.eventName, s.listener);
  // Leaving the room, or the next map, during the pause ends the match here: nothing is sent then.
  m_ended = false;
  StopPause();
  SetEnabled(false);
}

// ---- Start of the match ------------------------------------------------------------------

void GameModeBase::StartGameLogic() {
  GameManager* gm = GameManager::instance();
  InGameUI* ui = InGameUI::instance();
  NetClient* net = NetClient::Current();
  if (!gm || !net) return;
  m_ended = false;
  m_boardDirty = false;

  BeforeStart();
  FreezeControls(false);
  gm->HasTeam = false;
  gm->SetCursorLock(false);
  gm->CanSpawn = true;
  gm->InVehicle = false;

  if (ui && ui->ServerNameText) ui->ServerNameText->SetText(net->RoomName());
  if (const Value* sl = net->GetRoomProperty("sl")) {
    int limit = 0;
    if (ParseInt(sl->ToString(), limit)) gm->GameScoreLimit = static_cast<float>(limit);
  }
  if (const Value* map = net->GetRoomProperty("map")) {
    const std::string name = map->ToString();
    for (const MapSettings& m : gm->MapList)
      if (m.MapName == name) gm->CurrentMap = m;
  }
  if (ui) {
    if (ShowsCurrentMapText() && ui->CurrentMapText) ui->CurrentMapText->SetText(gm->CurrentMap.MapName);
    if (ui->ServerGameTypeText) ui->ServerGameTypeText->SetText(gm->CurrentGameType.GameTypeFullName);
  }
  if (net->IsMasterClient()) {
    BeforeStartTimeWritten();
    // Every peer, the master included, starts its clock when this write comes back.
    net->SetRoomProperties({{"StartTime", Value(net->ServerTimestamp())}});
    AfterStartTimeWritten();
  }
  ShowSpawnMenu();
}

Entity* GameModeBase::SpawnMenu() const {
  InGameUI* ui = InGameUI::instance();
  return ui ? ui->DMSpawnMenu.get() : nullptr;
}

void GameModeBase::ShowSpawnMenu() {
  GameManager* gm = GameManager::instance();
  InGameUI* ui = InGameUI::instance();
  if (!gm) return;
  SetActive(gm->SceneCamera, true);
  if (ui) {
    if (ui->Paused) ui->ResumeGame();
    ui->EnableChatInputfield(false);
    SetActive(SpawnMenu(), true);
    SetActive(ui->ServerInfoPanel, true);
  }
  gm->SetCursorLock(false);
}

// ---- Spawn, loadout, respawn -----------------------------------------------------------------

void GameModeBase::OnPlayerSpawn() {
  GameManager* gm = GameManager::instance();
  InGameUI* ui = InGameUI::instance();
  NetClient* net = NetClient::Current();
  if (!gm) return;
  BeforeSpawnedSteps();
  if (ui) {
    SetActive(SpawnMenu(), false);
    SetActive(ui->ServerInfoPanel, false);
    SetActive(ui->TimerScoreHolder, true);
    SetActive(ui->PlayerHUDPanel, true);
    ui->CanPause = true;
  }
  gm->IsAlive = true;
  if (net && net->LocalPlayer()) gm->CurrentTeam = net->LocalPlayer()->GetTeam();
  if (!ui || !ui->Paused) {
    gm->SetCursorLock(true);
    FreezeControls(false);
  }
  GiveSpawnLoadout();
}

void GameModeBase::GiveSpawnLoadout() { Invoke("SetPlayerWeapon", 0.1f); }

void GameModeBase::SetPlayerWeapon() {
  GameManager* gm = GameManager::instance();
  NetClient* net = NetClient::Current();
  if (!gm || !net || !net->LocalPlayer()) return;
  Entity* soldier = net->LocalPlayer()->TagObject.get();
  if (!soldier) return;
  // Through the soldier's PlayerWeaponManager; a soldier without one ignores the messages.
  soldier->SendMessage("GiveWeapon", Value(gm->PlayerPrimaryWeapon));
  soldier->SendMessage("GiveWeapon", Value(gm->PlayerSecondaryWeapon));
  soldier->SendMessage("EquipWeapon", Value(0));
}

void GameModeBase::OnPlayerRespawn() {
  GameManager* gm = GameManager::instance();
  if (!gm) return;
  gm->SpawnPlayer(TeamName(gm->CurrentTeam));
}

// ---- Frame: clock, its display, the scoreboard key ------------------------------------------

void GameModeBase::Frame() {
  GameManager* gm = GameManager::instance();
  if (!gm) return;
  if (gm->MatchActive) {
    HandleIngameTimer();
    DisplayIngameTimer();
  }
  ToggleScoreboard();
  AfterFrame();
}

float GameModeBase::ElapsedSeconds(int32_t startMs, int32_t nowMs) {
  const int32_t diff = static_cast<int32_t>(static_cast<uint32_t>(nowMs) - static_cast<uint32_t>(startMs));
  return static_cast<float>(diff) / 1000.0f;
}

void GameModeBase::HandleIngameTimer() {
  GameManager* gm = GameManager::instance();
  NetClient* net = NetClient::Current();
  if (!gm || !net) return;
  if (gm->GameTimeLimit != 0)
    gm->GameTimeLeft = gm->GameTimeLimit * 60 - ElapsedSeconds(gm->StartTime, net->ServerTimestamp());
  if (gm->GameTimeLeft < 0) {
    gm->MatchActive = false;
    gm->GameTimeLeft = 0;
    if (net->IsMasterClient())
      NetCalls::EndGame(gm->GameManagerNetView, MessageTarget::AllBuffered, "Time limit Reached!");
  }
}

std::string GameModeBase::FormatClock(float secondsLeft) {
  const float minutes = std::floor(secondsLeft / 60);
  const float seconds = std::floor(secondsLeft - minutes * 60);
  char text[48];
  std::snprintf(text, sizeof text, "%.0f:%02.0f", minutes, seconds);
  return text;
}

void GameModeBase::DisplayIngameTimer() {
  GameManager* gm = GameManager::instance();
  InGameUI* ui = InGameUI::instance();
  if (!gm || !ui || !ui->IngameTimerText) return;
  if (gm->GameTimeLimit == 0) {
    ui->IngameTimerText->fontSize = 50;
    ui->IngameTimerText->SetText("Unlimited");
  } else {
    ui->IngameTimerText->SetText(FormatClock(gm->GameTimeLeft));
  }
}

// ---- Scoreboard ------------------------------------------------------------------------------

void GameModeBase::ToggleScoreboard() {
  InGameUI* ui = InGameUI::instance();
  PlayerInputManager* input = PlayerInputManager::instance();
  if (!ui || !input) return;
  if (input->Scoreboard && !ui->ShowScoreBoard) {
    ShowScoreBoard();
    ui->ShowScoreBoard = true;
    m_boardDirty = false;
  } else if (!input->Scoreboard && ui->ShowScoreBoard) {
    HideScoreBoard();
    ui->ShowScoreBoard = false;
  } else if (ui->ShowScoreBoard && m_boardDirty) {
    // The room changed while the board is up: the rows are rebuilt whole.
    m_boardDirty = false;
    DestroyScoreBoardRows();
    ShowScoreBoard();
  }
}

void GameModeBase::AddScoreBoardRows(const std::vector<NetPlayer*>& players, const TemplateRef& row,
                                     Transform* anchor) {
  for (NetPlayer* p : players) {
    Entity* e = runtime().Instantiate(row.entity.get(), anchor);
    if (!e) continue;
    ScoreBoardEntry* entry = e->GetComponent<ScoreBoardEntry>();
    if (!entry) continue;
    entry->Fill(p->NickName(), p->GetScore(), KillsDeathsExtensions::GetKills(p), KillsDeathsExtensions::GetDeaths(p));
  }
}

void GameModeBase::ShowScoreBoard() {
  GameManager* gm = GameManager::instance();
  InGameUI* ui = InGameUI::instance();
  NetClient* net = NetClient::Current();
  if (!ui || !gm || !net) return;
  SetActive(ui->DeathMatchScoreBoardPanel, true);
  if (ui->GameTypeNameText) ui->GameTypeNameText->SetText(gm->CurrentGameType.GameTypeFullName);
  const auto& players = net->PlayersOfTeam(Team::none);
  if (players.empty()) return;
  AddScoreBoardRows(players, ui->DeathMatchScoreBoardEntry, ui->DeatMatchScoreBoardEntryAnchor);
}

void GameModeBase::DestroyScoreBoardRows() {
  for (Entity* e : runtime().FindAllWithTag("ScoreBoardEntry")) runtime().Destroy(e);
}

void GameModeBase::HideScoreBoard() {
  InGameUI* ui = InGameUI::instance();
  DestroyScoreBoardRows();
  if (ui) SetActive(ui->DeathMatchScoreBoardPanel, false);
}

void GameModeBase::PlayerConnected(NetPlayer*) { m_boardDirty = true; }
void GameModeBase::PlayerDisconnected(NetPlayer*) { m_boardDirty = true; }
void GameModeBase::PlayerPropertiesChanged(NetPlayer*, const NetProperties& changed) {
  for (const auto& p : changed)
    if (p.key == "kills" || p.key == "deaths" || p.key == "score" || p.key == "team") m_boardDirty = true;
}

// ---- End of the match and the pause ---------------------------------------------------------------

void GameModeBase::GameTypeEndGame() {
  GameManager* gm = GameManager::instance();
  InGameUI* ui = InGameUI::instance();
  NetClient* net = NetClient::Current();
  if (!gm) return;
  gm->CanSpawn = false;
  gm->IsAlive = false;
  if (ui) SetActive(ui->PlayerHUDPanel, false);
  gm->MatchActive = false;
  gm->CurrentTeam = Team::none;
  gm->HasTeam = false;
  gm->InVehicle = false;
  FreezeControls(true);
  if (!m_ended) {
    m_ended = true;
    m_endedAt = runtime().timeAsDouble();
  }
  if (net && net->IsMasterClient()) StartPause(gm->EndGameTime);
  if (ui) SetActive(ui->EndGamePanel, true);
  AfterEndGame();
}

void GameModeBase::StartPause(float seconds) {
  if (m_pauseRunning) return;  // a second EndGame does not start a second pause
  m_pauseRunning = true;
  m_pause = StartRoutine(WaitToLoadNextMap(seconds));
}

void GameModeBase::StopPause() {
  if (m_pauseRunning) StopRoutine(m_pause);
  m_pauseRunning = false;
}

void GameModeBase::MasterClientSwitched(NetPlayer* newMaster) {
  // The master that ran the pause has left: this peer finishes it, so the room moves on.
  if (!m_ended || m_pauseRunning || !newMaster || !newMaster->IsLocal()) return;
  GameManager* gm = GameManager::instance();
  if (!gm) return;
  const float left = gm->EndGameTime - static_cast<float>(runtime().timeAsDouble() - m_endedAt);
  StartPause(left > 0 ? left : 0);
}

Routine GameModeBase::WaitToLoadNextMap(float seconds) {
  co_await WaitSeconds{seconds};
  m_pauseRunning = false;
  m_ended = false;
  GameManager* gm = GameManager::instance();
  NetClient* net = NetClient::Current();
  if (!gm || !net || !net->InRoom()) co_return;
  BeforeLoadNextMap();
  if (NetView* view = gm->GameManagerNetView.get()) net->RemoveRpcs(view);
  NetCalls::LoadNextMap(gm->GameManagerNetView, MessageTarget::All, "TestMap");
}

bool GameModeBase::EndGameBorneOut(const std::string& reason, const NetPlayer*) const {
  if (reason != "Time limit Reached!") return false;
  NetClient* net = NetClient::Current();
  if (!net) return false;
  const std::optional<int> start = RoomProps::AsInt(net->GetRoomProperty(RoomProps::StartTime));
  const std::optional<float> limit = RoomProps::AsFloat(net->GetRoomProperty(RoomProps::TimeLimit));
  if (!start || !limit || *limit <= 0) return false;  // an unlimited match never times out
  return ElapsedSeconds(*start, net->ServerTimestamp()) >= *limit * 60 - 1.0f;
}

// ---- The interface elements of the modes ------------------------------------------------------

void GameModeBase::LevelFadeIn() {
  if (InGameUI* ui = InGameUI::instance()) ui->LevelFadeIn();
}

void GameModeBase::FreezePlayerControls(bool freeze) { FreezeControls(freeze); }

Entity* GameModeBase::TeamSpawnMenu() {
  InGameUI* ui = InGameUI::instance();
  return ui ? ui->TDMSpawnMenu.get() : nullptr;
}

void GameModeBase::ShowTeamScores(int red, int blue) {
  InGameUI* ui = InGameUI::instance();
  if (!ui) return;
  if (ui->RedTeamScoreText) ui->RedTeamScoreText->SetText(std::to_string(red));
  if (ui->BlueTeamScoreText) ui->BlueTeamScoreText->SetText(std::to_string(blue));
}

void GameModeBase::ShowTeamScoreBoard(const std::vector<NetPlayer*>& red, const std::vector<NetPlayer*>& blue) {
  InGameUI* ui = InGameUI::instance();
  if (!ui) return;
  SetActive(ui->TeamScoreBoardPanel, true);
  if (!red.empty()) AddScoreBoardRows(red, ui->RedTeamScoreBoardEntry, ui->RedTeamScoreBoardPanel.get());
  if (!blue.empty()) AddScoreBoardRows(blue, ui->BlueTeamScoreBoardEntry, ui->BlueTeamScoreBoardPanel.get());
}

void GameModeBase::HideTeamScoreBoard() {
  DestroyScoreBoardRows();
  if (InGameUI* ui = InGameUI::instance()) SetActive(ui->TeamScoreBoardPanel, false);
}

void GameModeBase::ShowEndGameReason(const std::string& reason) {
  InGameUI* ui = InGameUI::instance();
  if (ui && ui->EndGameReasonText) ui->EndGameReasonText->SetText(reason);
}

Entity* GameModeBase::LocalSoldier() {
  NetClient* net = NetClient::Current();
  NetPlayer* local = net ? net->LocalPlayer() : nullptr;
  Entity* soldier = local ? local->TagObject.get() : nullptr;
  return soldier && !soldier->destroyPending() ? soldier : nullptr;
}

bool GameModeBase::CallOnSceneComponent(std::string_view typeName, std::string_view method) {
  const TypeInfo* type = TypeRegistry::Get().Find(typeName);
  if (!type) return false;
  const MethodInfo* m = type->FindMethod(method, nullptr, 0);
  if (!m) return false;
  for (Entity* e : runtime().AllEntities()) {
    if (!e->activeInHierarchy()) continue;
    if (Component* c = e->GetComponent(*type); c && c->isActiveAndEnabled()) {
      m->invoke(c, nullptr);
      return true;
    }
  }
  return false;
}

}  // namespace sk
