// GameModeBase: the life cycle shared by the four game modes (DM, Test, TDM, GG): activation
// and subscription, start of the match, spawn menu, spawn and respawn, loadout, clock and its
// display, scoreboard, end of the match, the pause before the next map and deactivation.
// Each mode derives from it and overrides only the steps in which it differs.
#pragma once

#include <string>
#include <vector>

#include "match/EventManager.h"
#include "match/MatchScreen.h"
#include "platform/engine/Behaviour.h"
#include "platform/net/client/NetCallbacks.h"

namespace sk {

class Entity;
class GameManager;
class NetClient;

class GameModeBase : public Behaviour, public NetCallbacks {
  SKIRMISH_COMPONENT(GameModeBase)
 public:
  void Activated() override;
  void Frame() override;

  // ---- The life cycle (each an event handler or a step of one) ----
  virtual void StartGameLogic();
  virtual void ShowSpawnMenu();
  virtual void OnPlayerSpawn();
  virtual void SetPlayerWeapon();
  virtual void OnPlayerRespawn();
  void HandleIngameTimer();
  void DisplayIngameTimer();
  void ToggleScoreboard();
  virtual void ShowScoreBoard();
  virtual void HideScoreBoard();
  virtual void GameTypeEndGame();
  void DisableGameType();

  // ---- Room notifications: the board follows the room while shown; a new master finishes
  //      a pause whose master has left ----
  void PlayerConnected(NetPlayer* player) override;
  void PlayerDisconnected(NetPlayer* player) override;
  void PlayerPropertiesChanged(NetPlayer* player, const NetProperties& changed) override;
  void MasterClientSwitched(NetPlayer* newMaster) override;

  // Minutes and seconds of a remaining time as the clock shows them ("4:07").
  static std::string FormatClock(float secondsLeft);
  // Seconds elapsed between two stamps of the service's clock, across the 32-bit wrap.
  static float ElapsedSeconds(int32_t startMs, int32_t nowMs);

  // The pause before the next map is running on this peer.
  bool pauseRunning() const { return m_pauseRunning; }

  // Whether the room, as this peer holds it, bears out the reason of an arriving EndGame (a
  // member cannot end the match with a made-up reason): here the time limit, reached within
  // 1 s of clock error. `sender` is nullptr when the sender has left since.
  virtual bool EndGameBorneOut(const std::string& reason, const NetPlayer* sender);

 protected:
  struct Subscription {
    std::string eventName;
    EventListener listener;
  };
  // The events this mode listens to, in the order of subscription (and of removal).
  virtual std::vector<Subscription> Subscriptions();

  // Differences of the modes, each a no-op (or the deathmatch choice) here.
  virtual void BeforeStart() {}                       // first thing of StartGameLogic
  virtual bool ShowsCurrentMapText() const { return true; }
  virtual void BeforeStartTimeWritten() {}            // master client only
  virtual void AfterStartTimeWritten() {}             // master client only
  virtual MatchPanel SpawnMenu() const;               // the menu ShowSpawnMenu opens
  virtual void BeforeSpawnedSteps() {}                // first thing of OnPlayerSpawn
  virtual void AfterFrame() {}                        // after clock and scoreboard key
  virtual void AfterEndGame() {}                      // last thing of GameTypeEndGame
  virtual void BeforeLoadNextMap() {}                 // after the pause, before the calls go
  virtual void GiveSpawnLoadout();                    // last thing of OnPlayerSpawn

  // What the mode works with, from its own Runtime: resolved when the mode is activated, a missing
  // one reported once. The screen and the controls are the current map's (null on the menu).
  GameManager* gm();
  NetClient* net();
  MatchScreen* screen();
  MatchControls* controls();
  void ShowPanel(MatchPanel panel, bool shown);
  void SetLabel(MatchLabel label, const std::string& text);
  void FreezeControls(bool frozen);
  // The local player's soldier; nullptr when it has none.
  Entity* LocalSoldier();
  // Calls a method without arguments on the first active component of a type known by name
  // (a piece of another subsystem that a map may carry); false when there is none.
  bool CallOnSceneComponent(std::string_view typeName, std::string_view method);

 private:
  Routine WaitToLoadNextMap(float seconds);
  void StartPause(float seconds);
  void StopPause();

  bool m_pauseRunning = false;  // one pause at a time, however often EndGame arrives
  RoutineHandle m_pause;        // the pause while it runs
  bool m_ended = false;         // EndGame arrived and LoadNextMap has not yet been sent
  double m_endedAt = 0;         // game time of the first EndGame of this match
  bool m_boardDirty = false;    // the shown board is rebuilt at the next frame
  void Resolve();
  Ref<Component> m_gm;          // the GameManager, as a Ref: it is another entity's
  NetClient* m_net = nullptr;   // a service of the Runtime: lives as long as this
  bool m_resolved = false;
};

}  // namespace sk
