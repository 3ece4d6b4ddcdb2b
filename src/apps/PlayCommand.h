// The options of `skirmish play`, and the hook through which the window client runs them. The
// window lives in its own library (sk_window, the only one linking SDL and OpenGL); the binary
// hands its run function to Main, so the headless libraries and their tests never link it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace sk::apps {

struct PlayOptions {
  int bots = 5;                   // embedded room service: headless players that join the room
  std::string server;             // HOST:PORT of a room service; empty: the embedded one
  std::string name;               // nick name typed into the menu ("" keeps the stored one)
  int width = 1280, height = 720;
  bool fullScreen = false;
  bool vsync = true;
  bool hidden = false;            // draw without showing the window (tests, benchmarks)
  float volume = 1;
  std::filesystem::path screenshot;  // save the frame drawn at `after` seconds as a PNG, then exit
  double after = 0;
  std::filesystem::path script;   // scripted input (a JSON list of steps)
  double seconds = 0;             // exit after this much play; 0 = until the window closes
  float frameTime = 0;            // > 0: every frame advances the game this much (reproducible runs)
  uint64_t seed = 1;
  // A bot plays for the person (demos and benchmarks): it creates a room with this mode and map.
  bool autopilot = false;
  std::string mode = "DM";
  std::string map;
  std::filesystem::path settingsDir, dataDir;  // empty: the player's own folders
};

using PlayFunction = int (*)(const PlayOptions& options);

}  // namespace sk::apps
