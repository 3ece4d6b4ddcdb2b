// The engine tests' fixture: Runtimes with their own settings and data folders under a temp
// folder, reading the small content folder next to the tests (tests/engine/content), and a
// journal that test components write their hook calls into.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/TempDir.h"
#include "platform/core/Paths.h"
#include "platform/engine/Runtime.h"

namespace sk::test {

// What the test components saw, in order ("Root.Created", "Root.Activated", ...).
inline std::vector<std::string>& Journal() {
  static std::vector<std::string> journal;
  return journal;
}

inline std::filesystem::path EngineContentDir() {
  return std::filesystem::path(SKIRMISH_SOURCE_DIR) / "tests/engine/content";
}

class EngineTest : public ::testing::Test {
 protected:
  EngineTest() { Journal().clear(); }
  ~EngineTest() override { Journal().clear(); }

  RuntimeOptions Options(const std::string& name = "peer") const {
    RuntimeOptions o;
    o.name = name;
    o.settingsDir = m_dir.path() / name / "settings";
    o.dataDir = m_dir.path() / name / "data";
    o.contentDir = EngineContentDir();
    return o;
  }
  std::unique_ptr<Runtime> MakeRuntime(const std::string& name = "peer") {
    auto rt = std::make_unique<Runtime>(Options(name));
    rt->log().SetEchoLevel(std::nullopt);
    return rt;
  }
  // The journal entries that start with `prefix`, in order.
  static std::vector<std::string> Entries(const std::string& prefix = "") {
    std::vector<std::string> out;
    for (auto& e : Journal())
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
  }
  static std::vector<std::string> TakeJournal() {
    std::vector<std::string> out = std::move(Journal());
    Journal().clear();
    return out;
  }

  TempDir m_dir;
};

}  // namespace sk::test
