// PlayWindow: the play session's set-up, frame loop, display sync, script and screenshots.
#include "apps/window/PlayWindow.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

#include "apps/Cli.h"
#include "bots/BotPeer.h"
#include "platform/audio/window/SdlAudioBackend.h"
#include "platform/core/Paths.h"
#include "platform/engine/ContentLibrary.h"
#include "platform/input/InputSystem.h"
#include "platform/input/window/SdlInputBackend.h"
#include "platform/net/transport/LoopbackNetwork.h"
#include "platform/render/SceneRenderer.h"
#include "platform/render/UiRenderer.h"
#include "platform/render/Window.h"
#include "platform/ui/UiDriver.h"
#include "platform/ui/UiLayout.h"
#include "platform/ui/UiSystem.h"
#include "server/RoomServer.h"

namespace sk::apps {

namespace {
using Clock = std::chrono::steady_clock;
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
}  // namespace

PlaySession::PlaySession(PlayOptions options) : m_options(std::move(options)) {}

// Tears down users before what they use. The workers go first because they step the bots. The
// audio backend was built on the person's runtime, and the interface renderer on the window. The
// loopback network is not reset here: as a member it outlives the peers and the server.
PlaySession::~PlaySession() {
  StopWorkers();
  // Leave politely, so a real server hears of it at once.
  if (m_person) m_person->net().Disconnect();
  m_audio.reset();
  m_bots.clear();
  m_person.reset();
  m_server.reset();
  m_scene.reset();
  m_ui.reset();
  m_window.reset();
  std::error_code ec;
  // Empty when Start failed before choosing the folder. The error code overload keeps a failed
  // delete from throwing out of the destructor.
  if (!m_workDir.empty()) std::filesystem::remove_all(m_workDir, ec);
}

// Valid only once Start has made the person's peer; before that there is nothing to dereference.
Runtime& PlaySession::runtime() const { return m_person->runtime(); }

// Builds the session in dependency order: window, person's peer, renderers and input, audio,
// script, network, then bots and their threads. A false return leaves the parts already made in
// place, and the destructor clears them away.
bool PlaySession::Start(std::string& error) {
  std::string host;
  uint16_t port = 0;
  if (!m_options.server.empty() && !SplitHostPort(m_options.server, host, port)) {
    error = "--server takes HOST:PORT, not \"" + m_options.server + "\"";
    return false;
  }
  WindowOptions wo;
  wo.width = m_options.width;
  wo.height = m_options.height;
  wo.fullScreen = m_options.fullScreen;
  wo.vsync = m_options.vsync;
  wo.hidden = m_options.hidden;
  m_window = std::make_unique<Window>(wo);
  if (!m_window->ok()) {
    error = m_window->error();
    return false;
  }
  // Process id and object address together keep sessions that are alive at the same time in
  // separate folders.
  m_workDir = std::filesystem::temp_directory_path() /
              ("skirmish-play-" + std::to_string(getpid()) + "-" + std::to_string(reinterpret_cast<uintptr_t>(this)));

  BotPeerOptions po;
  po.name = m_options.name.empty() ? "player" : m_options.name;
  po.seed = m_options.seed;
  po.settingsDir = m_options.settingsDir;
  po.dataDir = m_options.dataDir;
  po.withBrain = m_options.autopilot;
  // The embedded service runs on the session's clock; a real server on the wall clock.
  if (m_options.server.empty()) po.clock = [this] { return m_nowUs; };
  m_person = std::make_unique<BotPeer>(po);
  Runtime& rt = m_person->runtime();
  {
    Runtime::Scope scope(rt);
    std::string lookError;
    RenderLook look;
    if (auto file = rt.content().File("render.json", lookError); !file || !look.Load(*file, lookError)) {
      error = "content/render.json: " + lookError;
      return false;
    }
    m_scene = std::make_unique<SceneRenderer>(std::move(look));
    m_ui = std::make_unique<UiRenderer>(*m_window);

    // The raw pointer is taken before the move, because Frame and SyncDisplay go on feeding the
    // backend once the input system owns it.
    auto input = std::make_unique<SdlInputBackend>();
    m_input = input.get();
    auto& inputSystem = rt.Service<InputSystem>();
    inputSystem.AddBackend(std::move(input));
    // Pointers land where the interface's layout puts its elements.
    inputSystem.SetPointerTargetResolver([this](Vector2 p) {
      // Built anew for each lookup, so a resized window is taken into account.
      const UiLayout layout(m_window->width(), m_window->height());
      return layout.HitTest(runtime(), p);
    });
    auto& ui = rt.Service<UiSystem>();
    std::vector<Resolution> modes;
    for (auto& m : m_window->DisplayModes()) modes.push_back({m[0], m[1], m[2]});
    // The window's own size is one of the sizes the game can run at, mode of the display or not.
    bool listed = false;
    // Only width and height are compared. With a 1280x720 window and a list holding just
    // 1920x1080, the window's size is appended.
    for (const Resolution& r : modes) listed = listed || (r.width == m_window->width() && r.height == m_window->height());
    if (!listed) modes.push_back({m_window->width(), m_window->height(), 60});
    ui.SetResolutions(modes);
    ui.SetResolution(m_window->width(), m_window->height(), m_window->fullScreen());
    // The applied values start out equal to what the interface was just told, so the first
    // SyncDisplay sees no request and leaves the window alone.
    m_appliedWidth = m_window->width();
    m_appliedHeight = m_window->height();
    m_appliedFullScreen = m_window->fullScreen();

    m_audio = std::make_unique<SdlAudioBackend>(rt);
    // A missing sound device is no reason to fail Start; it only leaves a warning in the log.
    if (!m_audio->deviceOpen()) rt.log().Warning("play: " + m_audio->error() + "; the game is silent");
    m_audio->SetMasterVolume(m_options.volume);
    // Has to come after the person's peer exists, since the input steps are loaded into its
    // InputSystem.
    if (!LoadScript(error)) return false;

    if (m_options.server.empty()) {
      // The server listens under "play" before the person or a bot is pointed at that name.
      // Server, person and bots all read m_nowUs, so embedded play advances only as Frame moves
      // that clock.
      m_network = std::make_unique<net::LoopbackNetwork>(m_options.seed);
      m_server = std::make_unique<server::RoomServer>(m_network->Listen("play"));
      m_server->SetClock([this] { return m_nowUs; });
      m_person->net().UseLoopback(*m_network, "play");
    } else {
      m_person->net().UseServer(host, port);
    }
  }
  BotPlan personPlan;
  personPlan.role = BotRole::CreateRoom;
  // May be empty although the peer itself is then called "player"; BotBrain types no name when the
  // plan has none.
  personPlan.nickName = m_options.name;
  personPlan.mode = m_options.mode;
  personPlan.map = m_options.map;
  if (!m_person->Start(personPlan)) {
    error = "the main menu could not be loaded: " + rt.lastContentError();
    return false;
  }
  // Bots join the room the person opens (embedded service only).
  for (int i = 0; m_network && i < m_options.bots; ++i) {
    BotPeerOptions o;
    o.name = "Bot" + std::to_string(i + 1);
    // Gives each bot its own seed: session seed 7 yields 7000, 7001, 7002 and so on.
    o.seed = m_options.seed * 1000 + static_cast<uint64_t>(i);
    // Bots keep their files under the session's temporary folder, away from the person's settings,
    // and the destructor deletes them.
    o.settingsDir = m_workDir / o.name / "settings";
    o.dataDir = m_workDir / o.name / "data";
    o.clock = [this] { return m_nowUs; };
    auto bot = std::make_unique<BotPeer>(o);
    BotPlan plan;
    plan.nickName = o.name;
    plan.role = BotRole::JoinRandom;
    // Staggers the bots so they do not act in step: the first waits 0.3 to 1.1 s between actions,
    // the second 0.5 to 1.3 s, the third 0.7 to 1.5 s.
    plan.minThinkTime = 0.3f + 0.2f * static_cast<float>(i);
    plan.maxThinkTime = plan.minThinkTime + 0.8f;
    {
      Runtime::Scope scope(bot->runtime());
      bot->net().UseLoopback(*m_network, "play");
    }
    bot->Start(plan);
    m_bots.push_back(std::move(bot));
  }
  // The bot list must be complete by now: its size sets the number of workers, and they read it
  // without a lock.
  StartWorkers();
  // Taken last, so the time spent loading does not count towards the first frame.
  m_lastFrame = Clock::now();
  return true;
}

void PlaySession::StartWorkers() {
  // At most four workers, never more than there are bots, and about half the hardware threads. Six
  // bots on 8 threads get min(6, 4, 4) = 4 workers. hardware_concurrency may return 0, which the
  // max turns into 1.
  const std::size_t n = std::min<std::size_t>({m_bots.size(), 4, std::max(1u, std::thread::hardware_concurrency() / 2)});
  if (n == 0) return;
  // Each barrier counts the workers plus the thread that calls Frame. Both must exist before the
  // first thread starts, as the threads use them at once.
  m_frameStart = std::make_unique<std::barrier<>>(static_cast<std::ptrdiff_t>(n + 1));
  m_frameDone = std::make_unique<std::barrier<>>(static_cast<std::ptrdiff_t>(n + 1));
  // A new thread stops at m_frameStart until the first Frame, so it reads m_workers.size() only
  // after this loop has finished growing the vector.
  for (std::size_t w = 0; w < n; ++w)
    m_workers.emplace_back([this, w] {
      for (;;) {
        m_frameStart->arrive_and_wait();
        // A quitting worker leaves without arriving at m_frameDone, which is why StopWorkers joins
        // the threads instead of waiting there.
        if (m_quitWorkers.load()) return;
        StepBots(w);
        m_frameDone->arrive_and_wait();
      }
    });
}

// Call between frames, when every worker is parked at m_frameStart. The flag is set before
// arriving at the barrier, so the released workers see it and return.
void PlaySession::StopWorkers() {
  // Without workers the barriers may never have been made, so nothing below may run.
  if (m_workers.empty()) return;
  m_quitWorkers.store(true);
  m_frameStart->arrive_and_wait();
  for (std::thread& t : m_workers) t.join();
  m_workers.clear();
}

// Strides through the list so that no two workers touch the same bot: with 5 bots and 2 workers,
// worker 0 steps 0, 2 and 4, worker 1 steps 1 and 3.
void PlaySession::StepBots(std::size_t worker) {
  for (std::size_t i = worker; i < m_bots.size(); i += m_workers.size()) m_bots[i]->runtime().Step(m_botStep);
}

// Splits the script in two: steps with "screenshot" or "quit" become window steps for Frame, the
// rest go to the input layer. The command line's own screenshot and time limit are then added as
// further window steps.
bool PlaySession::LoadScript(std::string& error) {
  if (!m_options.script.empty()) {
    std::string text, readError;
    if (!Paths::ReadTextFile(m_options.script, text, &readError)) {
      error = "--script: " + readError;
      return false;
    }
    Json steps;
    if (!ParseJson(text, steps, readError, DuplicateKeys::Refuse)) {
      error = m_options.script.string() + ": " + readError;
      return false;
    }
    if (!steps.is_array()) {
      error = m_options.script.string() + ": expected a list of steps";
      return false;
    }
    Json inputSteps = Json::array();
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const Json& s = steps[i];
      // Entries that are not objects are passed on too, leaving the input layer's loader to judge
      // them.
      if (!s.is_object() || (!s.contains("screenshot") && !s.contains("quit"))) {
        inputSteps.push_back(s);
        continue;
      }
      WindowStep w;
      const std::string where = m_options.script.string() + ": step " + std::to_string(i + 1) + ": ";
      if (!s.contains("time") || !s["time"].is_number() || s["time"].get<double>() < 0) {
        error = where + "a screenshot or quit step needs \"time\" (seconds of play)";
        return false;
      }
      w.time = s["time"].get<double>();
      if (s.contains("screenshot")) {
        if (!s["screenshot"].is_string() || s["screenshot"].get<std::string>().empty()) {
          error = where + "\"screenshot\" takes a file name";
          return false;
        }
        w.screenshot = s["screenshot"].get<std::string>();
      }
      // Only a literal true quits. One step may carry both keys, and its picture is then taken in
      // the session's last frame.
      w.quit = s.contains("quit") && s["quit"].is_boolean() && s["quit"].get<bool>();
      m_steps.push_back(std::move(w));
    }
    std::string loadError;
    if (!runtime().Service<InputSystem>().Script().Load(inputSteps, loadError)) {
      error = m_options.script.string() + ": " + loadError;
      return false;
    }
  }
  // These steps also quit, so whichever comes due first ends the session. The list needs no
  // sorting because Frame checks every step.
  if (!m_options.screenshot.empty()) m_steps.push_back({m_options.after, m_options.screenshot.string(), true, false});
  if (m_options.seconds > 0) m_steps.push_back({m_options.seconds, "", true, false});
  return true;
}

// Settles size and mode in both directions, game to window first, then window to game. If the game
// asks for 1920x1080 and the desktop grants 1920x1040, the second check writes 1040 back, so the
// next frame does not repeat the request.
void PlaySession::SyncDisplay() {
  auto& ui = runtime().Service<UiSystem>();
  const Resolution wanted = ui.currentResolution();
  // The game asked for another size or mode (the menu's settings): the window follows.
  if (wanted.width != m_appliedWidth || wanted.height != m_appliedHeight || ui.fullScreen() != m_appliedFullScreen) {
    m_window->SetSize(wanted.width, wanted.height, ui.fullScreen());
    m_appliedWidth = wanted.width;
    m_appliedHeight = wanted.height;
    m_appliedFullScreen = ui.fullScreen();
  }
  // The window is what it is (the person resized it, the desktop gave another size).
  if (m_window->width() != m_appliedWidth || m_window->height() != m_appliedHeight) {
    ui.SetResolution(m_window->width(), m_window->height(), ui.fullScreen());
    m_appliedWidth = m_window->width();
    m_appliedHeight = m_window->height();
  }
  m_input->SetScreen(m_window->width(), m_window->height());
  const bool lockWanted = ui.lockState() == CursorLockMode::Locked;
  if (!lockWanted) m_lockReleased = false;  // the game freed it itself
  // Escape overrides the lock only while the game still asks for it, so a later lock request from
  // the game starts fresh.
  const bool locked = lockWanted && !m_lockReleased;
  // SDL's relative mode is switched only on a change, while the cursor's visibility below is set
  // every frame because the game may alter it on its own.
  if (locked != m_locked) {
    SDL_SetRelativeMouseMode(locked ? SDL_TRUE : SDL_FALSE);
    m_locked = locked;
  }
  m_input->SetPointerLocked(locked);
  SDL_ShowCursor(ui.cursorVisible() && !locked ? SDL_ENABLE : SDL_DISABLE);
}

void PlaySession::Draw(bool capture, const std::string& screenshot) {
  const auto t0 = Clock::now();
  Runtime& rt = runtime();
  m_window->BeginFrame();
  CameraView camera = SceneRenderer::FindCamera(rt);
  // Quality: a lower level sees less far and fills fewer pixels (the levels are the menu's,
  // "Very Low" to "Ultra"; from the fourth on the world is drawn at the window's full size).
  const int quality = rt.Service<UiSystem>().qualityLevel();
  constexpr float kRenderScale[] = {0.5f, 0.6f, 0.75f};
  // At level 0 a 1280x720 window gets a scale of 0.5, that is 640x360. Levels outside the table
  // use full size.
  const float renderScale = quality >= 0 && quality < 3 ? kRenderScale[quality] : 1.0f;
  // Level 0 caps the view at 200, level 5 at 700. A camera with a shorter far plane keeps its own.
  camera.farPlane = std::min(camera.farPlane, 200.0f + 100.0f * static_cast<float>(quality));
  // Without a camera the world and its labels are skipped, but the interface is still drawn.
  if (camera.found) m_scene->Draw(rt, camera, m_window->width(), m_window->height(), renderScale);
  const auto t1 = Clock::now();
  if (camera.found) m_ui->DrawWorldLabels(rt, camera, m_window->width(), m_window->height());
  m_ui->Draw(rt, m_window->width(), m_window->height());
  const auto t2 = Clock::now();
  m_window->FinishDrawing();
  // Pixels are read after drawing is finished and before Present, since the back buffer's content
  // is not dependable after a swap.
  if (capture) m_capture = m_window->ReadPixels();
  if (!screenshot.empty()) {
    if (m_window->SaveScreenshot(screenshot))
      rt.log().Log("play: saved " + screenshot);
    else
      rt.log().Error("play: " + m_window->error());
  }
  m_window->Present();
  const auto t3 = Clock::now();
  m_times.scene += Seconds(t1 - t0);
  m_times.ui += Seconds(t2 - t1);
  m_times.present += Seconds(t3 - t2);
}

// Runs one frame in a fixed order: events, display sync, clock, room service, all peers' steps,
// audio, due window steps, drawing. Once it has returned false, further calls do nothing.
bool PlaySession::Frame() {
  if (m_over) return false;
  const auto start = Clock::now();
  const bool open = m_window->PollEvents([this](const SDL_Event& e) {
    // Escape hands a locked pointer back to the desktop (the game still sees the key), so a
    // person can reach the on-screen buttons or leave the window; a click takes it back.
    if (m_locked && e.type == SDL_KEYDOWN && e.key.keysym.scancode == SDL_SCANCODE_ESCAPE) m_lockReleased = true;
    // Mouse events that SDL makes from touches do not take the pointer back, nor does a click that
    // lands on an interface element.
    if (m_lockReleased && e.type == SDL_MOUSEBUTTONDOWN && e.button.which != SDL_TOUCH_MOUSEID) {
      const UiLayout layout(m_window->width(), m_window->height());
      // SDL counts y from the top, the layout from the bottom: in a 720 high window a click at y
      // 100 becomes 620.
      const Vector2 at{static_cast<float>(e.button.x), static_cast<float>(m_window->height() - e.button.y)};
      if (!layout.HitTest(runtime(), at)) m_lockReleased = false;
    }
    m_input->Handle(e);
  });
  SyncDisplay();
  double dt = m_options.frameTime > 0 ? m_options.frameTime : Seconds(start - m_lastFrame);
  // Bounds a fixed frame time as well as a measured one. After a 2 s stall the game advances by
  // only 0.1 s, so played time can fall behind the wall clock.
  dt = std::clamp(dt, 0.001, 0.1);
  m_lastFrame = start;
  // Moved while the workers are parked, so all peers see the same time throughout the frame.
  m_nowUs += static_cast<uint64_t>(dt * 1e6);
  m_played += dt;

  const auto serviceStart = Clock::now();
  // Served on this thread before anyone steps, so the server never runs alongside the peers'
  // steps.
  if (m_server) m_server->Service(0);
  // A plain float is enough: it is written before the start barrier and read by the workers after
  // it.
  m_botStep = static_cast<float>(dt);
  if (!m_workers.empty()) m_frameStart->arrive_and_wait();
  const auto personStart = Clock::now();
  runtime().Step(static_cast<float>(dt));
  const auto personDone = Clock::now();
  // Waits for the slowest worker. From here until the next frame's start barrier no bot is
  // running.
  if (!m_workers.empty()) m_frameDone->arrive_and_wait();
  // The bots' time is what the person's frame waits for them beyond its own step.
  m_times.logic += Seconds(personDone - personStart);
  // If the person's step takes 4 ms and the bots need 6 ms, about 2 ms are counted here, plus the
  // room service's time.
  m_times.others += Seconds(personStart - serviceStart) + Seconds(Clock::now() - personDone);
  m_audio->Update();
  // --name goes into the menu's name field as if typed there, once the menu shows it.
  if (!m_options.name.empty() && !m_options.autopilot && !m_named) {
    static constexpr const char* kNameField = "Canvas/MainMenu/MainMenuPanel/PlayerNameInputfield";
    Entity* field = UiDriver::FindEntity(runtime(), kNameField);
    // Stays false until the typing succeeds, so it is tried again each frame while the field is
    // not ready.
    if (field && field->activeInHierarchy()) m_named = UiDriver::Type(runtime(), kNameField, m_options.name);
  }

  std::string screenshot;
  bool quit = !open || runtime().quitting();
  for (WindowStep& s : m_steps) {
    // The small tolerance absorbs rounding: ten frames of 0.1 s add up to slightly less than 1.0,
    // yet a step at 1.0 should fire on the tenth.
    if (s.done || m_played + 1e-9 < s.time) continue;
    s.done = true;
    if (!s.screenshot.empty()) screenshot = s.screenshot;
    quit = quit || s.quit;
  }
  // Cleared before drawing, so one request captures one frame.
  const bool capture = m_captureNext;
  m_captureNext = false;
  // The frame that ends the session is still drawn; otherwise a step that takes a picture and
  // quits would save nothing.
  Draw(capture, screenshot);
  m_times.total += Seconds(Clock::now() - start);
  ++m_times.frames;
  m_over = quit;
  return !quit;
}

int PlaySession::Run() {
  std::string error;
  if (!Start(error)) {
    std::fprintf(stderr, "skirmish play: %s\n", error.c_str());
    return 1;
  }
  // Keeps an echo level that was already chosen and falls back to warnings.
  runtime().log().SetEchoLevel(runtime().log().echoLevel().value_or(LogLevel::Warning));
  std::fprintf(stderr, "skirmish play: %s\n", m_window->rendererName().c_str());
  while (Frame()) {
  }
  const int errors = runtime().log().Count(LogLevel::Error);
  // Logged errors affect the exit code only when a screenshot was asked for on the command line. A
  // picture that could not be saved is logged as an error in Draw, and so gives 1.
  return errors > 0 && !m_options.screenshot.empty() ? 1 : kExitOk;
}

int RunPlayWindow(const PlayOptions& options) {
  PlaySession session(options);
  return session.Run();
}

}  // namespace sk::apps
