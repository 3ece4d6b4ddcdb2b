// InterfaceKit: one headless Runtime on the game's content with the pieces the in-match
// interface and the input manager talk to — a manager entity (GameManager, EventManager,
// PlayerInputManager) and the in-game interface made from its template — but no room service.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/TempDir.h"
#include "match/EventManager.h"
#include "match/GameManager.h"
#include "platform/engine/Runtime.h"
#include "platform/input/InputSystem.h"
#include "player/PlayerInputManager.h"
#include "ui/InGameUI.h"

namespace sk::test {

class InterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RuntimeOptions o;
    o.name = "ui";
    o.settingsDir = m_dir / "settings";
    o.dataDir = m_dir / "data";
    m_runtime = std::make_unique<Runtime>(o);
    // The test body acts as the Runtime's own code does: with the Runtime current.
    m_scope = std::make_unique<Runtime::Scope>(rt());
    Entity* manager = rt().CreateEntity("GameManager");
    rt().DontDestroyOnLoad(manager);
    gm = manager->AddComponent<GameManager>();
    manager->AddComponent<EventManager>();
    input = manager->AddComponent<PlayerInputManager>();
    in = &rt().Service<InputSystem>();
    if (WithInterface()) {
      TemplateRef t = rt().FindTemplate("InGameUI");
      ASSERT_TRUE(t) << rt().log().Dump();
      rt().Instantiate(t, Vector3(), Quaternion::identity());
      ui = InGameUI::instance();
      ASSERT_NE(ui, nullptr);
    }
    Step();  // first frames: the on-screen controls register themselves
  }

  virtual bool WithInterface() const { return true; }

  Runtime& rt() { return *m_runtime; }
  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) rt().Step();
  }
  // Whether an entity of the interface (path below the template's root) is shown.
  bool Shown(const std::string& path) {
    Entity* e = rt().Find("InGameUI/" + path);
    return e && e->activeInHierarchy();
  }
  Entity* Control(const std::string& path) {
    Entity* root = rt().Find("InGameUI");
    return root ? root->FindChild(path) : nullptr;
  }

  void TearDown() override { m_scope.reset(); }

  TempDir m_dir;
  std::unique_ptr<Runtime> m_runtime;
  std::unique_ptr<Runtime::Scope> m_scope;
  GameManager* gm = nullptr;
  PlayerInputManager* input = nullptr;
  InputSystem* in = nullptr;
  InGameUI* ui = nullptr;
};

}  // namespace sk::test
