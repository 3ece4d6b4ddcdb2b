// ScoreBoardEntry: the labels of one scoreboard row.
#include "ui/ScoreBoardEntry.h"

#include "platform/ui/Text.h"

namespace sk {

// Writes one player's name and figures into the text labels of a scoreboard row, and registers
// those labels so that a row template can assign them.
SKIRMISH_REGISTER(ScoreBoardEntry, Component) {
  t.field("PlayerNameText", &ScoreBoardEntry::PlayerNameText);
  t.field("PlayerScoreText", &ScoreBoardEntry::PlayerScoreText);
  t.field("PlayerKillsText", &ScoreBoardEntry::PlayerKillsText);
  t.field("PlayerDeathsText", &ScoreBoardEntry::PlayerDeathsText);
  t.field("PlayerPingText", &ScoreBoardEntry::PlayerPingText);
}

// A label the template leaves unassigned is skipped, and the others are still filled.
void ScoreBoardEntry::Fill(const std::string& nickName, int score, int kills, int deaths) {
  if (PlayerNameText) PlayerNameText->SetText(nickName);
  if (PlayerScoreText) PlayerScoreText->SetText(std::to_string(score));
  if (PlayerKillsText) PlayerKillsText->SetText(std::to_string(kills));
  if (PlayerDeathsText) PlayerDeathsText->SetText(std::to_string(deaths));
}

}  // namespace sk
