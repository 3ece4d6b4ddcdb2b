// GameModeBase: the shared life cycle of the game modes, written as deathmatch plays it.
#include "match/GameModeBase.h"

#include <cmath>
#include <cstdio>

#include "match/GameManager.h"
#include "match/KillsDeathsExtensions.h"
#include "match/NetMessageCatalogue.h"
#include "match/PlayerKillsDeathsProps.h"
#include "match/RoomProps.h"
#include "platform/engine/Runtime.h"
#include "platform/net/client/NetClient.h"

namespace sk {

// Carries a match from activation to the call that loads the next map. Activation subscribes the
// handlers and starts the match; the master client then writes the start time to the room, and
// while MatchActive is set each frame works out the time left from that stamp. When time runs out
// the master sends EndGame, whose handler freezes the player and lets the master wait out a pause
// before LoadNextMap goes to the room. The match flags live in the GameManager, while the pause
// state stays here on each peer, so that a new master can finish a pause it did not start.
SKIRMISH_REGISTER(GameModeBase, Behaviour) {
  t.method("StartGameLogic", &GameModeBase::StartGameLogic);
  t.method("ShowSpawnMenu", &GameModeBase::ShowSpawnMenu);
  t.method("OnPlayerSpawn", &GameModeBase::OnPlayerSpawn);
  t.method("SetPlayerWeapon", &GameModeBase::SetPlayerWeapon);
  t.method("OnPlayerRespawn", &GameModeBase::OnPlayerRespawn);
  t.method("GameTypeEndGame", &GameModeBase::GameTypeEndGame);
  t.method("DisableGameType", &GameModeBase::DisableGameType);
}

// ---- What the mode works with ---------------------------------------------------------------

void GameModeBase::Resolve() {
  // Set before the lookup, so a missing manager is logged once and gm() then returns null without
  // searching again.
  m_resolved = true;
  Runtime& rt = runtime();
  m_gm = Ref<Component>(rt.Singleton<GameManager>());
  m_net = &NetClient::Of(rt);
  if (!m_gm) rt.log().Error(type().name + ": no GameManager in this Runtime; the mode cannot run");
}

GameManager* GameModeBase::gm() {
  if (!m_resolved) Resolve();
  return static_cast<GameManager*>(m_gm.get());
}

NetClient* GameModeBase::net() {
  if (!m_resolved) Resolve();
  return m_net;
}

MatchScreen* GameModeBase::screen() {
  GameManager* g = gm();
  return g ? g->RequireScreen(type().name.c_str()) : nullptr;
}

MatchControls* GameModeBase::controls() {
  GameManager* g = gm();
  return g ? g->controls() : nullptr;
}

void GameModeBase::ShowPanel(MatchPanel panel, bool shown) {
  if (MatchScreen* s = screen()) s->ShowPanel(panel, shown);
}

void GameModeBase::SetLabel(MatchLabel label, const std::string& text) {
  if (MatchScreen* s = screen()) s->SetLabel(label, text);
}

void GameModeBase::FreezeControls(bool frozen) {
  if (MatchControls* c = controls()) c->FreezeControls(frozen);
}

// ---- Activation and subscriptions ------------------------------------------------------

std::vector<GameModeBase::Subscription> GameModeBase::Subscriptions() {
  // Built afresh for both subscribing and unsubscribing, so an override must return the same names
  // and listeners each time, or a handler stays subscribed.
  return {
      {"OnPlayerRespawn", EventListener(this, &GameModeBase::OnPlayerRespawn)},
      {"OnPlayerSpawn", EventListener(this, &GameModeBase::OnPlayerSpawn)},
      {"DisableGameType", EventListener(this, &GameModeBase::DisableGameType)},
      {"ShowSpawnMenu", EventListener(this, &GameModeBase::ShowSpawnMenu)},
      {"GameTypeEndGame", EventListener(this, &GameModeBase::GameTypeEndGame)},
  };
}

void GameModeBase::Activated() {
  Resolve();
  for (const Subscription& s : Subscriptions()) EventManager::StartListening(s.eventName, s.listener);
  StartGameLogic();
}

void GameModeBase::DisableGameType() {
  for (const Subscription& s : Subscriptions()) EventManager::StopListening(s.eventName, s.listener);
  // Leaving the room, or the next map, during the pause ends the match here: nothing is sent then.
  m_ended = false;
  // Also clears m_pauseRunning; left set, it would make StartPause refuse the pause of the next
  // match.
  StopPause();
  SetEnabled(false);
}

// ---- Start of the match ------------------------------------------------------------------

void GameModeBase::StartGameLogic() {
  GameManager* gm = this->gm();
  NetClient* net = this->net();
  if (!gm) return;
  m_ended = false;
  m_boardDirty = false;

  BeforeStart();
  FreezeControls(false);
  gm->HasTeam = false;
  gm->SetCursorLock(false);
  gm->CanSpawn = true;
  gm->InVehicle = false;

  SetLabel(MatchLabel::ServerName, net->RoomName());
  // A missing limit keeps the value the manager already has.
  if (std::optional<int> limit = RoomProps::AsInt(net->GetRoomProperty(RoomProps::ScoreLimit)))
    gm->GameScoreLimit = static_cast<float>(*limit);
  if (const Value* map = net->GetRoomProperty(RoomProps::Map)) {
    const std::string name = RoomProps::AsText(map);
    // A name that is not in MapList leaves CurrentMap as it was; of two entries with the same name
    // the later one wins.
    for (const MapSettings& m : gm->MapList)
      if (m.MapName == name) gm->CurrentMap = m;
  }
  if (ShowsCurrentMapText()) SetLabel(MatchLabel::CurrentMap, gm->CurrentMap.MapName);
  SetLabel(MatchLabel::ServerGameType, gm->CurrentGameType.GameTypeFullName);
  if (net->IsMasterClient()) {
    BeforeStartTimeWritten();
    // Every peer, the master included, starts its clock when this write comes back.
    net->SetRoomProperties({{RoomProps::StartTime, Value(net->ServerTimestamp())}});
    AfterStartTimeWritten();
  }
  ShowSpawnMenu();
}

MatchPanel GameModeBase::SpawnMenu() const { return MatchPanel::DeathmatchSpawnMenu; }

void GameModeBase::ShowSpawnMenu() {
  GameManager* gm = this->gm();
  if (!gm) return;
  if (gm->SceneCamera) gm->SceneCamera->SetActive(true);
  if (MatchScreen* s = screen()) {
    // A pause menu still open is closed first, so it does not compete with the spawn menu.
    if (s->paused()) s->ResumeGame();
    s->EnableChatInputfield(false);
    s->ShowPanel(SpawnMenu(), true);
    s->ShowPanel(MatchPanel::ServerInfo, true);
  }
  gm->SetCursorLock(false);
}

// ---- Spawn, loadout, respawn -----------------------------------------------------------------

void GameModeBase::OnPlayerSpawn() {
  GameManager* gm = this->gm();
  NetClient* net = this->net();
  if (!gm) return;
  BeforeSpawnedSteps();
  MatchScreen* s = screen();
  if (s) {
    s->ShowPanel(SpawnMenu(), false);
    s->ShowPanel(MatchPanel::ServerInfo, false);
    s->ShowPanel(MatchPanel::TimerScore, true);
    s->ShowPanel(MatchPanel::PlayerHud, true);
    s->SetCanPause(true);
  }
  gm->IsAlive = true;
  // Remembered here because OnPlayerRespawn spawns the player again for CurrentTeam.
  if (net->LocalPlayer()) gm->CurrentTeam = net->LocalPlayer()->GetTeam();
  // A player who has the pause menu open keeps a free cursor; without a screen there is no such
  // menu, so play takes over at once.
  if (!s || !s->paused()) {
    gm->SetCursorLock(true);
    FreezeControls(false);
  }
  GiveSpawnLoadout();
}

// Invoke finds the method by its registered name. The soldier is looked up only when the 0.1 s are
// over, so a player without one by then gets no weapons.
void GameModeBase::GiveSpawnLoadout() { Invoke("SetPlayerWeapon", 0.1f); }

void GameModeBase::SetPlayerWeapon() {
  GameManager* gm = this->gm();
  NetClient* net = this->net();
  if (!gm || !net->LocalPlayer()) return;
  Entity* soldier = net->LocalPlayer()->TagObject.get();
  if (!soldier) return;
  // Through the soldier's PlayerWeaponManager; a soldier without one ignores the messages.
  soldier->SendMessage("GiveWeapon", Value(gm->PlayerPrimaryWeapon));
  soldier->SendMessage("GiveWeapon", Value(gm->PlayerSecondaryWeapon));
  soldier->SendMessage("EquipWeapon", Value(0));
}

void GameModeBase::OnPlayerRespawn() {
  if (GameManager* gm = this->gm()) gm->SpawnPlayer(TeamName(gm->CurrentTeam));
}

// ---- Frame: clock, its display, the scoreboard key ------------------------------------------

void GameModeBase::Frame() {
  GameManager* gm = this->gm();
  if (!gm) return;
  // The clock stands still outside a running match, but the scoreboard key below keeps working.
  // The timer is updated before it is displayed, so the last frame shows 0:00 and not a negative
  // time.
  if (gm->MatchActive) {
    HandleIngameTimer();
    DisplayIngameTimer();
  }
  ToggleScoreboard();
  AfterFrame();
}

// The unsigned subtraction wraps where a signed one would overflow: from 2147483000 to -2147483296
// it gives 1000 ms, so 1 s. This holds for stamps less than 2^31 ms apart, about 24 days; a now
// before the start gives a negative result.
float GameModeBase::ElapsedSeconds(int32_t startMs, int32_t nowMs) {
  const int32_t diff = static_cast<int32_t>(static_cast<uint32_t>(nowMs) - static_cast<uint32_t>(startMs));
  return static_cast<float>(diff) / 1000.0f;
}

void GameModeBase::HandleIngameTimer() {
  GameManager* gm = this->gm();
  NetClient* net = this->net();
  if (!gm) return;
  // With a limit of 10 minutes and 595 s elapsed, 600 - 595 leaves 5 s. It is recomputed from the
  // shared stamp and not counted down, so frame rate adds no drift. A limit of 0 leaves
  // GameTimeLeft untouched.
  if (gm->GameTimeLimit != 0)
    gm->GameTimeLeft = gm->GameTimeLimit * 60 - ElapsedSeconds(gm->StartTime, net->ServerTimestamp());
  if (gm->GameTimeLeft < 0) {
    // Every peer stops its own clock here, which also keeps Frame from coming back and sending
    // EndGame again.
    gm->MatchActive = false;
    gm->GameTimeLeft = 0;
    // One sender is enough for the room. The call is buffered for late joiners, which is why
    // WaitToLoadNextMap removes it before the next map.
    if (net->IsMasterClient())
      NetCalls::EndGame(gm->GameManagerNetView, MessageTarget::AllBuffered, "Time limit Reached!");
  }
}

// For 247.9 s this gives 4 minutes and 7 seconds, "4:07". Seconds are floored because the format
// rounds: 59.7 would otherwise print as "0:60".
std::string GameModeBase::FormatClock(float secondsLeft) {
  const float minutes = std::floor(secondsLeft / 60);
  const float seconds = std::floor(secondsLeft - minutes * 60);
  char text[48];
  std::snprintf(text, sizeof text, "%.0f:%02.0f", minutes, seconds);
  return text;
}

void GameModeBase::DisplayIngameTimer() {
  GameManager* gm = this->gm();
  MatchScreen* s = screen();
  if (!gm || !s) return;
  if (gm->GameTimeLimit == 0)
    s->ShowUnlimitedTimer();
  else
    s->SetLabel(MatchLabel::Timer, FormatClock(gm->GameTimeLeft));
}

// ---- Scoreboard ------------------------------------------------------------------------------

void GameModeBase::ToggleScoreboard() {
  MatchScreen* s = screen();
  MatchControls* c = controls();
  if (!s || !c) return;
  // The key is compared with the board's own state, so holding it opens the board once and
  // releasing it closes it once. The last branch is therefore reached only while the key is still
  // held.
  const bool held = c->scoreboardHeld();
  if (held && !s->scoreBoardShown()) {
    ShowScoreBoard();
    s->SetScoreBoardShown(true);
    // The rows were just built from the current players, so changes noted while the board was
    // hidden are already in them.
    m_boardDirty = false;
  } else if (!held && s->scoreBoardShown()) {
    HideScoreBoard();
    s->SetScoreBoardShown(false);
  } else if (s->scoreBoardShown() && m_boardDirty) {
    // The room changed while the board is up: the rows are rebuilt whole.
    m_boardDirty = false;
    s->DestroyScoreBoardRows();
    ShowScoreBoard();
  }
}

void GameModeBase::ShowScoreBoard() {
  GameManager* gm = this->gm();
  MatchScreen* s = screen();
  if (!gm || !s) return;
  s->ShowPanel(MatchPanel::DeathmatchScoreBoard, true);
  s->SetLabel(MatchLabel::GameTypeName, gm->CurrentGameType.GameTypeFullName);
  const auto& players = net()->PlayersOfTeam(Team::none);
  // The panel and its title stay up even when there are no rows to add.
  if (players.empty()) return;
  s->AddScoreBoardRows(MatchBoard::Deathmatch, players);
}

void GameModeBase::HideScoreBoard() {
  if (MatchScreen* s = screen()) {
    s->DestroyScoreBoardRows();
    s->ShowPanel(MatchPanel::DeathmatchScoreBoard, false);
  }
}

// Only marks the board; ToggleScoreboard rebuilds it, so several changes within one frame cost one
// rebuild.
void GameModeBase::PlayerConnected(NetPlayer*) { m_boardDirty = true; }
void GameModeBase::PlayerDisconnected(NetPlayer*) { m_boardDirty = true; }
void GameModeBase::PlayerPropertiesChanged(NetPlayer*, const NetProperties& changed) {
  for (const auto& p : changed)
    if (p.key == PlayerKillsDeathsProps::PlayerKillProp || p.key == PlayerKillsDeathsProps::PlayerDeathProp ||
        p.key == NetPlayer::kScoreKey || p.key == NetPlayer::kTeamKey)
      m_boardDirty = true;
}

// ---- End of the match and the pause ---------------------------------------------------------------

void GameModeBase::GameTypeEndGame() {
  GameManager* gm = this->gm();
  NetClient* net = this->net();
  if (!gm) return;
  gm->CanSpawn = false;
  gm->IsAlive = false;
  ShowPanel(MatchPanel::PlayerHud, false);
  gm->MatchActive = false;
  gm->CurrentTeam = Team::none;
  gm->HasTeam = false;
  gm->InVehicle = false;
  FreezeControls(true);
  // A repeated EndGame keeps the first time, from which a new master works out the rest of the
  // pause.
  if (!m_ended) {
    m_ended = true;
    m_endedAt = runtime().timeAsDouble();
  }
  if (net->IsMasterClient()) StartPause(gm->EndGameTime);
  ShowPanel(MatchPanel::EndGame, true);
  AfterEndGame();
}

void GameModeBase::StartPause(float seconds) {
  if (m_pauseRunning) return;  // a second EndGame does not start a second pause
  // Set before the routine starts, because the routine clears it itself when the wait is over.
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
  GameManager* gm = this->gm();
  if (!gm) return;
  // With an EndGameTime of 15 and the end 6 s ago, 9 s remain; after 20 s the result is negative
  // and the pause becomes 0. The end is timed by this peer's own clock.
  const float left = gm->EndGameTime - static_cast<float>(runtime().timeAsDouble() - m_endedAt);
  StartPause(left > 0 ? left : 0);
}

Routine GameModeBase::WaitToLoadNextMap(float seconds) {
  co_await WaitSeconds{seconds};
  // Both flags are cleared before the early exit below, so leaving the room cannot block a later
  // pause.
  m_pauseRunning = false;
  m_ended = false;
  GameManager* gm = this->gm();
  NetClient* net = this->net();
  if (!gm || !net->InRoom()) co_return;
  BeforeLoadNextMap();
  // Must come before LoadNextMap: a buffered EndGame left behind would reach players who join
  // during the next match.
  if (NetView* view = gm->GameManagerNetView.get()) net->RemoveRpcs(view);
  NetCalls::LoadNextMap(gm->GameManagerNetView, MessageTarget::All, "TestMap");
}

// The text must equal the one HandleIngameTimer sends. Time is checked against the room's
// properties, not the manager's fields: a 10-minute limit is accepted from 599 s on, and a missing
// start or limit refuses the call.
bool GameModeBase::EndGameBorneOut(const std::string& reason, const NetPlayer*) {
  NetClient* net = this->net();
  if (reason != "Time limit Reached!" || !net) return false;
  const std::optional<int> start = RoomProps::AsInt(net->GetRoomProperty(RoomProps::StartTime));
  const std::optional<float> limit = RoomProps::AsFloat(net->GetRoomProperty(RoomProps::TimeLimit));
  if (!start || !limit || *limit <= 0) return false;  // an unlimited match never times out
  return ElapsedSeconds(*start, net->ServerTimestamp()) >= *limit * 60 - 1.0f;
}

Entity* GameModeBase::LocalSoldier() {
  NetClient* net = this->net();
  NetPlayer* local = net ? net->LocalPlayer() : nullptr;
  Entity* soldier = local ? local->TagObject.get() : nullptr;
  // A soldier already marked for destruction counts as none.
  return soldier && !soldier->destroyPending() ? soldier : nullptr;
}

bool GameModeBase::CallOnSceneComponent(std::string_view typeName, std::string_view method) {
  const TypeInfo* type = TypeRegistry::Get().Find(typeName);
  if (!type) return false;
  const MethodInfo* m = type->FindMethod(method, nullptr, 0);
  if (!m) return false;
  for (Entity* e : runtime().AllEntities()) {
    if (!e->activeInHierarchy()) continue;
    // A disabled component does not end the search; a later entity may carry an enabled one. True
    // means that the method was called, not that it succeeded.
    if (Component* c = e->GetComponent(*type); c && c->isActiveAndEnabled()) {
      m->invoke(c, nullptr);
      return true;
    }
  }
  return false;
}

}  // namespace sk
