// Physics figures: ray casts per second against a 200-box map through our layer and through
// raw Bullet on the same map (and their ratio), one CharacterController::Move, and one step
// of a world with moving bodies and one frame of an idle one.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "platform/engine/Runtime.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/CharacterController.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"

namespace sk {
namespace {

struct BoxSpec {
  Vector3 position, size;
  float yaw;
};
struct RaySpec {
  Vector3 origin, direction;
};

constexpr float kRayLength = 100;

// 200 boxes on a 100 x 100 floor, and rays at head height in all directions.
std::vector<BoxSpec> MapBoxes() {
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> pos(-48, 48), width(1, 4), height(1, 6), yaw(0, 360);
  std::vector<BoxSpec> boxes;
  for (int i = 0; i < 200; ++i) {
    const Vector3 size(width(rng), height(rng), width(rng));
    boxes.push_back({{pos(rng), size.y / 2, pos(rng)}, size, yaw(rng)});
  }
  return boxes;
}

std::vector<RaySpec> MapRays() {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> pos(-45, 45), angle(0, 2 * kPi), pitch(-0.2f, 0.2f);
  std::vector<RaySpec> rays;
  for (int i = 0; i < 4096; ++i) {
    const float a = angle(rng);
    rays.push_back({{pos(rng), 1.5f, pos(rng)}, Vector3(std::sin(a), pitch(rng), std::cos(a)).normalized()});
  }
  return rays;
}

// The Runtimes' settings and data folders, removed when the program ends.
struct BenchFolder {
  std::filesystem::path path = std::filesystem::temp_directory_path() / "skirmish-physics-bench";
  ~BenchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};
BenchFolder g_folder;

RuntimeOptions Options() {
  RuntimeOptions o;
  o.name = "physics-bench";
  o.settingsDir = g_folder.path / "settings";
  o.dataDir = g_folder.path / "data";
  return o;
}

// The map in a Runtime, through our components.
struct OurMap {
  Runtime rt{Options()};
  PhysicsWorld& world = rt.Service<PhysicsWorld>();
  OurMap() {
    auto add = [&](const Vector3& p, const Vector3& size, float yaw) {
      Entity* e = rt.CreateEntity("Box");
      e->transform()->SetPosition(p);
      e->transform()->SetRotation(Quaternion::Euler(0, yaw, 0));
      e->AddComponent<BoxCollider>()->size = size;
    };
    add({0, -0.5f, 0}, {100, 1, 100}, 0);
    for (const BoxSpec& b : MapBoxes()) add(b.position, b.size, b.yaw);
    rt.StepFor(0.1f);
  }
};

// The same map straight in Bullet, as a program without our layer would build it.
struct RawMap {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  std::vector<std::unique_ptr<btBoxShape>> shapes;
  std::vector<std::unique_ptr<btCollisionObject>> objects;
  RawMap() {
    auto add = [&](const Vector3& p, const Vector3& size, float yaw) {
      auto shape = std::make_unique<btBoxShape>(btVector3(size.x, size.y, size.z) * 0.5f);
      auto object = std::make_unique<btCollisionObject>();
      object->setCollisionShape(shape.get());
      const Quaternion q = Quaternion::Euler(0, yaw, 0);
      object->setWorldTransform(btTransform(btQuaternion(q.x, q.y, q.z, q.w), btVector3(p.x, p.y, p.z)));
      world.addCollisionObject(object.get());
      shapes.push_back(std::move(shape));
      objects.push_back(std::move(object));
    };
    add({0, -0.5f, 0}, {100, 1, 100}, 0);
    for (const BoxSpec& b : MapBoxes()) add(b.position, b.size, b.yaw);
    for (int i = 0; i < 5; ++i) world.stepSimulation(0.02f, 0);
  }
};

int OurRays(const OurMap& map, const std::vector<RaySpec>& rays, std::size_t first, std::size_t count) {
  int hits = 0;
  RaycastHit hit;
  for (std::size_t i = 0; i < count; ++i) {
    const RaySpec& r = rays[(first + i) & (rays.size() - 1)];
    hits += map.world.Raycast(r.origin, r.direction, hit, kRayLength);
  }
  return hits;
}

int RawRays(const RawMap& map, const std::vector<RaySpec>& rays, std::size_t first, std::size_t count) {
  int hits = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const RaySpec& r = rays[(first + i) & (rays.size() - 1)];
    // The same arithmetic as our layer's, so that both cast exactly the same segment.
    const Vector3 d = r.direction / r.direction.magnitude();
    const btVector3 from(r.origin.x, r.origin.y, r.origin.z);
    const btVector3 to = from + btVector3(d.x, d.y, d.z) * kRayLength;
    btCollisionWorld::ClosestRayResultCallback cb(from, to);
    map.world.rayTest(from, to, cb);
    hits += cb.hasHit();
  }
  return hits;
}

void BM_RaycastSkirmish(benchmark::State& state) {
  OurMap map;
  const auto rays = MapRays();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(OurRays(map, rays, i, 1));
    ++i;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetLabel("rays");
}
BENCHMARK(BM_RaycastSkirmish);

void BM_RaycastRawBullet(benchmark::State& state) {
  RawMap map;
  const auto rays = MapRays();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(RawRays(map, rays, i, 1));
    ++i;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetLabel("rays");
}
BENCHMARK(BM_RaycastRawBullet);

// Both, interleaved in rounds so that machine noise falls on both alike; reports our rate as a
// share of Bullet's (goal: at least 0.8).
void BM_RaycastRatio(benchmark::State& state) {
  OurMap ours;
  RawMap raw;
  const auto rays = MapRays();
  // Bullet's own world tests a few rays against enlarged broadphase bounds whose narrow test
  // then reports a hit just past a box's edge; ours keeps exact bounds. Anything beyond such
  // strays means the maps differ.
  int differ = 0;
  for (std::size_t i = 0; i < rays.size(); ++i) differ += OurRays(ours, rays, i, 1) != RawRays(raw, rays, i, 1);
  if (differ * 200 > static_cast<int>(rays.size())) {
    state.SkipWithError("the two maps disagree about what the rays hit");
    return;
  }
  using Clock = std::chrono::steady_clock;
  double ourSeconds = 0, rawSeconds = 0;
  int64_t count = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(OurRays(ours, rays, 0, rays.size()));
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(RawRays(raw, rays, 0, rays.size()));
    const auto t2 = Clock::now();
    ourSeconds += std::chrono::duration<double>(t1 - t0).count();
    rawSeconds += std::chrono::duration<double>(t2 - t1).count();
    count += static_cast<int64_t>(rays.size());
  }
  state.counters["skirmish_rays_per_s"] = count / ourSeconds;
  state.counters["bullet_rays_per_s"] = count / rawSeconds;
  state.counters["ratio"] = rawSeconds / ourSeconds;
  state.counters["rays_that_differ"] = differ;
}
BENCHMARK(BM_RaycastRatio)->Unit(benchmark::kMillisecond);

// One Move of a walking controller on the map (sideways and down, as a walking soldier).
void BM_CharacterControllerMove(benchmark::State& state) {
  OurMap map;
  Entity* e = map.rt.CreateEntity("Walker");
  e->transform()->SetPosition({0.5f, 1.1f, 0.5f});
  auto* cc = e->AddComponent<CharacterController>();
  map.world.SyncTransforms();
  float angle = 0;
  int64_t grounded = 0;
  for (auto _ : state) {
    angle += 0.05f;
    cc->Move({0.1f * std::sin(angle * 0.3f), -0.05f, 0.1f * std::cos(angle * 0.3f)});
    grounded += cc->isGrounded();
    const Vector3 p = e->transform()->position();
    if (std::fabs(p.x) > 45 || std::fabs(p.z) > 45 || p.y < 0.5f || p.y > 8) e->transform()->SetPosition({0.5f, 1.1f, 0.5f});
  }
  state.counters["grounded_share"] = static_cast<double>(grounded) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CharacterControllerMove)->Unit(benchmark::kMicrosecond);

// One physics step of the map with 50 falling and resting crates.
void BM_PhysicsStepWithBodies(benchmark::State& state) {
  OurMap map;
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> pos(-40, 40), h(2, 10);
  for (int i = 0; i < 50; ++i) {
    Entity* e = map.rt.CreateEntity("Crate");
    e->transform()->SetPosition({pos(rng), h(rng), pos(rng)});
    e->AddComponent<BoxCollider>()->size = {0.6f, 0.6f, 0.6f};
    e->AddComponent<Rigidbody>();
  }
  for (auto _ : state) map.rt.Step(map.rt.fixedDeltaTime());
}
BENCHMARK(BM_PhysicsStepWithBodies)->Unit(benchmark::kMicrosecond);

// One frame of an idle match on the map: 12 soldiers standing still (a Move down onto the
// ground each, as gravity gives), each with hit boxes and a trigger volume below its
// controller, side by side so that each volume holds the neighbours' controllers; then the
// physics step.
void BM_IdleWorldFrame(benchmark::State& state) {
  OurMap map;
  std::vector<CharacterController*> soldiers;
  for (int i = 0; i < 12; ++i) {
    Entity* e = map.rt.CreateEntity("Soldier");
    e->transform()->SetPosition({-30.0f + 1.2f * static_cast<float>(i), 0.08f, -47.0f});
    auto* cc = e->AddComponent<CharacterController>();
    cc->height = 1.8f;
    cc->radius = 0.4f;
    cc->center = {0, 0.9f, 0};
    for (float y : {0.5f, 1.2f, 1.7f}) {
      Entity* part = map.rt.CreateEntity("Hitbox", e->transform());
      part->transform()->SetLocalPosition({0, y, 0});
      part->AddComponent<BoxCollider>()->size = {0.5f, 0.5f, 0.5f};
    }
    Entity* splash = map.rt.CreateEntity("Splash", e->transform());
    splash->transform()->SetLocalPosition({0, 1, 0});
    auto* volume = splash->AddComponent<BoxCollider>();
    volume->isTrigger = true;
    volume->size = {3, 2, 1};
    soldiers.push_back(cc);
  }
  for (int i = 0; i < 30; ++i) {
    for (CharacterController* cc : soldiers) cc->Move({0, -0.05f, 0});
    map.rt.Step(map.rt.fixedDeltaTime());
  }
  int64_t grounded = 0;
  for (auto _ : state) {
    for (CharacterController* cc : soldiers) grounded += cc->Move({0, -0.05f, 0}) == CollisionFlags::Below;
    map.rt.Step(map.rt.fixedDeltaTime());
  }
  state.counters["grounded_share"] =
      static_cast<double>(grounded) / static_cast<double>(state.iterations() * soldiers.size());
}
BENCHMARK(BM_IdleWorldFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sk
