// MatchReporter: what a spectator of one peer's screen would tell — the kill feed and game
// messages (joins and leaves among them) and chat lines as they appear, the start of each
// match with room, mode and map, the match clock once a second, the end reason with the
// scoreboard, and the next map of the rotation. It sits on a persistent entity of the peer it
// watches and hands plain lines (colour tags removed) to a sink.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/engine/Behaviour.h"
#include "platform/engine/Runtime.h"

namespace sk {

class MatchReporter : public Behaviour {
  SKIRMISH_COMPONENT(MatchReporter)
 public:
  std::function<void(const std::string&)> sink;
  bool reportClock = true;
  // Where the clock goes, when not to `sink` (a terminal shows it in place).
  std::function<void(const std::string&)> clockSink;
  // Matches the run is to play: the headers count them ("Match 2 of 3"); 0 = no end set.
  int matchesPlanned = 0;

  void Created() override;
  void Destroyed() override;
  void LateFrame() override;

  int matchesStarted() const { return m_matchesStarted; }
  int matchesEnded() const { return m_matchesEnded; }
  // Maps loaded after a match ended: the room moved on through its rotation.
  int mapsAfterEnd() const { return m_mapsAfterEnd; }

  // The scoreboard of the room as text rows (name, score, kills, deaths), for the end report.
  std::vector<std::string> ScoreboardLines() const;

 private:
  static constexpr std::size_t kMaxLineBytes = 1024;
  void Say(const std::string& line) const;
  void ReportNewLines(Entity* panel, std::vector<Ref<Entity>>& seen, const char* prefix);

  Event<const SceneInfo&>::Id m_sceneSubscription = 0;
  std::vector<Ref<Entity>> m_seenFeed, m_seenChat;
  bool m_wasActive = false;
  bool m_endShown = false;
  bool m_endedOnThisMap = false;
  std::string m_lastClock;
  int m_matchesStarted = 0, m_matchesEnded = 0, m_mapsAfterEnd = 0;
};

}  // namespace sk
