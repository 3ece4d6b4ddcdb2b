// Folder conventions (XDG variables and their fallbacks) and the whole-file read and atomic write.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "core/TempDir.h"
#include "platform/core/Paths.h"

namespace sk {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    // The value is copied before the change below, which may invalidate the pointer from getenv. A
    // null value means the variable is unset for the scope.
    if (const char* old = std::getenv(name)) m_old = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (m_old) setenv(m_name, m_old->c_str(), 1);
    else unsetenv(m_name);
  }

 private:
  // Not copied, so the name must outlive the object; the tests pass string literals.
  const char* m_name;
  // Empty means the variable was not set, which the destructor must keep apart from set to an
  // empty string.
  std::optional<std::string> m_old;
};

TEST(Paths, FoldersFollowTheEnvironment) {
  {
    // HOME is fixed and both XDG variables are unset, so the fallback paths do not depend on the
    // machine.
    ScopedEnv home("HOME", "/home/tester");
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(Paths::DefaultSettingsDir(), fs::path("/home/tester/.config/skirmish"));
    EXPECT_EQ(Paths::DefaultDataDir(), fs::path("/home/tester/.local/share/skirmish"));
  }
  {
    ScopedEnv config("XDG_CONFIG_HOME", "/tmp/cfg");
    ScopedEnv data("XDG_DATA_HOME", "/tmp/data");
    EXPECT_EQ(Paths::DefaultSettingsDir(), fs::path("/tmp/cfg/skirmish"));
    EXPECT_EQ(Paths::DefaultDataDir(), fs::path("/tmp/data/skirmish"));
  }
  {
    ScopedEnv home("HOME", "/home/tester");
    ScopedEnv config("XDG_CONFIG_HOME", "relative/dir");
    EXPECT_EQ(Paths::DefaultSettingsDir(), fs::path("/home/tester/.config/skirmish")) << "relative XDG is ignored";
  }
  {
    // With both variables unset the built-in source folder is used, and the CMakeLists.txt shows
    // that it is a real source tree.
    ScopedEnv source("SKIRMISH_SOURCE_DIR", nullptr);
    ScopedEnv content("SKIRMISH_CONTENT_DIR", nullptr);
    EXPECT_TRUE(fs::exists(Paths::SourceDir() / "CMakeLists.txt")) << Paths::SourceDir();
    EXPECT_EQ(Paths::ContentDir(), Paths::SourceDir() / "content");
  }
  {
    ScopedEnv source("SKIRMISH_SOURCE_DIR", "/opt/skirmish");
    ScopedEnv content("SKIRMISH_CONTENT_DIR", nullptr);
    EXPECT_EQ(Paths::SourceDir(), fs::path("/opt/skirmish"));
    EXPECT_EQ(Paths::ContentDir(), fs::path("/opt/skirmish/content"));
  }
  {
    // This variable names the content folder itself, so no "content" is appended as it is to the
    // source folder.
    ScopedEnv content("SKIRMISH_CONTENT_DIR", "/srv/content");
    EXPECT_EQ(Paths::ContentDir(), fs::path("/srv/content"));
  }
}

TEST(Paths, WriteThenReadAndErrors) {
  test::TempDir dir;
  // Neither a nor b exists yet, so the first write has to create them.
  const fs::path file = dir / "a/b/notes.txt";
  std::string error;
  ASSERT_TRUE(Paths::WriteTextFile(file, "first\n", &error)) << error;
  // The length is explicit because a plain literal would end at the zero byte: 6 + 1 + 4 = 11.
  ASSERT_TRUE(Paths::WriteTextFile(file, std::string("second\0line", 11), &error)) << error;
  std::string text;
  ASSERT_TRUE(Paths::ReadTextFile(file, text, &error)) << error;
  EXPECT_EQ(text, std::string("second\0line", 11)) << "replaced whole, binary-safe";
  size_t files = 0;
  // Both writes went to the same name, so a second entry could only be a leftover.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(file.parent_path())) ++files;
  EXPECT_EQ(files, 1u) << "no temporary file left behind";

  // Preset to show that a failed read leaves the caller's text alone.
  text = "kept";
  EXPECT_FALSE(Paths::ReadTextFile(dir / "missing.txt", text, &error));
  EXPECT_NE(error.find("missing.txt"), std::string::npos) << error;
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
  EXPECT_EQ(text, "kept");
  EXPECT_FALSE(Paths::ReadTextFile(dir.path(), text, &error)) << "a folder is not a text file";
  EXPECT_FALSE(Paths::ReadTextFile(dir / "missing.txt", text)) << "the error text is optional";

  // A parent that is a file cannot become a folder.
  EXPECT_FALSE(Paths::WriteTextFile(file / "child.txt", "x", &error));
  // The error names the path asked for, not just the parent that blocks it.
  EXPECT_NE(error.find("child.txt"), std::string::npos) << error;
}

}  // namespace
}  // namespace sk
