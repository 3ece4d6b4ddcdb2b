// ScoreBoardEntry: one row of a scoreboard, made from a row template by the game modes. It
// has no behaviour; the modes fill the first four labels, the ping keeps the template's text.
#pragma once

#include <string>

#include "platform/engine/Component.h"

namespace sk {

class Text;

class ScoreBoardEntry : public Component {
  SKIRMISH_COMPONENT(ScoreBoardEntry)
 public:
  Ref<Text> PlayerNameText;
  Ref<Text> PlayerScoreText;
  Ref<Text> PlayerKillsText;
  Ref<Text> PlayerDeathsText;
  Ref<Text> PlayerPingText;

  // Nick name, then score, kills and deaths as decimal integers.
  void Fill(const std::string& nickName, int score, int kills, int deaths);
};

}  // namespace sk
