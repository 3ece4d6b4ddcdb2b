// The demo with fighting bots: six bots, one deathmatch as fast as the machine allows. The feed
// names killers, weapons and victims; the score line comes each interval; the end scoreboard
// is not all zero and its kills are exactly the feed's kills of another player.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

#include "apps/DemoCommand.h"

namespace sk {
namespace {

TEST(DemoFight, SixBotsFightADeathmatchAndTheBoardAgreesWithTheFeed) {
  DemoOptions o;
  o.bots = 6;
  o.timeLimit = 1;
  o.matches = 1;
  o.speed = 0;
  o.endGameTime = 1;
  o.reportClock = false;
  o.scoreInterval = 20;
  std::vector<std::string> lines;
  const DemoStats stats = apps::RunDemo(o, [&](const std::string& l) { lines.push_back(l); });
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  ASSERT_TRUE(stats.finished) << all;

  // "  Ava [M4] Ben": a kill with the weapon's name.
  const std::regex kill(R"(^  (\S+) \[([^\]]+)\] (\S+)$)");
  std::map<std::string, int> feedKills;
  int kills = 0, scoreLines = 0;
  bool board = false;
  int boardKills = 0, boardDeaths = 0, rows = 0;
  for (const std::string& l : lines) {
    std::smatch m;
    if (!board && std::regex_match(l, m, kill)) {
      EXPECT_FALSE(m[2].str().empty());
      if (m[1] != m[3]) {
        ++feedKills[m[1]];
        ++kills;
      }
    }
    if (l.rfind("  [score ", 0) == 0) ++scoreLines;
    if (l.rfind("== Match over", 0) == 0) board = true;
    else if (board && l.rfind("== ", 0) == 0) board = false;
    else if (board && l.rfind("  [chat] ", 0) == 0)
      continue;  // the "gg" after a match
    else if (board && l.find("Player") == std::string::npos) {
      std::istringstream row(l);
      std::string name;
      int score = 0, k = 0, d = 0;
      ASSERT_TRUE(row >> name >> score >> k >> d) << l;
      EXPECT_EQ(k, feedKills[name]) << name << "\n" << all;
      boardKills += k;
      boardDeaths += d;
      ++rows;
    }
  }
  EXPECT_EQ(rows, 6) << all;
  EXPECT_GT(kills, 0) << "nobody was killed\n" << all;
  EXPECT_EQ(boardKills, kills) << all;
  EXPECT_GE(boardDeaths, boardKills) << all;  // a death by one's own hand credits no kill
  EXPECT_GE(scoreLines, 2) << all;
}

TEST(DemoFight, TheDemoPlaysTheSameWhateverItsThreads) {
  // The peers step on as many threads as asked, each up to a frame ahead of the slowest: the
  // feed, the scores, the board and the frames played are the same every time.
  DemoOptions o;
  o.bots = 4;
  o.timeLimit = 0.5f;
  o.matches = 1;
  o.speed = 0;
  o.endGameTime = 1;
  o.reportClock = false;
  o.scoreInterval = 10;
  std::string first;
  int64_t firstFrames = 0;
  for (int threads : {1, 4, 3}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    o.threads = threads;
    std::string all;
    const DemoStats stats = apps::RunDemo(o, [&](const std::string& l) { all += l + "\n"; });
    ASSERT_TRUE(stats.finished) << all;
    if (first.empty()) {
      first = all;
      firstFrames = stats.frames;
      EXPECT_NE(all.find("["), std::string::npos) << "no kill and no score line to compare\n" << all;
      continue;
    }
    EXPECT_EQ(all, first);
    EXPECT_EQ(stats.frames, firstFrames);
  }
}

}  // namespace
}  // namespace sk
