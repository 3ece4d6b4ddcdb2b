// `skirmish demo` as CI runs it: three bots, two short matches as fast as the machine allows,
// through the command line as a user types it; the terminal shows the rotation.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "apps/Cli.h"

namespace {

int RunCli(std::vector<std::string> args, std::string& out) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  testing::internal::CaptureStdout();
  const int code = sk::apps::Main(static_cast<int>(argv.size()), argv.data());
  out = testing::internal::GetCapturedStdout();
  return code;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(DemoTest, TwoShortMatchesPlayThroughTheRotationAndExitCleanly) {
  std::string out;
  const int code = RunCli({"skirmish", "demo", "--bots", "3", "--time-limit", "0.2", "--matches", "2", "--speed", "max"},
                          out);
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(Count(out, "Deathmatch (DM) on Depot"), 2u) << out;  // the rotation starts at its first map
  EXPECT_EQ(Count(out, "== Match 1 of 2: "), 1u) << out;
  EXPECT_EQ(Count(out, "== Match 2 of 2: "), 1u) << out;
  EXPECT_EQ(Count(out, "== Match over: Time limit Reached! =="), 2u) << out;
  EXPECT_NE(out.find("== The room moves on to Depot =="), std::string::npos) << out;
  EXPECT_NE(out.find("== The room moves on to Harbor =="), std::string::npos) << out;
  EXPECT_NE(out.find("Ben joined the game!"), std::string::npos) << out;
  EXPECT_NE(out.find("Cleo joined the game!"), std::string::npos) << out;
  // Not a terminal: the clock once a minute of it, so once in each 12-second match.
  EXPECT_EQ(Count(out, "  [0:"), 2u) << out;
  EXPECT_EQ(out.find('\r'), std::string::npos) << "no in-place updates into a file";
  // The scoreboard at each end lists every bot.
  EXPECT_EQ(Count(out, "  Cleo      "), 2u) << out;
  EXPECT_NE(out.find("demo: 2 matches played"), std::string::npos) << out;
}

TEST(DemoTest, BadFlagsAreRefused) {
  std::string out;
  EXPECT_EQ(RunCli({"skirmish", "demo", "--speed", "fast"}, out), sk::apps::kExitUsage);
  EXPECT_EQ(RunCli({"skirmish", "demo", "--mode", "CTF"}, out), sk::apps::kExitUsage);
  EXPECT_EQ(RunCli({"skirmish", "demo", "--bots", "0"}, out), sk::apps::kExitUsage);
}

}  // namespace
