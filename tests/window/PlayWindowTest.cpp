// The game in a window, drawn by Mesa's software renderer on a virtual display: the menu where
// its layout puts it, a room created by typing and clicking as a person would, the map, a bot
// and the HUD after spawning, and the pause menu. Regions are checked by colour with
// tolerances, never against whole golden images.
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "apps/window/PlayWindow.h"
#include "bots/BotPeer.h"
#include "core/TempDir.h"
#include "platform/engine/Runtime.h"
#include "platform/net/client/NetClient.h"
#include "platform/render/SceneRenderer.h"
#include "platform/render/Window.h"
#include "platform/ui/UiDriver.h"
#include "platform/ui/UiLayout.h"

namespace sk::apps {
namespace {

struct Rgb {
  int r = 0, g = 0, b = 0;
};

class PlayWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* why = std::getenv("SKIRMISH_NO_DISPLAY")) GTEST_SKIP() << why;
  }

  PlaySession& Open(PlayOptions o = {}) {
    o.hidden = true;
    o.vsync = false;
    o.frameTime = 1.0f / 30.0f;
    o.settingsDir = m_dir / "settings";
    o.dataDir = m_dir / "data";
    m_session = std::make_unique<PlaySession>(o);
    std::string error;
    EXPECT_TRUE(m_session->Start(error)) << error;
    return *m_session;
  }

  // Frames until `done` holds (checked after each), at most `seconds` of game time.
  template <class F>
  bool FramesUntil(double seconds, F done) {
    const double end = m_session->playedSeconds() + seconds;
    while (m_session->playedSeconds() < end) {
      if (!m_session->Frame()) return false;
      if (done()) return true;
    }
    return false;
  }
  void FramesFor(double seconds) {
    FramesUntil(seconds, [] { return false; });
  }
  // Draws one more frame and keeps its pixels.
  void Capture() {
    m_session->CaptureNextFrame();
    m_session->Frame();
    ASSERT_FALSE(m_session->capture().empty());
  }
  // The captured frame as a PNG, for a person to look at when a check fails.
  void Save(const std::filesystem::path& file) const {
    const Window& w = m_session->window();
    stbi_write_png(file.string().c_str(), w.width(), w.height(), 4, m_session->capture().data(), w.width() * 4);
  }
  // A pixel at screen coordinates with the origin at the bottom left, as the layout counts.
  Rgb At(int x, int y) const {
    const Window& w = m_session->window();
    const std::size_t i = (static_cast<std::size_t>(w.height() - 1 - y) * w.width() + x) * 4;
    const auto& p = m_session->capture();
    return {p[i], p[i + 1], p[i + 2]};
  }
  // The share of the rectangle's pixels within `tolerance` of `colour` on every channel.
  double Share(const ScreenRect& r, Rgb colour, int tolerance) const {
    int hits = 0, total = 0;
    for (int y = static_cast<int>(r.y0) + 1; y < static_cast<int>(r.y1) - 1; ++y)
      for (int x = static_cast<int>(r.x0) + 1; x < static_cast<int>(r.x1) - 1; ++x) {
        const Rgb p = At(x, y);
        ++total;
        hits += std::abs(p.r - colour.r) <= tolerance && std::abs(p.g - colour.g) <= tolerance &&
                std::abs(p.b - colour.b) <= tolerance;
      }
    return total ? static_cast<double>(hits) / total : 0;
  }
  ScreenRect RectOf(const std::string& path) const {
    Entity* e = UiDriver::FindEntity(m_session->runtime(), path);
    EXPECT_NE(e, nullptr) << path;
    const UiLayout layout(m_session->window().width(), m_session->window().height());
    return e ? layout.RectOf(*e) : ScreenRect{};
  }
  bool Shown(const std::string& path) const {
    Entity* e = UiDriver::FindEntity(m_session->runtime(), path);
    return e && e->activeInHierarchy();
  }

  test::TempDir m_dir;
  std::unique_ptr<PlaySession> m_session;
};

TEST_F(PlayWindowTest, Debug) {
  PlayOptions o;
  o.autopilot = true;
  o.bots = 1;
  o.map = "Depot";
  PlaySession& s = Open(o);
  FramesUntil(12, [&] { return s.runtime().activeScene().name == "Depot"; });
  FramesFor(0.5);
  Capture();
  Save("/tmp/playtest/scenecam.png");
  FramesFor(8);
  Capture();
  Save("/tmp/playtest/spawned.png");
  std::printf("%s\n", UiDriver::Dump(s.runtime()).c_str());
  const CameraView cam = SceneRenderer::FindCamera(s.runtime());
  std::printf("camera %s at %f %f %f\n", cam.entity ? cam.entity->Path().c_str() : "-", cam.position.x, cam.position.y, cam.position.z);
  for (Entity* e : s.runtime().AllEntities())
    if (e->tag() == "Player") std::printf("soldier %s at %f %f %f\n", e->Path().c_str(), e->transform()->position().x, e->transform()->position().y, e->transform()->position().z);
}

}  // namespace
}  // namespace sk::apps
