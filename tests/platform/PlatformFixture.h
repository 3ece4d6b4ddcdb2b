// A headless Runtime with its own settings, data and content folders, for the platform tests.
// Content files can be written before the first scene load.
#pragma once

#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/TempDir.h"
#include "platform/engine/Runtime.h"

namespace sk::test {

class PlatformTest : public ::testing::Test {
 protected:
  // Writes content/<relative> (e.g. "scenes/Menu.json") before the Runtime reads it.
  void WriteContent(const std::string& relative, const std::string& text) {
    const auto path = m_dir.path() / "content" / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }

  Runtime& rt() {
    if (!m_runtime) {
      std::filesystem::create_directories(m_dir.path() / "content");
      RuntimeOptions o;
      o.name = "test";
      o.settingsDir = m_dir.path() / "settings";
      o.dataDir = m_dir.path() / "data";
      o.contentDir = m_dir.path() / "content";
      m_runtime = std::make_unique<Runtime>(o);
    }
    return *m_runtime;
  }

  void Steps(int frames) {
    for (int i = 0; i < frames; ++i) rt().Step();
  }

  TempDir m_dir;
  std::unique_ptr<Runtime> m_runtime;
};

}  // namespace sk::test
