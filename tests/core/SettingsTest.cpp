// Stored settings: typed round trip through the file, immediate saves, and broken files set aside
// with an error instead of being silently replaced.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/TempDir.h"
#include "platform/core/Json.h"
#include "platform/core/Paths.h"
#include "platform/core/Settings.h"

namespace sk {
namespace {

namespace fs = std::filesystem;

class SettingsTest : public ::testing::Test {
 protected:
  SettingsTest() { m_log.SetEchoLevel(std::nullopt); }
  fs::path File() const { return m_dir / "settings/prefs.json"; }
  std::vector<fs::path> BrokenCopies() const {
    std::vector<fs::path> out;
    if (!fs::exists(File().parent_path())) return out;
    for (const auto& e : fs::directory_iterator(File().parent_path()))
      if (e.path().filename().string().rfind("prefs.json.broken-", 0) == 0) out.push_back(e.path());
    return out;
  }
  void WriteFile(const std::string& text) { ASSERT_TRUE(Paths::WriteTextFile(File(), text)); }

  test::TempDir m_dir;
  Logger m_log{"settings-test"};
};

TEST_F(SettingsTest, RoundTripThroughTheFile) {
  {
    Settings s(File(), &m_log);
    EXPECT_TRUE(s.Load()) << "a missing file is an empty set";
    EXPECT_FALSE(s.HasKey("Sensitivity"));
    s.SetFloat("Sensitivity", 0.1f);
    s.SetInt("Kills", 20);
    s.SetString("NickName", "Grizzly \"G\" Adams");
    s.SetInt("Deleted", 1);
    s.DeleteKey("Deleted");
    // No Save() call: every Set has already written the file.
  }
  Settings s(File(), &m_log);
  ASSERT_TRUE(s.Load()) << m_log.Dump();
  EXPECT_EQ(s.GetFloat("Sensitivity"), 0.1f);
  EXPECT_EQ(s.GetInt("Kills"), 20);
  EXPECT_EQ(s.GetString("NickName"), "Grizzly \"G\" Adams");
  EXPECT_FALSE(s.HasKey("Deleted"));
  EXPECT_TRUE(s.HasKey("Kills"));
  EXPECT_EQ(m_log.Count(LogLevel::Error), 0) << m_log.Dump();

  // The file is readable JSON in the documented shape.
  std::string text, error;
  ASSERT_TRUE(Paths::ReadTextFile(File(), text));
  Json j;
  ASSERT_TRUE(ParseJson(text, j, error)) << error;
  EXPECT_EQ(j["Kills"], Json({{"type", "int"}, {"value", 20}}));
  EXPECT_EQ(j["Sensitivity"]["type"], "float");
  EXPECT_NE(text.find("0.1"), std::string::npos);
  EXPECT_EQ(text.find("0.100000"), std::string::npos) << "floats written as set: " << text;

  s.DeleteAll();
  Settings empty(File(), &m_log);
  EXPECT_TRUE(empty.Load());
  EXPECT_FALSE(empty.HasKey("Kills"));
}

TEST_F(SettingsTest, AnotherTypeReadsAsTheDefault) {
  Settings s(File(), &m_log);
  s.SetInt("Count", 3);
  s.SetFloat("Volume", 0.75f);
  s.SetString("Name", "x");
  EXPECT_EQ(s.GetFloat("Count", -1), -1.0f);
  EXPECT_EQ(s.GetString("Count", "def"), "def");
  EXPECT_EQ(s.GetInt("Volume", 7), 7);
  EXPECT_EQ(s.GetInt("Name", 9), 9);
  EXPECT_EQ(s.GetFloat("Missing", 2.5f), 2.5f);
  EXPECT_EQ(s.GetInt("Missing"), 0);
  s.SetFloat("Count", 1.5f);  // a key can change type
  EXPECT_EQ(s.GetFloat("Count"), 1.5f);
  EXPECT_EQ(s.GetInt("Count", -1), -1);
}

TEST_F(SettingsTest, BrokenFileIsSetAsideAndReported) {
  struct Case {
    const char* what;
    std::string text;
    const char* why;
  };
  const Case cases[] = {
      {"cut in half", R"({"Kills": {"type": "int", "val)", "not valid JSON"},
      {"not an object", "[1, 2]", "expected an object"},
      {"wrong entry shape", R"({"Kills": 5})", "key \"Kills\""},
      {"type and value disagree", R"({"Kills": {"type": "int", "value": "many"}})", "key \"Kills\""},
      {"unknown type", R"({"Kills": {"type": "double", "value": 1}})", "key \"Kills\""},
      {"float past the float range", R"({"Kills": {"type": "float", "value": 1e300}})",
       "key \"Kills\": a value of type \"float\" cannot be 1e+300"},
      // Describing the bad value must not walk into it: 200,000 levels would overflow the stack.
      {"deeply nested value",
       R"({"Kills": {"type": "float", "value": )" + std::string(200000, '[') + std::string(200000, ']') + "}}",
       "key \"Kills\": a value of type \"float\" cannot be a list"},
      // Valid, but far past what a few keys take: not read whole into memory.
      {"over 1 MiB", R"({"Kills": {"type": "int", "value": 1}})" + std::string(1024 * 1024, ' '), "over 1 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& p : BrokenCopies()) fs::remove(p);
    m_log.Clear();
    WriteFile(c.text);

    Settings s(File(), &m_log);
    EXPECT_FALSE(s.Load());
    EXPECT_FALSE(s.HasKey("Kills")) << "starts empty";
    ASSERT_EQ(m_log.Count(LogLevel::Error), 1) << m_log.Dump();
    const std::string& message = m_log.entries().back().message;
    EXPECT_NE(message.find(File().string()), std::string::npos) << message;
    EXPECT_NE(message.find(c.why), std::string::npos) << message;

    const auto broken = BrokenCopies();
    ASSERT_EQ(broken.size(), 1u);
    std::string kept;
    ASSERT_TRUE(Paths::ReadTextFile(broken[0], kept));
    EXPECT_EQ(kept, c.text) << "the broken copy is kept as it was";
    EXPECT_NE(message.find(broken[0].string()), std::string::npos) << "the error names the copy: " << message;
    EXPECT_FALSE(fs::exists(File()));

    // New settings can be saved; the broken copy stays.
    s.SetInt("Kills", 1);
    EXPECT_TRUE(fs::exists(File()));
    EXPECT_EQ(BrokenCopies().size(), 1u);
  }
}

// A save killed between writing its temporary file and the rename leaves that file behind: the
// next start removes it (the settings themselves are whole); a live writer's stays.
TEST_F(SettingsTest, TemporariesOfAnInterruptedSaveGoAtTheNextStart) {
  WriteFile(R"({"Kills": {"type": "int", "value": 3}})");
  const pid_t gone = fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const fs::path left = File().string() + ".tmp-" + std::to_string(gone) + "-0";
  const fs::path live = File().string() + ".tmp-" + std::to_string(getppid()) + "-4";
  const fs::path other = File().parent_path() / "other.json.tmp-1-0";
  for (const fs::path& p : {left, live, other}) ASSERT_TRUE(Paths::WriteTextFile(p, "{\"Kil"));

  Settings s(File(), &m_log);
  EXPECT_TRUE(s.Load()) << m_log.Dump();
  EXPECT_EQ(s.GetInt("Kills"), 3);
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(live)) << "its writer is still running";
  EXPECT_TRUE(fs::exists(other)) << "another file's";
  EXPECT_TRUE(m_log.Contains(LogLevel::Warning, "removed 1 temporary file of an interrupted save"));
}

TEST_F(SettingsTest, SaveFailureIsReported) {
  // The settings file's folder is a regular file: nothing can be written there.
  ASSERT_TRUE(Paths::WriteTextFile(m_dir / "blocker", "x"));
  Settings s(m_dir / "blocker/prefs.json", &m_log);
  EXPECT_TRUE(s.Load());
  s.SetInt("Kills", 1);
  EXPECT_EQ(s.GetInt("Kills"), 1) << "kept in memory";
  EXPECT_FALSE(s.Save());
  EXPECT_TRUE(m_log.Contains(LogLevel::Error, "blocker/prefs.json")) << m_log.Dump();
}

}  // namespace
}  // namespace sk
