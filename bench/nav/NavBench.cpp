// Navigation: building a map's mesh from its colliders (what the first peer on a map pays;
// the others take it from the cache) and one path query across the map.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

#include "platform/engine/Runtime.h"
#include "platform/nav/NavGeometry.h"
#include "platform/nav/NavMesh.h"
#include "platform/nav/Navigation.h"

namespace sk {
namespace {

const std::vector<std::string> kSpawnTags = {"DeathMatchSpawn", "RedTeamSpawn", "BlueTeamSpawn"};

std::unique_ptr<Runtime> LoadMap(const std::string& map) {
  RuntimeOptions o;
  o.name = "bench";
  const auto dir = std::filesystem::temp_directory_path() / ("skirmish-nav-bench-" + std::to_string(getpid()));
  o.settingsDir = dir / "settings";
  o.dataDir = dir / "data";
  auto rt = std::make_unique<Runtime>(o);
  Runtime::Scope scope(*rt);
  Navigation::Of(*rt).seedTags = kSpawnTags;
  if (!rt->LoadScene(map)) return nullptr;
  return rt;
}

// Arguments: threads (0: one per core the process may run on) and a tile's side in cells.
void BM_NavMeshBuild(benchmark::State& state, const char* map) {
  auto rt = LoadMap(map);
  if (!rt) {
    state.SkipWithError("the map did not load");
    return;
  }
  NavAgentSettings agent;
  if (state.range(1) > 0) agent.tileCells = static_cast<int>(state.range(1));
  const int threads = static_cast<int>(state.range(0));
  // Gathering the colliders is part of what a map load costs.
  int polygons = 0, tiles = 0;
  std::size_t cover = 0;
  for (auto _ : state) {
    const NavGeometry g = NavGeometry::FromColliders(*rt, -1, kSpawnTags);
    std::string error;
    auto mesh = NavMesh::Build(g, agent, error, threads);
    if (!mesh) {
      state.SkipWithError(error.c_str());
      break;
    }
    polygons = mesh->polygonCount();
    tiles = mesh->tileCount();
    cover = mesh->coverPoints().size();
    benchmark::DoNotOptimize(mesh);
  }
  state.counters["polygons"] = polygons;
  state.counters["tiles"] = tiles;
  state.counters["cover"] = static_cast<double>(cover);
  state.counters["threads"] = threads > 0 ? threads : NavMesh::CoresAllowed();
  state.SetLabel(map);
}
// The default tile on one thread and on every core the process may use.
BENCHMARK_CAPTURE(BM_NavMeshBuild, Depot, "Depot")->Args({1, 0})->Args({0, 0})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NavMeshBuild, Harbor, "Harbor")->Args({1, 0})->Args({0, 0})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NavMeshBuild, Outpost, "Outpost")->Args({1, 0})->Args({0, 0})->Unit(benchmark::kMillisecond);
// Choosing the tile: smaller tiles spread over more threads, larger ones rasterize less border.
BENCHMARK_CAPTURE(BM_NavMeshBuild, TileSize, "Outpost")
    ->ArgsProduct({{1, 4, 15}, {48, 64, 96, 128}})
    ->Unit(benchmark::kMillisecond);

void BM_NavPathAcrossMap(benchmark::State& state) {
  auto rt = LoadMap("Depot");
  Navigation& nav = Navigation::Of(*rt);
  std::vector<Vector3> corners;
  for (auto _ : state) {
    benchmark::DoNotOptimize(nav.FindPath({-50, 0, -50}, {50, 0, 50}, corners));
  }
}
BENCHMARK(BM_NavPathAcrossMap)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sk
