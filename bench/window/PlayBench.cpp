// Frames per second of the window client at 1280 x 720 on a 12-player deathmatch on Depot (the
// person on the autopilot and 11 bots, all peers stepped on this thread), and where each frame
// goes: the person's game logic (its peer's Step), the bots and room service (here only because
// they are embedded), the scene, the interface and the presenting (where a software renderer
// rasterizes). BENCH_W / BENCH_H change the window size.
// Run it on a display; tests/window/with_display.sh gives it a virtual one with Mesa's software
// renderer: tests/window/with_display.sh build/bench_window
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

#include "apps/window/PlayWindow.h"
#include "bots/BotPeer.h"
#include "platform/net/client/NetView.h"
#include "platform/render/Window.h"
#include "platform/ui/UiSystem.h"

namespace sk::apps {
namespace {

bool EveryoneSpawned(PlaySession& s) {
  int soldiers = 0;
  for (Entity* e : s.runtime().AllEntities())
    soldiers += e->tag() == "Player" && e->activeInHierarchy() && e->GetComponent<NetView>();
  return soldiers >= 12;
}

void BM_PlayFrameOnDepotWith12Players(benchmark::State& state) {
  if (const char* why = std::getenv("SKIRMISH_NO_DISPLAY")) {
    state.SkipWithError(why);
    return;
  }
  const auto dir = std::filesystem::temp_directory_path() / ("skirmish-play-bench-" + std::to_string(getpid()));
  PlayOptions o;
  o.autopilot = true;
  o.bots = 11;
  o.map = "Depot";
  o.mode = "DM";
  o.hidden = true;
  o.vsync = false;
  o.width = std::getenv("BENCH_W") ? std::atoi(std::getenv("BENCH_W")) : 1280;
  o.height = std::getenv("BENCH_H") ? std::atoi(std::getenv("BENCH_H")) : 720;
  o.frameTime = 1.0f / 60.0f;
  o.settingsDir = dir / "settings";
  o.dataDir = dir / "data";
  PlaySession session(o);
  std::string error;
  if (!session.Start(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (int i = 0; i < 60 * 30 && !EveryoneSpawned(session); ++i) session.Frame();
  if (!EveryoneSpawned(session)) {
    state.SkipWithError("not all 12 players spawned within 30 s of play");
    return;
  }
  // The menu's quality level: from "High" (3) on the world fills the whole window.
  session.runtime().Service<UiSystem>().SetQualityLevel(static_cast<int>(state.range(0)));
  for (int i = 0; i < 30; ++i) session.Frame();  // settle
  session.ResetTimes();
  for (auto _ : state) session.Frame();
  const PlayTimes& t = session.times();
  state.counters["fps"] = t.total > 0 ? static_cast<double>(t.frames) / t.total : 0;
  state.counters["logic_ms"] = t.frames ? 1000 * t.logic / static_cast<double>(t.frames) : 0;
  state.counters["bots_ms"] = t.frames ? 1000 * t.others / static_cast<double>(t.frames) : 0;
  state.counters["scene_ms"] = t.frames ? 1000 * t.scene / static_cast<double>(t.frames) : 0;
  state.counters["ui_ms"] = t.frames ? 1000 * t.ui / static_cast<double>(t.frames) : 0;
  state.counters["present_ms"] = t.frames ? 1000 * t.present / static_cast<double>(t.frames) : 0;
  state.counters["logic_share_%"] = t.total > 0 ? 100 * t.logic / t.total : 0;
  state.counters["bots_share_%"] = t.total > 0 ? 100 * t.others / t.total : 0;
  // What the person's machine would do alone (its peer and the drawing, without the 11 others).
  const double own = t.total - t.others;
  state.counters["fps_without_bots"] = own > 0 ? static_cast<double>(t.frames) / own : 0;
  state.counters["cores"] = std::thread::hardware_concurrency();
  state.SetLabel(session.window().rendererName());
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_PlayFrameOnDepotWith12Players)
    ->ArgName("quality")
    ->Arg(3)
    ->Arg(1)
    ->Iterations(600)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace sk::apps
