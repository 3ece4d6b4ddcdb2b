// ScoreTicker: the minute line and the mode's scoreboard columns.
#include "bots/ScoreTicker.h"

#include <algorithm>
#include <cstdio>

#include "match/GG.h"
#include "match/GameManager.h"
#include "match/KillsDeathsExtensions.h"
#include "match/Team.h"
#include "match/TeamScoreExtensions.h"
#include "platform/net/client/NetClient.h"

namespace sk {

// Watches the match from LateFrame and hands one standing line to the sink when a further whole
// interval has passed since the match began. ScoreLine builds that line; ScoreboardRows is static
// and builds the closing table from the room's players alone, without the ticker's own fields.
// Both ask ModeOf for the mode afresh and turn kills into steps through LadderStep, so line and
// table agree on a player's step.
SKIRMISH_REGISTER(ScoreTicker, Behaviour) {}

namespace {
// The ladder step a player's kills have reached: one step per kill, the winning kill with the
// last weapon taking him no further.
int LadderStep(int kills) {
  GameManager* gm = GameManager::instance();
  GG* gg = gm ? gm->entity()->GetComponent<GG>() : nullptr;
  const int steps = gg ? static_cast<int>(gg->GungameWeaponOrder.size()) : 0;
  // With 10 weapons, 0 kills give step 1, 9 kills give 10 and 10 kills still give 10. With no
  // weapon order to read, steps is 0 and the result is not capped.
  return steps > 0 && kills + 1 > steps ? steps : kills + 1;
}

std::string ModeOf() {
  GameManager* gm = GameManager::instance();
  return gm ? gm->CurrentGameType.GameTypeLoadName : std::string();
}
}  // namespace

void ScoreTicker::LateFrame() {
  GameManager* gm = GameManager::instance();
  if (!gm) return;
  const bool active = gm->MatchActive;
  const double now = runtime().timeAsDouble();
  // Only the change from inactive to active restarts the clock and the count, so a second match
  // begins again at its own first minute.
  if (active && !m_wasActive) {
    m_startedAt = now;
    m_minutesSaid = 0;
  }
  m_wasActive = active;
  // A zero or negative interval turns the lines off and keeps the division below from dividing by
  // zero. m_wasActive is already updated here, so the next start is still noticed.
  if (!active || interval <= 0) return;
  const int minutes = static_cast<int>((now - m_startedAt) / interval);
  // With an interval of 60, 125 seconds give 2. If a long frame takes the count from 1 to 3, one
  // line is said for 3 and none for 2.
  if (minutes > m_minutesSaid) {
    m_minutesSaid = minutes;
    ++m_lines;
    if (sink) sink(ScoreLine(minutes));
  }
}

std::string ScoreTicker::ScoreLine(int minutes) const {
  NetClient& net = NetClient::Of(runtime());
  std::vector<NetPlayer*> players = net.PlayerList();
  // The stable sort keeps players level on kills in the order PlayerList gave them.
  std::stable_sort(players.begin(), players.end(), [](const NetPlayer* a, const NetPlayer* b) {
    return KillsDeathsExtensions::GetKills(a) > KillsDeathsExtensions::GetKills(b);
  });
  const std::string mode = ModeOf();
  std::string line = "  [score " + std::to_string(minutes) + " min] ";
  if (mode == "TDM")
    line += "red " + std::to_string(TeamScoreExtensions::GetTeamScore(Team::red)) + " : blue " +
            std::to_string(TeamScoreExtensions::GetTeamScore(Team::blue)) + " | ";
  bool first = true;
  for (NetPlayer* p : players) {
    const int kills = KillsDeathsExtensions::GetKills(p);
    line += (first ? "" : ", ") + p->NickName() + " " +
            (mode == "GG" ? "step " + std::to_string(LadderStep(kills)) : std::to_string(kills));
    first = false;
  }
  return line;
}

std::vector<std::string> ScoreTicker::ScoreboardRows(Runtime& runtime) {
  std::vector<std::string> out;
  NetClient& net = NetClient::Of(runtime);
  if (!net.InRoom()) return out;
  const std::string mode = ModeOf();
  const bool sides = mode == "TDM", ladder = mode == "GG";
  char row[200];
  // The mode's column is six characters wide here and in the rows below, so the headings line up.
  // A name over 20 characters is not cut but pushes its row's columns right.
  std::snprintf(row, sizeof row, "  %-20s%s %6s %6s %6s", "Player", sides ? "  Side" : ladder ? "  Step" : "", "Score",
                "Kills", "Deaths");
  out.emplace_back(row);
  std::vector<NetPlayer*> players = net.PlayerList();
  if (sides)  // red, then blue, then the rest, as the team scoreboard lists them
    std::stable_sort(players.begin(), players.end(), [](const NetPlayer* a, const NetPlayer* b) {
      auto rank = [](Team t) { return t == Team::red ? 0 : t == Team::blue ? 1 : 2; };
      return rank(a->GetTeam()) < rank(b->GetTeam());
    });
  for (NetPlayer* p : players) {
    std::string column;
    if (sides) {
      char c[16];
      std::snprintf(c, sizeof c, "  %-4s", TeamName(p->GetTeam()));
      column = c;
    } else if (ladder) {
      char c[16];
      std::snprintf(c, sizeof c, "  %4d", LadderStep(KillsDeathsExtensions::GetKills(p)));
      column = c;
    }
    std::snprintf(row, sizeof row, "  %-20s%s %6d %6d %6d", p->NickName().c_str(), column.c_str(), p->GetScore(),
                  KillsDeathsExtensions::GetKills(p), KillsDeathsExtensions::GetDeaths(p));
    out.emplace_back(row);
  }
  if (sides) {
    std::snprintf(row, sizeof row, "  Sides: red %d, blue %d", TeamScoreExtensions::GetTeamScore(Team::red),
                  TeamScoreExtensions::GetTeamScore(Team::blue));
    out.emplace_back(row);
  }
  return out;
}

}  // namespace sk
