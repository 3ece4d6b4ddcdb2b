// Navigation meshes on the real maps: paths between far spawn points that a soldier's capsule
// can walk, cover points that hide, tiles that join without seams and the same mesh whatever
// the thread count, one shared mesh per map content even across threads, and the failures
// (nothing walkable, an unreachable goal).
#include <gtest/gtest.h>

#include <recastnavigation/DetourNavMesh.h>

#include <cmath>
#include <thread>

#include "core/TempDir.h"
#include "platform/engine/Entity.h"
#include "platform/engine/Runtime.h"
#include "platform/engine/Transform.h"
#include "platform/nav/NavMeshCache.h"
#include "platform/nav/Navigation.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/PhysicsWorld.h"

namespace sk {
namespace {

class NavigationTest : public ::testing::Test {
 protected:
  std::unique_ptr<Runtime> MakeRuntime(const std::string& name = "nav") {
    RuntimeOptions o;
    o.name = name;
    o.settingsDir = m_dir / (name + "-settings");
    o.dataDir = m_dir / (name + "-data");
    return std::make_unique<Runtime>(o);
  }
  // A map loaded with its mesh and its colliders in the physics world.
  std::unique_ptr<Runtime> LoadMap(const std::string& map, const std::string& name = "nav") {
    auto rt = MakeRuntime(name);
    Runtime::Scope scope(*rt);
    Navigation::Of(*rt).seedTags = {"DeathMatchSpawn", "RedTeamSpawn", "BlueTeamSpawn"};
    EXPECT_TRUE(rt->LoadScene(map)) << rt->lastContentError();
    rt->Service<PhysicsWorld>().SyncTransforms();
    return rt;
  }
  test::TempDir m_dir;
};

float Horizontal(const Vector3& a, const Vector3& b) {
  Vector3 d = a - b;
  d.y = 0;
  return d.magnitude();
}

// The soldier's capsule, swept along the path a little above the ground, touches no wall.
void ExpectWalkable(PhysicsWorld& physics, const std::vector<Vector3>& corners, int groundLayerMask) {
  for (std::size_t i = 1; i < corners.size(); ++i) {
    const Vector3 a = corners[i - 1], b = corners[i];
    const int steps = std::max(1, static_cast<int>(Horizontal(a, b) / 0.2f));
    for (int s = 0; s <= steps; ++s) {
      const Vector3 p = a + (b - a) * (static_cast<float>(s) / steps) + Vector3(0, 0.9f, 0);
      ASSERT_FALSE(physics.CheckSphere(p, 0.3f, ~groundLayerMask))
          << "the path runs into a collider at " << p.x << ", " << p.z << " (segment " << i << ")";
    }
  }
}

TEST_F(NavigationTest, EveryMapHasAWalkablePathBetweenItsFarthestSpawnPoints) {
  for (const char* map : {"Depot", "Harbor", "Outpost"}) {
    SCOPED_TRACE(map);
    auto rt = LoadMap(map);
    Navigation& nav = Navigation::Of(*rt);
    ASSERT_TRUE(nav.ready()) << nav.error();
    std::vector<Entity*> spawns = rt->FindAllWithTag("DeathMatchSpawn");
    for (Entity* e : rt->FindAllWithTag("RedTeamSpawn")) spawns.push_back(e);
    for (Entity* e : rt->FindAllWithTag("BlueTeamSpawn")) spawns.push_back(e);
    ASSERT_GE(spawns.size(), 2u);
    Vector3 from, to;
    float farthest = 0;
    for (Entity* a : spawns)
      for (Entity* b : spawns)
        if (float d = Horizontal(a->transform()->position(), b->transform()->position()); d > farthest) {
          farthest = d;
          from = a->transform()->position();
          to = b->transform()->position();
        }
    // The path runs across tile borders.
    int fromTile[2], toTile[2];
    nav.mesh()->detour().calcTileLoc(&from.x, &fromTile[0], &fromTile[1]);
    nav.mesh()->detour().calcTileLoc(&to.x, &toTile[0], &toTile[1]);
    EXPECT_TRUE(fromTile[0] != toTile[0] || fromTile[1] != toTile[1]);
    std::vector<Vector3> corners;
    ASSERT_EQ(nav.FindPath(from, to, corners), NavPathStatus::Complete);
    ASSERT_GE(corners.size(), 2u);
    EXPECT_LT(Horizontal(corners.front(), from), 0.6f);
    EXPECT_LT(Horizontal(corners.back(), to), 0.6f);
    float length = 0;
    for (std::size_t i = 1; i < corners.size(); ++i) length += Horizontal(corners[i - 1], corners[i]);
    EXPECT_GE(length, farthest - 1.2f);
    EXPECT_LT(length, farthest * 2);
    const int ground = 1 << rt->Service<PhysicsWorld>().NameToLayer("Ground");
    ExpectWalkable(rt->Service<PhysicsWorld>(), corners, ground);
  }
}

TEST_F(NavigationTest, APathGoesRoundAnObstacleAndCoverPointsHaveAWallBehindThem) {
  auto rt = LoadMap("Depot");
  Navigation& nav = Navigation::Of(*rt);
  ASSERT_TRUE(nav.ready()) << nav.error();
  PhysicsWorld& physics = rt->Service<PhysicsWorld>();
  // The container stands 12 m long across x = -6..6 at z = 16.5..19.5.
  std::vector<Vector3> corners;
  ASSERT_EQ(nav.FindPath({0, 0, 14}, {0, 0, 22}, corners), NavPathStatus::Complete);
  float length = 0;
  for (std::size_t i = 1; i < corners.size(); ++i) length += Horizontal(corners[i - 1], corners[i]);
  EXPECT_GT(length, 13.0f);
  ExpectWalkable(physics, corners, 1 << physics.NameToLayer("Ground"));
  EXPECT_FALSE(nav.CanWalkStraight({0, 0, 14}, {0, 0, 22}));
  EXPECT_TRUE(nav.CanWalkStraight({-20, 0, 0}, {-20, 0, 10}));

  const auto& cover = nav.mesh()->coverPoints();
  ASSERT_GT(cover.size(), 10u);
  bool besideContainer = false;
  for (const CoverPoint& c : cover) {
    // Behind every cover point (against `away`) a collider stands at crouching height.
    RaycastHit hit;
    ASSERT_TRUE(physics.Raycast(c.position + Vector3(0, 0.8f, 0), c.away * -1.0f, hit, 1.2f))
        << "no wall behind cover at " << c.position.x << ", " << c.position.y << ", " << c.position.z;
    besideContainer = besideContainer || (hit.collider && hit.collider->entity()->name() == "Container");
  }
  EXPECT_TRUE(besideContainer);
}

TEST_F(NavigationTest, TilesJoinWithoutSeamsForPathsStraightWalksAndCover) {
  auto rt = LoadMap("Depot");
  Navigation& nav = Navigation::Of(*rt);
  ASSERT_TRUE(nav.ready()) << nav.error();
  ASSERT_GT(nav.mesh()->tileCount(), 4);
  // Open ground along the walls and across the middle, over many tile borders and corners: a
  // walker goes straight, and a path is the straight line.
  const struct {
    Vector3 from, to;
  } kOpenLines[] = {
      {{-50, 0, -50}, {-50, 0, 50}}, {{-50, 0, -50}, {50, 0, -50}}, {{-50, 0, -50}, {50, 0, 50}}, {{55, 0, -55}, {55, 0, 55}}};
  for (const auto& line : kOpenLines) {
    SCOPED_TRACE(std::to_string(line.from.x) + ", " + std::to_string(line.from.z) + " to " +
                 std::to_string(line.to.x) + ", " + std::to_string(line.to.z));
    EXPECT_TRUE(nav.CanWalkStraight(line.from, line.to));
    std::vector<Vector3> corners;
    ASSERT_EQ(nav.FindPath(line.from, line.to, corners), NavPathStatus::Complete);
    float length = 0;
    for (std::size_t i = 1; i < corners.size(); ++i) length += Horizontal(corners[i - 1], corners[i]);
    EXPECT_LT(length, Horizontal(line.from, line.to) + 0.1f);
    // Every point of the line finds the mesh right under it, on the tile borders too.
    for (float f = 0; f <= 1.0f; f += 1.0f / 256) {
      const Vector3 p = line.from + (line.to - line.from) * f;
      Vector3 onMesh;
      ASSERT_TRUE(nav.NearestPoint(p, onMesh, 0.3f)) << p.x << ", " << p.z;
      EXPECT_LT(Horizontal(onMesh, p), 0.01f) << p.x << ", " << p.z;
    }
  }
  // Cover lines the four walls from end to end, whatever tile a stretch of wall falls in.
  const auto& cover = nav.mesh()->coverPoints();
  for (float along = -52; along <= 52; along += 4) {
    for (const Vector3& wall : {Vector3(along, 0, 59.5f), Vector3(along, 0, -59.5f), Vector3(59.5f, 0, along),
                                Vector3(-59.5f, 0, along)}) {
      float nearest = 1e9f;
      for (const CoverPoint& c : cover) nearest = std::min(nearest, Horizontal(c.position, wall));
      EXPECT_LT(nearest, 2.0f) << "no cover near the wall at " << wall.x << ", " << wall.z;
    }
  }
  // Random points fall evenly by area: the strip between the last tile border before the east
  // wall and the wall holds its share of the walkable ground, not a tile's share of the draws.
  const dtNavMeshParams& grid = *nav.mesh()->detour().getParams();
  const float border = grid.orig[0] + std::floor((59.1f - grid.orig[0]) / grid.tileWidth) * grid.tileWidth;
  const float share = (59.1f - border) / 118.2f;
  int inStrip = 0;
  constexpr int kDraws = 4000;
  for (int i = 0; i < kDraws; ++i) {
    Vector3 p;
    ASSERT_TRUE(nav.RandomPoint(p));
    inStrip += p.x > border;
  }
  EXPECT_NEAR(static_cast<float>(inStrip) / kDraws, share, 0.025f) << "strip from x = " << border;
}

// What a mesh is, byte for byte: every tile's Detour data (polygons, links, flags) and the cover.
std::string MeshBytes(const NavMesh& mesh) {
  std::string bytes;
  const dtNavMesh& nav = mesh.detour();
  for (int t = 0; t < nav.getMaxTiles(); ++t)
    if (const dtMeshTile* tile = nav.getTile(t); tile && tile->header)
      bytes.append(reinterpret_cast<const char*>(tile->data), static_cast<std::size_t>(tile->dataSize));
  for (const CoverPoint& c : mesh.coverPoints()) {
    const float f[7] = {c.position.x, c.position.y, c.position.z, c.away.x, c.away.y, c.away.z, c.standing ? 1.0f : 0.0f};
    bytes.append(reinterpret_cast<const char*>(f), sizeof f);
  }
  return bytes;
}

TEST_F(NavigationTest, TheMeshIsTheSameWhateverTheThreadCount) {
  auto rt = LoadMap("Outpost");
  const NavGeometry geometry = NavGeometry::FromColliders(*rt, -1, {"DeathMatchSpawn", "RedTeamSpawn", "BlueTeamSpawn"});
  std::string error;
  auto one = NavMesh::Build(geometry, NavAgentSettings{}, error, 1);
  ASSERT_TRUE(one) << error;
  ASSERT_GT(one->tileCount(), 4);
  const std::string expected = MeshBytes(*one);
  for (int threads : {2, 5, 64}) {
    auto many = NavMesh::Build(geometry, NavAgentSettings{}, error, threads);
    ASSERT_TRUE(many) << error;
    EXPECT_EQ(many->polygonCount(), one->polygonCount()) << threads << " threads";
    EXPECT_TRUE(MeshBytes(*many) == expected) << threads << " threads";
  }
}

TEST_F(NavigationTest, PeersOnOneMapShareOneMeshBuiltOnceEvenAcrossThreads) {
  NavMeshCache& cache = NavMeshCache::Process();
  cache.Clear();
  const int before = cache.builds();
  std::vector<std::unique_ptr<Runtime>> peers(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] { peers[i] = LoadMap("Outpost", "peer" + std::to_string(i)); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(cache.builds(), before + 1);
  for (auto& p : peers) {
    ASSERT_TRUE(Navigation::Of(*p).ready());
    EXPECT_EQ(Navigation::Of(*p).mesh(), Navigation::Of(*peers[0]).mesh());
  }
  // Each peer queries the shared mesh with its own query, also at the same time.
  threads.clear();
  std::vector<int> complete(4, 0);
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      Runtime::Scope scope(*peers[i]);
      std::vector<Vector3> corners;
      for (int k = 0; k < 200; ++k) {
        Vector3 a, b;
        if (Navigation::Of(*peers[i]).RandomPoint(a) && Navigation::Of(*peers[i]).RandomPoint(b) &&
            Navigation::Of(*peers[i]).FindPath(a, b, corners) == NavPathStatus::Complete)
          ++complete[i];
      }
    });
  for (auto& t : threads) t.join();
  for (int c : complete) EXPECT_EQ(c, 200);

  // Another map is another mesh; the same map again is no new build.
  auto harbor = LoadMap("Harbor");
  EXPECT_NE(Navigation::Of(*harbor).mesh(), Navigation::Of(*peers[0]).mesh());
  EXPECT_EQ(cache.builds(), before + 2);
  Runtime::Scope scope(*harbor);
  ASSERT_TRUE(harbor->LoadScene("Outpost"));
  EXPECT_EQ(Navigation::Of(*harbor).mesh(), Navigation::Of(*peers[0]).mesh());
  EXPECT_EQ(cache.builds(), before + 2);
  // A menu has nothing to walk on and no error.
  ASSERT_TRUE(harbor->LoadScene("MainMenu"));
  EXPECT_FALSE(Navigation::Of(*harbor).ready());
  EXPECT_EQ(Navigation::Of(*harbor).error(), "");
}

Entity* Platform(Runtime& rt, const char* name, const Vector3& position, const Vector3& size) {
  Entity* e = rt.CreateEntity(name);
  e->transform()->SetPosition(position);
  e->transform()->SetLocalScale(size);
  e->AddComponent<BoxCollider>();
  return e;
}

TEST_F(NavigationTest, AnUnreachableGoalGivesAPartialPathAndNothingWalkableIsAnError) {
  auto rt = MakeRuntime();
  Runtime::Scope scope(*rt);
  Platform(*rt, "A", {0, -0.5f, 0}, {10, 1, 10});
  Platform(*rt, "B", {14, -0.5f, 0}, {10, 1, 10});
  Navigation& nav = Navigation::Of(*rt);
  ASSERT_TRUE(nav.Refresh()) << nav.error();
  std::vector<Vector3> corners;
  ASSERT_EQ(nav.FindPath({0, 0, 0}, {14, 0, 0}, corners), NavPathStatus::Partial);
  EXPECT_LT(corners.back().x, 5.0f);  // as near as platform A goes
  EXPECT_GT(corners.back().x, 3.5f);
  EXPECT_EQ(nav.FindPath({0, 0, 0}, {40, 0, 40}, corners), NavPathStatus::None);  // off every mesh
  EXPECT_TRUE(corners.empty());

  // A ledge narrower than a soldier.
  auto narrow = MakeRuntime("narrow");
  Runtime::Scope narrowScope(*narrow);
  Platform(*narrow, "Beam", {0, -0.5f, 0}, {0.5f, 1, 10});
  Navigation& beam = Navigation::Of(*narrow);
  EXPECT_FALSE(beam.Refresh());
  EXPECT_NE(beam.error().find("nothing on the map is walkable"), std::string::npos) << beam.error();
  EXPECT_EQ(beam.FindPath({0, 0, 0}, {0, 0, 3}, corners), NavPathStatus::None);

  std::string error;
  EXPECT_EQ(NavMesh::Build(NavGeometry{}, NavAgentSettings{}, error), nullptr);
  EXPECT_EQ(error, "no solid colliders to walk on");
  NavAgentSettings tiny;
  tiny.tileCells = 4;
  EXPECT_EQ(NavMesh::Build(NavGeometry::FromColliders(*rt), tiny, error), nullptr);
  EXPECT_NE(error.find("16 to 1024 cells"), std::string::npos) << error;
}

}  // namespace
}  // namespace sk
