// TDM: team deathmatch — red against blue. A player picks a side in the team spawn menu and
// keeps it across respawns until the match ends; each kill scores for the killer's side (the
// victim's peer adds it to the room's side score), the side scores show every frame, and the
// kill that brings a side to the score limit ends the match with its win. The scoreboard lists
// the red players, then the blue ones.
#pragma once

#include <optional>

#include "match/GameModeBase.h"
#include "match/Team.h"

namespace sk {

class TDM : public GameModeBase {
  SKIRMISH_COMPONENT(TDM)
 public:
  void OnPlayerSpawn() override;
  void ShowScoreBoard() override;
  void HideScoreBoard() override;
  bool EndGameBorneOut(const std::string& reason, const NetPlayer* sender) override;

  // A kill by a red (blue) player of the local soldier: one point for that side.
  void AddRedTeamScore();
  void AddBlueTeamScore();
  // Ends the match when `score`, the value this peer's own increment of `side` produced, is the
  // score limit: of several peers adding at once exactly one sees the limit.
  void ScoreLimitCheck(Team side, int score);
  // The side scores on screen, from the room.
  void UpdateTeamScore();

  static const char* WinText(Team side);

 protected:
  std::vector<Subscription> Subscriptions() override;
  void BeforeStart() override;
  bool ShowsCurrentMapText() const override { return false; }
  MatchPanel SpawnMenu() const override { return MatchPanel::TeamSpawnMenu; }
  void AfterFrame() override;
  void BeforeLoadNextMap() override;

 private:
  void AddSideScore(Team side);
};

}  // namespace sk
