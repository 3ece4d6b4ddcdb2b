// TeamScoreExtensions: the red and blue team scores, kept in the room properties
// "teamredscore" and "teambluescore" of the current Runtime's room, and the team colours.
// Team none has no score: writes do nothing and reads give 0.
#pragma once

#include <functional>
#include <optional>

#include "match/Team.h"
#include "platform/core/Math.h"

namespace sk {

struct TeamScoreExtensions {
  static void SetTeamScore(Team team, int newTeamScore);
  // Added by the room service itself, so points added by several peers at once are all kept;
  // `done` gets the score this addition produced (nothing when it was refused).
  static void AddTeamScore(Team team, int teamScoreToAdd,
                           std::function<void(std::optional<int32_t> score)> done = {});
  static int GetTeamScore(Team team);
  // none and red: red; blue: blue; any other byte: white.
  static Color GetTeamColor(Team team);
};

}  // namespace sk
