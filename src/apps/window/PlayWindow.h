// PlayWindow: `skirmish play` — one person's peer in a window, against an embedded room service
// with headless bots or against a server. Each frame: the window's events feed the input
// layer, the room service and every peer step, then the person's world and interface are
// drawn. The interface's display settings (size, full screen, quality) and pointer lock apply
// to the window (Escape hands a locked pointer back to the desktop until the next click on the
// world); a script can drive the input and take screenshots, so the window can be tested.
//
// Script files are the input layer's timeline steps (ScriptedInput::Load) plus two of the
// window's own: {"time": 4, "screenshot": "menu.png"} and {"time": 9, "quit": true}.
#pragma once

#include <atomic>
#include <barrier>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apps/PlayCommand.h"
#include "platform/engine/Runtime.h"

namespace sk {
class BotPeer;
class SdlAudioBackend;
class SdlInputBackend;
class SceneRenderer;
class UiRenderer;
class Window;
namespace net {
class LoopbackNetwork;
}
namespace server {
class RoomServer;
}
}  // namespace sk

namespace sk::apps {

// Where a frame's time went (seconds, summed over the frames since Start).
struct PlayTimes {
  int64_t frames = 0;
  double logic = 0;   // the person's own peer: its Step (the game logic of this player's machine)
  double others = 0;  // the embedded room service and the bots' Steps past the person's (other machines' work, here)
  double scene = 0;   // the world's GL commands
  double ui = 0;      // the interface's draw lists
  double present = 0; // ImGui's drawing, read-back and the buffer swap
  double total = 0;
};

class PlaySession {
 public:
  explicit PlaySession(PlayOptions options);
  ~PlaySession();
  PlaySession(const PlaySession&) = delete;
  PlaySession& operator=(const PlaySession&) = delete;

  // Opens the window, starts the room service and bots (embedded) and loads the main menu.
  // False with `error` when the window, the script or the menu could not be had.
  bool Start(std::string& error);
  // One frame; false once the session is over (window closed, quit step, screenshot taken,
  // seconds played).
  bool Frame();
  // Start and frames until over; the process exit code.
  int Run();

  Window& window() const { return *m_window; }
  Runtime& runtime() const;  // the person's peer
  std::vector<std::unique_ptr<BotPeer>>& bots() { return m_bots; }
  // The pixels of the last frame (RGBA, top row first) when asked for before it was drawn.
  void CaptureNextFrame() { m_captureNext = true; }
  const std::vector<uint8_t>& capture() const { return m_capture; }
  const PlayTimes& times() const { return m_times; }
  void ResetTimes() { m_times = {}; }
  double playedSeconds() const { return m_played; }

 private:
  struct WindowStep {
    double time = 0;
    std::string screenshot;
    bool quit = false;
    bool done = false;
  };
  bool LoadScript(std::string& error);
  void StartWorkers();
  void StopWorkers();
  void StepBots(std::size_t worker);
  void SyncDisplay();
  void Draw(bool capture, const std::string& screenshot);

  PlayOptions m_options;
  std::filesystem::path m_workDir;
  std::unique_ptr<Window> m_window;
  std::unique_ptr<net::LoopbackNetwork> m_network;
  std::unique_ptr<server::RoomServer> m_server;
  std::unique_ptr<BotPeer> m_person;
  std::vector<std::unique_ptr<BotPeer>> m_bots;
  SdlInputBackend* m_input = nullptr;  // owned by the person's InputSystem
  std::unique_ptr<SdlAudioBackend> m_audio;
  std::unique_ptr<SceneRenderer> m_scene;
  std::unique_ptr<UiRenderer> m_ui;
  std::vector<WindowStep> m_steps;
  uint64_t m_nowUs = 1'000'000;
  double m_played = 0;
  bool m_captureNext = false;
  std::vector<uint8_t> m_capture;
  int m_appliedWidth = 0, m_appliedHeight = 0;
  bool m_appliedFullScreen = false;
  bool m_locked = false;
  bool m_lockReleased = false;  // Escape gave a locked pointer back to the desktop
  bool m_named = false;
  bool m_over = false;
  std::chrono::steady_clock::time_point m_lastFrame;
  PlayTimes m_times;

  // The bots step on a few threads beside the person's peer (each Runtime on one thread at a
  // time); worker w steps the bots whose index is w modulo the worker count.
  std::vector<std::thread> m_workers;
  std::unique_ptr<std::barrier<>> m_frameStart, m_frameDone;
  std::atomic<bool> m_quitWorkers{false};
  float m_botStep = 0;
};

// The play command's run function (handed to apps::Main by the binary).
int RunPlayWindow(const PlayOptions& options);

}  // namespace sk::apps
