// A bot's think step: one BotMind::Think (perception at its own rates, the choice of state,
// aim, path following) for each of twelve soldiers standing about the Depot map, as the
// demo's bots think once a frame. The frames between are stepped outside the timing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <unistd.h>

#include "bots/BotMind.h"
#include "platform/engine/Entity.h"
#include "platform/engine/Runtime.h"
#include "platform/engine/Transform.h"
#include "platform/nav/Navigation.h"
#include "platform/physics/PhysicsWorld.h"

namespace sk {
namespace {

void BM_BotThinkStep(benchmark::State& state) {
  RuntimeOptions o;
  o.name = "think";
  const auto dir = std::filesystem::temp_directory_path() / ("skirmish-bot-bench-" + std::to_string(getpid()));
  o.settingsDir = dir / "settings";
  o.dataDir = dir / "data";
  o.frameTime = 1.0f / 30.0f;
  Runtime rt(o);
  Runtime::Scope scope(rt);
  Navigation::Of(rt).seedTags = {"DeathMatchSpawn", "RedTeamSpawn", "BlueTeamSpawn"};
  if (!rt.LoadScene("Depot")) {
    state.SkipWithError("Depot did not load");
    return;
  }
  TemplateRef soldier = rt.FindTemplate("RedTeamSoldier");
  std::vector<Entity*> soldiers;
  std::vector<BotMind> minds(12);
  for (int i = 0; i < 12; ++i) {
    // Two rings facing the middle: most see several others, some through the container.
    const float a = 6.2831853f * static_cast<float>(i) / 12.0f;
    const float r = i % 2 ? 12.0f : 24.0f;
    const Vector3 at(std::sin(a) * r, 0.1f, 4 + std::cos(a) * r);
    Entity* e = rt.Instantiate(soldier, at, Quaternion::LookRotation((Vector3(0, 0.1f, 4) - at).normalized()));
    e->SetName("Bot" + std::to_string(i));
    soldiers.push_back(e);
    minds[static_cast<std::size_t>(i)].skill = BotSkill::ForLevel(1 + i % 5);
  }
  using Clock = std::chrono::steady_clock;
  int64_t thinks = 0;
  for (auto _ : state) {
    rt.Step();
    rt.Service<PhysicsWorld>().SyncTransforms();
    const auto start = Clock::now();
    for (int i = 0; i < 12; ++i) {
      BotIntent intent;
      minds[static_cast<std::size_t>(i)].Think(rt, soldiers[static_cast<std::size_t>(i)], false, intent);
      benchmark::DoNotOptimize(intent);
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count() / 12);
    thinks += 12;
  }
  int fighting = 0;
  for (const BotMind& m : minds) fighting += m.state() == BotState::Fight;
  state.counters["fighting"] = fighting;
}
BENCHMARK(BM_BotThinkStep)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
}  // namespace sk
