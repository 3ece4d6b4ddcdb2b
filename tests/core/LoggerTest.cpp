// The log's capture (what tests assert on), its cap, the echo to stderr and the extra listener.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/core/Logger.h"

namespace sk {
namespace {

// Drives a Logger through its public calls and reads the result back from the stored entries, the
// captured stderr and a listener. The storage tests turn the echo off first, so the SKIRMISH_LOG
// of whoever runs them has no effect on the output. The last test changes that variable for the
// whole process, so it saves the old value, constructs a new Logger after each change and puts the
// value back at the end.
TEST(Logger, CapturesLinesWithTheirLevels) {
  Logger log("peer1");
  log.SetEchoLevel(std::nullopt);
  log.Log("joined room Depot");
  log.Warning("ping 300 ms");
  log.Error("content/scenes/Depot.json: bad field");
  log.Write(LogLevel::Warning, "second warning");

  ASSERT_EQ(log.entries().size(), 4u);
  EXPECT_EQ(log.entries()[1].level, LogLevel::Warning);
  EXPECT_EQ(log.entries()[2].message, "content/scenes/Depot.json: bad field");
  EXPECT_EQ(log.Count(LogLevel::Warning), 2);
  EXPECT_EQ(log.Count(LogLevel::Error), 1);
  EXPECT_TRUE(log.Contains("Depot"));
  EXPECT_TRUE(log.Contains(LogLevel::Error, "bad field"));
  EXPECT_FALSE(log.Contains(LogLevel::Log, "bad field")) << "level filter";
  EXPECT_FALSE(log.Contains("Harbour"));
  // Lines at the plain Log level carry no prefix, the others a lower-case level name, and the
  // logger's own name is left out here.
  EXPECT_EQ(log.Dump(), "joined room Depot\nwarning: ping 300 ms\nerror: content/scenes/Depot.json: bad field\n"
                        "warning: second warning\n");

  log.Log("after a look at entries()");
  EXPECT_EQ(log.entries().size(), 5u) << "entries() follows later writes";
  log.Clear();
  EXPECT_TRUE(log.entries().empty());
  EXPECT_EQ(log.Count(LogLevel::Warning), 0);
}

TEST(Logger, KeepsOnlyTheLastLines) {
  Logger log;
  log.SetEchoLevel(std::nullopt);
  const size_t total = Logger::kCapacity + 5;
  for (size_t i = 0; i < total; ++i) log.Log("line " + std::to_string(i));
  ASSERT_EQ(log.entries().size(), Logger::kCapacity);
  EXPECT_EQ(log.entries().front().message, "line 5");
  EXPECT_EQ(log.entries().back().message, "line " + std::to_string(total - 1));
}

TEST(Logger, EchoesAtOrAboveTheLevelAndFeedsTheSink) {
  Logger log("server");
  std::vector<LogEntry> seen;
  log.SetSink([&](const LogEntry& e) { seen.push_back(e); });
  log.SetEchoLevel(LogLevel::Warning);
  testing::internal::CaptureStderr();
  log.Log("quiet");
  log.Warning("loud");
  log.Error("louder");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[server] warning: loud\n[server] error: louder\n");
  ASSERT_EQ(seen.size(), 3u) << "the sink sees every line, whatever the echo level";
  EXPECT_EQ(seen[0].message, "quiet");

  log.SetSink({});
  log.Log("no listener");  // must not call an empty function
  EXPECT_EQ(seen.size(), 3u);
}

TEST(Logger, EchoLevelDefaultsFromTheEnvironment) {
  const char* saved = std::getenv("SKIRMISH_LOG");
  // Copied at once, since the setenv and unsetenv calls below may invalidate the pointer; after
  // that, saved only tells unset from empty.
  const std::string savedValue = saved ? saved : "";
  unsetenv("SKIRMISH_LOG");
  EXPECT_EQ(Logger("a").echoLevel(), std::nullopt);
  setenv("SKIRMISH_LOG", "error", 1);
  EXPECT_EQ(Logger("b").echoLevel(), LogLevel::Error);
  setenv("SKIRMISH_LOG", "Warning", 1);
  EXPECT_EQ(Logger("c").echoLevel(), LogLevel::Warning);
  setenv("SKIRMISH_LOG", "loud", 1);
  // The report goes to stderr during construction, so capturing starts first.
  testing::internal::CaptureStderr();
  EXPECT_EQ(Logger("d").echoLevel(), std::nullopt);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("SKIRMISH_LOG=loud"), std::string::npos)
      << "a bad value is reported, not ignored";
  if (saved) setenv("SKIRMISH_LOG", savedValue.c_str(), 1);
  else unsetenv("SKIRMISH_LOG");
}

}  // namespace
}  // namespace sk
