// MatchReporter: one peer's screen told as lines of text.
#include "bots/MatchReporter.h"

#include "bots/ScoreTicker.h"

#include <algorithm>
#include <cstdio>

#include "match/GameManager.h"
#include "match/KillsDeathsExtensions.h"
#include "platform/core/Utf8.h"
#include "platform/net/client/NetClient.h"
#include "platform/ui/Text.h"
#include "ui/InGameUI.h"

namespace sk {

SKIRMISH_REGISTER(MatchReporter, Behaviour) {}

void MatchReporter::Created() {
  // The totals of matches and maps outlive a scene change; what was seen on the old map does not,
  // so the next map's first lines, clock and end panel count as new.
  m_sceneSubscription = runtime().sceneLoaded.Subscribe([this](const SceneInfo& scene) {
    m_seenFeed.clear();
    m_seenChat.clear();
    m_wasActive = false;
    m_endShown = false;
    m_lastClock.clear();
    // Leaves before the flag below is cleared: an ended match followed by the main menu still
    // counts the next map loaded.
    if (scene.name == "MainMenu") return;
    if (m_endedOnThisMap) {
      ++m_mapsAfterEnd;
      Say("== The room moves on to " + scene.name + " ==");
    }
    // One ended match counts one map: a further load without another end adds nothing.
    m_endedOnThisMap = false;
  });
}

// The handler holds `this`, so it must not outlive the component.
void MatchReporter::Destroyed() { runtime().sceneLoaded.Unsubscribe(m_sceneSubscription); }

void MatchReporter::Say(const std::string& line) const {
  // Names, chat, kill feed and end reasons come from other players: a control character in one
  // must not forge a line or drive the terminal the line is printed on.
  if (sink) sink(Utf8::Printable(line, kMaxLineBytes));
}

void MatchReporter::ReportNewLines(Entity* panel, std::vector<Ref<Entity>>& seen, const char* prefix) {
  if (!panel) return;
  // Drops lines whose entity is gone, so the list stays as short as the panel's living lines.
  std::erase_if(seen, [](const Ref<Entity>& r) { return !r; });
  for (std::size_t i = 0; i < panel->ChildCount(); ++i) {
    Entity* line = panel->ChildAt(i);
    // Compared by entity, not by text: two kills with the same wording give two lines.
    if (std::any_of(seen.begin(), seen.end(), [&](const Ref<Entity>& r) { return r.get() == line; })) continue;
    // Marked before its text is read, so a line that is empty at first sight stays unreported.
    seen.emplace_back(line);
    const Text* text = line->GetComponentInChildren<Text>();
    if (text && !text->text.empty()) Say(prefix + Text::StripTags(text->text));
  }
}

std::vector<std::string> MatchReporter::ScoreboardLines() const {
  // The rows with the mode's own column (sides, ladder steps) come from the ScoreTicker.
  return ScoreTicker::ScoreboardRows(runtime());
}

void MatchReporter::LateFrame() {
  GameManager* gm = GameManager::instance();
  InGameUI* ui = InGameUI::instance();
  if (!gm || !ui) return;
  NetClient& net = NetClient::Of(runtime());

  ReportNewLines(ui->KillfeedPanel.get(), m_seenFeed, "  ");
  ReportNewLines(ui->ChatPanel.get(), m_seenChat, "  [chat] ");

  // Here m_endShown is still the previous frame's value: a match that turns active while the end
  // panel was up is not announced.
  if (gm->MatchActive && !m_wasActive && !m_endShown) {
    ++m_matchesStarted;
    const std::string limit = gm->GameTimeLimit == 0 ? std::string("no time limit")
                                                     : "time limit " + FormatFloat(gm->GameTimeLimit) + " min";
    const std::string of = matchesPlanned > 0 ? " of " + std::to_string(matchesPlanned) : std::string();
    Say("== Match " + std::to_string(m_matchesStarted) + of + ": room \"" + net.RoomName() + "\", " +
        gm->CurrentGameType.GameTypeFullName + " (" + gm->CurrentGameType.GameTypeLoadName + ") on " +
        runtime().activeScene().name + ", " + limit + " ==");
  }
  m_wasActive = gm->MatchActive;

  if (reportClock && gm->MatchActive && ui->IngameTimerText) {
    const std::string& clock = ui->IngameTimerText->text;
    if (clock != m_lastClock && !clock.empty()) {
      // The clock's own sink bypasses Say, so the text is made printable here.
      if (clockSink)
        clockSink(Utf8::Printable("  [" + clock + "]", kMaxLineBytes));
      else
        Say("  [" + clock + "]");
    }
    m_lastClock = clock;
  }

  const bool endShown = ui->EndGamePanel && ui->EndGamePanel->activeInHierarchy();
  // Only the frame in which the panel appears counts: shown for 90 frames, it adds one match and
  // one scoreboard.
  if (endShown && !m_endShown) {
    ++m_matchesEnded;
    m_endedOnThisMap = true;
    Say("== Match over: " + gm->EndGameReason + " ==");
    for (const std::string& line : ScoreboardLines()) Say(line);
  }
  m_endShown = endShown;
}

}  // namespace sk
