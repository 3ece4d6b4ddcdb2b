// ScoreTicker: the demo's score line — once a minute of a running match, the standing as a
// spectator reads it off the scoreboard: in team modes the two sides' scores, in gun game each
// player's ladder step (one step per kill), otherwise the kills; leaders first. It also gives
// the rows of the end-of-match scoreboard with a side column in team deathmatch and a ladder
// column in gun game. It sits beside the MatchReporter and shares its sink.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/engine/Behaviour.h"

namespace sk {

class ScoreTicker : public Behaviour {
  SKIRMISH_COMPONENT(ScoreTicker)
 public:
  std::function<void(const std::string&)> sink;
  float interval = 60;  // seconds of match time between lines

  void LateFrame() override;

  // "  [score 2 min] red 12 : blue 9 | Ava 5, Ben 3, ..." for the room as it stands.
  std::string ScoreLine(int minutes) const;
  // The scoreboard rows as MatchReporter prints them, with the mode's own column.
  static std::vector<std::string> ScoreboardRows(Runtime& runtime);
  int linesSaid() const { return m_lines; }

 private:
  bool m_wasActive = false;
  double m_startedAt = 0;
  int m_minutesSaid = 0;
  int m_lines = 0;
};

}  // namespace sk
