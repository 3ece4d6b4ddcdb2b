// The game in a window, drawn by Mesa's software renderer on a virtual display: the menu where
// its layout puts it, a room created by typing and clicking as a person would, the map, a bot
// and the HUD after spawning, and the pause menu. Regions are checked by colour with
// tolerances, never against whole golden images.
#include <SDL.h>
#include <gtest/gtest.h>

#include "player/MouseLook.h"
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
#include "platform/net/transport/EnetServerTransport.h"
#include "server/RoomServer.h"
#include "platform/render/SceneRenderer.h"
#include "platform/render/Window.h"
#include "platform/graphics/Renderer.h"
#include "player/PlayerStats.h"
#include "ui/InGameUI.h"
#include "platform/input/InputSystem.h"
#include "platform/net/client/NetView.h"
#include "platform/ui/Dropdown.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiDriver.h"
#include "platform/ui/UiLayout.h"
#include "platform/ui/UiSystem.h"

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
  // With SKIRMISH_SCREENSHOT_DIR set, the shots of every step are kept there.
  void Save(const std::filesystem::path& file) const {
    const Window& w = m_session->window();
    std::filesystem::path out = file;
    if (const char* dir = std::getenv("SKIRMISH_SCREENSHOT_DIR"))
      out = std::filesystem::path(dir) /
            (std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" + file.filename().string());
    stbi_write_png(out.string().c_str(), w.width(), w.height(), 4, m_session->capture().data(), w.width() * 4);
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

// Screen points of the menu's controls on a 1280 x 720 window, as its layout content puts them
// (the tests check the layout agrees before using them).
constexpr Vector2 kNameField{190, 592};
constexpr Vector2 kCreateButton{125, 144};
constexpr Vector2 kSettingsButton{125, 298};
constexpr const char* kPanel = "Canvas/MainMenu/MainMenuPanel";

TEST_F(PlayWindowTest, TheMenuIsDrawnWhereItsLayoutPutsItsButtons) {
  PlayOptions o;
  o.bots = 0;
  Open(o);
  ASSERT_TRUE(FramesUntil(5, [&] { return Shown(kPanel); })) << UiDriver::Dump(m_session->runtime());
  FramesFor(0.2);
  Capture();
  Save(m_dir / "menu.png");
  const ScreenRect create = RectOf(std::string(kPanel) + "/CreatePanel/CreateButton");
  const ScreenRect join = RectOf(std::string(kPanel) + "/ServerBrowser/JoinRandomButton");
  EXPECT_FLOAT_EQ(create.x0, 40);
  EXPECT_FLOAT_EQ(create.y1, 720 - 554);
  EXPECT_FLOAT_EQ(join.x0, 1280 - 40 - 560 + 190);
  // The buttons are white with their dark labels inside; the menu's light backdrop around them.
  for (const ScreenRect& r : {create, join}) {
    EXPECT_GT(Share(r, {255, 255, 255}, 12), 0.75) << "button at " << r.x0 << "," << r.y0;
    EXPECT_LT(Share(r, {255, 255, 255}, 12), 0.99) << "its label is drawn on it";
    EXPECT_GT(Share({r.x0, r.y0 - 14, r.x1, r.y0 - 2}, {219, 224, 232}, 12), 0.9) << "backdrop below it";
  }
  // A finger on the Settings button opens the game-type settings (touches land through the layout).
  ASSERT_TRUE(RectOf(std::string(kPanel) + "/CreatePanel/GameTypeSettingsButton").Contains(kSettingsButton));
  EXPECT_FALSE(Shown(std::string(kPanel) + "/CreatePanel/GameTypeSettingsPanel"));
  for (Uint32 type : {SDL_FINGERDOWN, SDL_FINGERUP}) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = 7;
    e.tfinger.x = kSettingsButton.x / 1280.0f;
    e.tfinger.y = 1 - kSettingsButton.y / 720.0f;
    SDL_PushEvent(&e);
    m_session->Frame();
  }
  FramesFor(0.1);
  EXPECT_TRUE(Shown(std::string(kPanel) + "/CreatePanel/GameTypeSettingsPanel"));
}

TEST_F(PlayWindowTest, ARealServerOnUdpIsPlayedOnWithoutAnEmbeddedOne) {
  std::string error;
  auto transport = net::EnetServerTransport::Create("127.0.0.1", 0, 8, error);
  ASSERT_TRUE(transport) << error;
  const uint16_t port = transport->port();
  server::RoomServer server(std::move(transport));
  PlayOptions o;
  o.server = "127.0.0.1:" + std::to_string(port);
  o.bots = 3;  // bots come with the embedded service only
  PlaySession& s = Open(o);
  EXPECT_TRUE(s.bots().empty());
  NetClient& net = NetClient::Of(s.runtime());
  ASSERT_TRUE(FramesUntil(5, [&] {
    server.Service(0);
    return Shown(kPanel) && net.InLobby();
  })) << s.runtime().log().Dump();
  EXPECT_EQ(UiDriver::FindEntity(s.runtime(), std::string(kPanel) + "/ConnectionStatus")->GetComponent<Text>()->text,
            "Connected");

  PlayOptions bad;
  bad.server = "localhost";
  PlaySession refused(bad);
  EXPECT_FALSE(refused.Start(error));
  EXPECT_NE(error.find("HOST:PORT"), std::string::npos) << error;
}

TEST_F(PlayWindowTest, TheMenusResolutionResizesTheWindowAndTheLayoutFollows) {
  PlayOptions o;
  o.bots = 0;
  Open(o);
  ASSERT_TRUE(FramesUntil(5, [&] { return Shown(kPanel); }));
  // The virtual display offers one mode, 1920 x 1080; the drop-down lists it beside the window's size.
  auto* dropdown = UiDriver::FindEntity(m_session->runtime(), std::string(kPanel) + "/Settings/ResolutionDropDown")
                       ->GetComponent<Dropdown>();
  int big = -1;
  for (std::size_t i = 0; i < dropdown->options.size(); ++i)
    if (dropdown->options[i].find("1920") != std::string::npos) big = static_cast<int>(i);
  ASSERT_GE(big, 0) << "the display's modes are offered";
  ASSERT_TRUE(UiDriver::Choose(m_session->runtime(), std::string(kPanel) + "/Settings/ResolutionDropDown", big));
  FramesFor(0.2);
  EXPECT_EQ(m_session->window().width(), 1920);
  EXPECT_EQ(m_session->window().height(), 1080);
  Capture();
  const ScreenRect create = RectOf(std::string(kPanel) + "/CreatePanel/CreateButton");
  EXPECT_FLOAT_EQ(create.x0, 60);
  EXPECT_FLOAT_EQ(create.x1, 60 + 170 * 1.5f);
  EXPECT_GT(Share(create, {255, 255, 255}, 12), 0.75) << "drawn at its new place";
}

TEST_F(PlayWindowTest, AScriptedPersonTypesANameAndCreatesARoomByClicking) {
  // Clicks at screen points, as a person's mouse would; the menu shows within a second. The name
  // field holds a generated name: the person erases it first.
  std::ofstream(m_dir / "create.json") << R"([
    {"time": 1.0, "mouseMove": [190, 592]}, {"time": 1.05, "keyDown": "Mouse0"}, {"time": 1.1, "keyUp": "Mouse0"},
    {"time": 1.2, "type": "\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\bAnn"}, {"time": 1.3, "keyDown": "Return"}, {"time": 1.35, "keyUp": "Return"},
    {"time": 1.5, "screenshot": ")" + (m_dir / "named.png").string() + R"("},
    {"time": 1.6, "mouseMove": [125, 144]}, {"time": 1.65, "keyDown": "Mouse0"}, {"time": 1.7, "keyUp": "Mouse0"}
  ])";
  PlayOptions o;
  o.bots = 0;
  o.script = m_dir / "create.json";
  PlaySession& s = Open(o);
  ASSERT_TRUE(FramesUntil(1, [&] { return Shown(kPanel); }));
  ASSERT_TRUE(RectOf(std::string(kPanel) + "/PlayerNameInputfield").Contains(kNameField));
  ASSERT_TRUE(RectOf(std::string(kPanel) + "/CreatePanel/CreateButton").Contains(kCreateButton));
  ASSERT_TRUE(FramesUntil(3, [&] { return s.runtime().activeScene().name == "Depot"; })) << s.runtime().log().Dump();
  EXPECT_TRUE(std::filesystem::exists(m_dir / "named.png"));
  NetClient& net = NetClient::Of(s.runtime());
  ASSERT_TRUE(FramesUntil(1, [&] { return net.InRoom(); })) << s.runtime().log().Dump();
  EXPECT_EQ(net.LocalPlayer()->NickName(), "Ann");
  // The menu's first mode is team deathmatch: its team menu is drawn over the map, and a click
  // on its Red button spawns the person on the red side.
  ASSERT_TRUE(FramesUntil(3, [&] { return Shown("InGameUI/TDMSpawnMenu"); })) << UiDriver::Dump(s.runtime());
  FramesFor(2);  // the level fades in
  Capture();
  Save(m_dir / "room.png");
  const ScreenRect spawn = RectOf("InGameUI/TDMSpawnMenu/RedButton");
  // A dark button (0.2 grey at 0.8 over the menu's 0.6 black veil over the map).
  EXPECT_GT(Share({spawn.x0 + 4, spawn.y0 + 4, spawn.x0 + 40, spawn.y1 - 4}, {43, 43, 43}, 14), 0.8);
  auto& input = s.runtime().Service<InputSystem>();
  input.MoveMouseTo(spawn.center());
  input.PressKey(KeyCode::Mouse0);
  m_session->Frame();
  input.ReleaseKey(KeyCode::Mouse0);
  ASSERT_TRUE(FramesUntil(2, [&] { return !Shown("InGameUI/TDMSpawnMenu"); })) << s.runtime().log().Dump();
  EXPECT_TRUE(Shown("InGameUI/PlayerHUDPanel"));

  // W held for a second walks the soldier forward, as the keyboard's key would.
  Entity* me = nullptr;
  ASSERT_TRUE(FramesUntil(1, [&] {
    for (Entity* e : s.runtime().AllEntities())
      if (e->tag() == "Player" && e->GetComponent<NetView>() && e->GetComponent<NetView>()->IsMine()) me = e;
    return me != nullptr;
  }));
  FramesFor(0.5);  // landed
  const Vector3 from = me->transform()->position();
  input.PressKey(KeyCode::W);
  FramesFor(1);
  input.ReleaseKey(KeyCode::W);
  FramesFor(0.1);
  Capture();
  Save(m_dir / "walked.png");
  const Vector3 walked = me->transform()->position() - from;
  EXPECT_GT(std::sqrt(walked.x * walked.x + walked.z * walked.z), 1.5f) << "walked " << walked.x << ", " << walked.z;
}

// A person on the autopilot (a bot's hands, the window's eyes) and one bot in a deathmatch on Depot.
class SpawnedTest : public PlayWindowTest {
 protected:
  void Spawn() {
    PlayOptions o;
    o.autopilot = true;
    o.bots = 1;
    o.map = "Depot";
    Open(o);
    ASSERT_TRUE(FramesUntil(12, [&] { return Soldier(true) && Soldier(false); })) << UiDriver::Dump(m_session->runtime());
    FramesFor(0.2);
  }
  // The local soldier (mine) or the bot's copy on the person's peer.
  Entity* Soldier(bool mine) const {
    for (Entity* e : m_session->runtime().AllEntities())
      if (e->tag() == "Player" && e->activeInHierarchy())
        if (auto* nv = e->GetComponent<NetView>(); nv && nv->IsMine() == mine) return e;
    return nullptr;
  }
  // Stands the person 10 m before the north wall looking at it, and the bot 4 m ahead of him.
  void Pose(bool botInFront) {
    Soldier(true)->transform()->SetPositionAndRotation({0, 0.1f, 50}, Quaternion::identity());
    const Vector3 bot = botInFront ? Vector3(0, 0.1f, 54) : Vector3(-40, 0.1f, -40);
    Soldier(false)->transform()->SetPositionAndRotation(bot, Quaternion::Euler(0, 180, 0));
    for (auto& b : m_session->bots()) {
      for (Entity* e : b->runtime().AllEntities())
        if (e->tag() == "Player" && e->GetComponent<NetView>() && e->GetComponent<NetView>()->IsMine())
          e->transform()->SetPositionAndRotation(bot, Quaternion::Euler(0, 180, 0));
      // For the picture the bot stands where it is put: it notices nobody (a bot that sees the
      // person fights, and strafes out of the view) and stays on its spot.
      if (BotBrain* brain = b->brain()) {
        brain->mind().perception.viewDistance = 0;
        brain->mind().perception.hearingDistance = 0;
        brain->mind().vehicleChance = 0;
        brain->mind().Order(bot);
      }
    }
    // The bot's copy follows its owner's pose stream, one interpolation delay behind; the person's
    // own autopilot may have turned meanwhile, so he is stood again.
    FramesFor(0.3);
    Entity* me = Soldier(true);
    me->transform()->SetPositionAndRotation({0, 0.1f, 50}, Quaternion::identity());
    // The look keeps its own aim: it starts again from this pose, level.
    Transform* holder = me->transform()->Find("PlayerWeaponHolder");
    holder->SetLocalRotation(Quaternion::identity());
    me->GetComponent<MouseLook>()->Init(me->transform(), holder);
    // The bot walks on meanwhile; its copy is shown where the test wants it for this picture.
    Soldier(false)->transform()->SetPositionAndRotation(bot, Quaternion::Euler(0, 180, 0));
  }
};

TEST_F(SpawnedTest, TheFloorAWallABotAndTheHudAreDrawn) {
  Spawn();
  Pose(false);
  auto& health = *UiDriver::FindEntity(m_session->runtime(), "InGameUI/PlayerHUDPanel/PlayerHealthText")->GetComponent<Text>();
  if (health.text.empty()) health.text = "100";  // what the soldier's stats show until they write it
  Capture();
  Save(m_dir / "spawned.png");
  // Lit concrete below the horizon (the floor, lit from above), shaded concrete at the view's
  // centre (the wall, turned from the light), sky at the top.
  EXPECT_GT(Share({500, 60, 780, 200}, {176, 173, 166}, 20), 0.9) << "floor";
  EXPECT_GT(Share({500, 380, 620, 460}, {108, 112, 111}, 20), 0.9) << "wall";
  EXPECT_GT(Share({100, 680, 400, 715}, {140, 168, 204}, 20), 0.9) << "sky";
  // The crosshair at the centre; the health text in white at the lower left.
  EXPECT_GT(Share({638, 358, 642, 362}, {255, 255, 255}, 10), 0.9) << "crosshair";
  const ScreenRect hp = RectOf("InGameUI/PlayerHUDPanel/PlayerHealthText");
  EXPECT_GT(Share(hp, {255, 255, 255}, 40), 0.02) << "health text";
  // At the lowest quality the world is drawn at half the size and stretched over the window.
  m_session->runtime().Service<UiSystem>().SetQualityLevel(0);
  Capture();
  EXPECT_GT(Share({500, 60, 780, 200}, {176, 173, 166}, 20), 0.9) << "floor at the lowest quality";
  EXPECT_GT(Share({500, 380, 620, 460}, {108, 112, 111}, 20), 0.9) << "wall at the lowest quality";
  m_session->runtime().Service<UiSystem>().SetQualityLevel(3);

  // The bot steps in front: its body fills the centre in its team's colour (none: yellow).
  Pose(true);
  Capture();
  Save(m_dir / "bot.png");
  // Its hit zones, drawn in the team's colour, around the centre of the view.
  int yellow = 0;
  auto countYellow = [&] {
    int n = 0;
    for (int y = 200; y < 520; y += 2)
      for (int x = 560; x < 720; x += 2) {
        const Rgb p = At(x, y);
        n += p.r > 120 && p.g > 100 && p.b < 90 && p.r > p.b + 60;
      }
    return n;
  };
  yellow = countYellow();
  EXPECT_GT(yellow, 500) << "the bot at the centre";

  // A name label above a soldier is drawn where the camera sees that point: above his head.
  Entity* label = Soldier(false)->FindChild("NameLabel");
  ASSERT_NE(label, nullptr);
  label->GetComponent<Text>()->text = "Bot1";
  Capture();
  Save(m_dir / "label.png");
  Vector2 head;
  ASSERT_TRUE(SceneRenderer::Project(SceneRenderer::FindCamera(m_session->runtime()), 1280, 720,
                                     label->transform()->position(), head));
  EXPECT_GT(head.y, 400);
  EXPECT_GT(Share({head.x - 40, head.y, head.x + 40, head.y + 40}, {255, 255, 255}, 30), 0.03) << "the name";

  // Renderers decide: with its body's meshes switched off, the bot's hit zones are not drawn either.
  Entity* body = Soldier(false)->FindChild("ThirdPersonBody");
  ASSERT_NE(body, nullptr);
  int meshes = 0;
  for (std::size_t i = 0; i < body->ChildCount(); ++i)
    if (auto* r = body->ChildAt(i)->GetComponent<Renderer>()) r->SetEnabled(false), ++meshes;
  ASSERT_GT(meshes, 0) << "the body has its meshes";
  Capture();
  EXPECT_LT(countYellow(), 20) << "a hidden body";

  // Being hit reddens the screen's edges through the hit screen's picture; the view stays clear.
  {
    Runtime::Scope scope(m_session->runtime());
    InGameUI* ui = InGameUI::instance();
    ASSERT_NE(ui, nullptr);
    ui->DoHitscreen(1);
  }
  Capture();
  Save(m_dir / "hit.png");
  EXPECT_GT(Share({0, 0, 60, 60}, {200, 0, 0}, 60), 0.8) << "a red corner";
  EXPECT_GT(Share({500, 380, 620, 460}, {108, 112, 111}, 20), 0.9) << "the wall still seen at the centre";
}

TEST_F(SpawnedTest, AShotAtTheBotInFrontHurtsIt) {
  Spawn();
  FramesFor(1);  // the loadout is in hand
  Pose(true);
  PlayerStats* botStats = nullptr;
  for (auto& b : m_session->bots())
    for (Entity* e : b->runtime().AllEntities())
      if (auto* s = e->GetComponent<PlayerStats>(); s && e->GetComponent<NetView>()->IsMine()) botStats = s;
  ASSERT_NE(botStats, nullptr);
  const int before = botStats->PlayerHealth;
  auto& input = m_session->runtime().Service<InputSystem>();
  for (int shot = 0; shot < 5 && botStats->PlayerHealth == before; ++shot) {
    Pose(true);
    input.PressKey(KeyCode::Mouse0);
    m_session->Frame();
    Capture();
    Save(m_dir / ("shot" + std::to_string(shot) + ".png"));
    input.ReleaseKey(KeyCode::Mouse0);
    FramesFor(0.3);
  }
  EXPECT_LT(botStats->PlayerHealth, before) << m_session->runtime().log().Dump();
}

TEST_F(SpawnedTest, ThePauseButtonOpensThePauseMenuAndItsResumeButtonClosesIt) {
  Spawn();
  auto& input = m_session->runtime().Service<InputSystem>();
  auto click = [&](Vector2 at) {
    input.MoveMouseTo(at);
    input.PressKey(KeyCode::Mouse0);
    m_session->Frame();
    input.ReleaseKey(KeyCode::Mouse0);
    m_session->Frame();
  };
  // On foot the on-screen pause button pauses (Escape only closes the menu).
  click(RectOf("InGameUI/MobileControls/Pause").center());
  ASSERT_TRUE(FramesUntil(1, [&] { return Shown("InGameUI/PauseMenuPanel"); })) << m_session->runtime().log().Dump();
  Capture();
  Save(m_dir / "paused.png");
  const ScreenRect resume = RectOf("InGameUI/PauseMenuPanel/ResumeButton");
  const ScreenRect inside{resume.x0 + 4, resume.y0 + 4, resume.x0 + 40, resume.y1 - 4};
  EXPECT_GT(Share(inside, {39, 39, 39}, 16), 0.8) << "the Resume button over the menu's veil";
  click(resume.center());
  ASSERT_TRUE(FramesUntil(1, [&] { return !Shown("InGameUI/PauseMenuPanel"); }));
  Capture();
  EXPECT_LT(Share(inside, {39, 39, 39}, 16), 0.2) << "the menu is gone from the screen";
}

}  // namespace
}  // namespace sk::apps
