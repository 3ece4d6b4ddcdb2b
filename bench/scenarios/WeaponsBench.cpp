// Weapons' figures: one peer's frame in a 12-soldier match where every soldier holds the trigger
// of an automatic rifle, and a shot's ray (triggers and the shooter's own soldier passed) against
// the same query in raw Bullet on one map.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>
#include <vector>

#include "DemoRoom.h"
#include "bots/DemoRunner.h"
#include "platform/input/InputSystem.h"
#include "platform/net/client/NetClient.h"
#include "platform/net/transport/LoopbackNetwork.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/PhysicsWorld.h"
#include "server/RoomServer.h"
#include "weapons/PlayerWeapon.h"
#include "weapons/PlayerWeaponManager.h"
#include "weapons/WeaponRay.h"

namespace sk {
namespace {

// Every soldier's weapon in hand, kept loaded so the trigger never clicks empty.
int KeepFiring(DemoRunner& runner) {
  int firing = 0;
  for (auto& peer : runner.peers()) {
    Runtime::Scope scope(peer->runtime());
    NetPlayer* local = peer->net().LocalPlayer();
    Entity* soldier = local ? local->TagObject.get() : nullptr;
    auto* manager = soldier ? soldier->GetComponent<PlayerWeaponManager>() : nullptr;
    Entity* held = manager ? manager->CurrentWeapon.get() : nullptr;
    auto* weapon = held && held->activeSelf() ? held->GetComponent<PlayerWeapon>() : nullptr;
    if (!weapon) continue;
    weapon->Clips = 1000;
    if (weapon->Ammoleft < 2) weapon->Ammoleft = weapon->ClipSize;
    peer->runtime().Service<InputSystem>().PressKey(KeyCode::Mouse0);
    ++firing;
  }
  return firing;
}

void BM_PeerFrameTwelveSoldiersFiring(benchmark::State& state) {
  DemoOptions o;
  o.bots = 12;
  o.timeLimit = 30;
  o.matches = 1;
  o.speed = 0;
  o.frameTime = 1.0f / 60.0f;
  o.threads = 1;
  DemoRoom room(o);
  for (int i = 0; i < 60 * 120; ++i) {
    const DemoStats s = room.runner.Stats();
    if (s.peersInRoom == 12 && s.spawns >= 12) break;
    room.runner.StepFrame();
  }
  for (int i = 0; i < 60; ++i) room.runner.StepFrame();  // hand-out and draw
  // Soldiers die and respawn all the time, so how many fire changes from frame to frame (4 to 9
  // of 12 in one match): the check reads the mean over the measured frames, not the last frame's
  // count, which made the run fail or pass with the number of iterations it happened to take.
  double firing = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    firing += KeepFiring(room.runner);
    const auto start = Clock::now();
    room.runner.StepFrame();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds / 12);
  }
  firing /= static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["firing"] = firing;
  if (firing < 4) state.SkipWithError("fewer than a third of the soldiers had a weapon in hand, on average");
}
BENCHMARK(BM_PeerFrameTwelveSoldiersFiring)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(3.0);

// ---- A shot's ray against raw Bullet ---------------------------------------------------------

struct BenchFolder {
  std::filesystem::path path = std::filesystem::temp_directory_path() / "skirmish-weapons-bench";
  ~BenchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};
BenchFolder g_folder;

struct Box {
  Vector3 position, size;
  float yaw;
  bool trigger;
};

// 200 solid boxes and 40 trigger volumes (water, use zones) on a 100 x 100 floor.
std::vector<Box> MapBoxes() {
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> pos(-48, 48), width(1, 4), height(1, 6), yaw(0, 360);
  std::vector<Box> boxes;
  for (int i = 0; i < 240; ++i) {
    const Vector3 size(width(rng), height(rng), width(rng));
    boxes.push_back({{pos(rng), size.y / 2, pos(rng)}, size, yaw(rng), i >= 200});
  }
  return boxes;
}

struct Ray {
  Vector3 origin, direction;
};
std::vector<Ray> MapRays() {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> pos(-45, 45), angle(0, 6.2831853f), pitch(-0.2f, 0.2f);
  std::vector<Ray> rays;
  for (int i = 0; i < 4096; ++i) {
    const float a = angle(rng);
    rays.push_back({{pos(rng), 1.5f, pos(rng)}, Vector3(std::sin(a), pitch(rng), std::cos(a)).normalized()});
  }
  return rays;
}

constexpr float kRange = 100;

struct OurMap {
  Runtime rt{[] {
    RuntimeOptions o;
    o.name = "weapons-bench";
    o.settingsDir = g_folder.path / "settings";
    o.dataDir = g_folder.path / "data";
    return o;
  }()};
  Entity* shooter = nullptr;
  OurMap() {
    Runtime::Scope scope(rt);
    for (const Box& b : MapBoxes()) {
      Entity* e = rt.CreateEntity("Box");
      e->transform()->SetPositionAndRotation(b.position, Quaternion::Euler(0, b.yaw, 0));
      auto* c = e->AddComponent<BoxCollider>();
      c->size = b.size;
      c->isTrigger = b.trigger;
    }
    shooter = rt.CreateEntity("Shooter");
    rt.Service<PhysicsWorld>().SyncTransforms();
  }
};

// Raw Bullet: the solid boxes only (what the shot may hit), closest hit.
struct RawMap {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btCollisionWorld world{&dispatcher, &broadphase, &config};
  std::vector<std::unique_ptr<btBoxShape>> shapes;
  std::vector<std::unique_ptr<btCollisionObject>> objects;
  RawMap() {
    for (const Box& b : MapBoxes()) {
      if (b.trigger) continue;
      shapes.push_back(std::make_unique<btBoxShape>(btVector3(b.size.x / 2, b.size.y / 2, b.size.z / 2)));
      auto o = std::make_unique<btCollisionObject>();
      o->setCollisionShape(shapes.back().get());
      btTransform t;
      t.setIdentity();
      t.setOrigin(btVector3(b.position.x, b.position.y, b.position.z));
      t.setRotation(btQuaternion(btVector3(0, 1, 0), b.yaw * 3.14159265f / 180));
      o->setWorldTransform(t);
      world.addCollisionObject(o.get());
      objects.push_back(std::move(o));
    }
    world.updateAabbs();
  }
};

double OursPerSecond(OurMap& map, const std::vector<Ray>& rays, int rounds) {
  Runtime::Scope scope(map.rt);
  int hits = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r)
    for (const Ray& ray : rays) {
      RaycastHit hit;
      hits += WeaponRay(ray.origin, ray.direction, kRange, -1, map.shooter->transform(), hit);
    }
  benchmark::DoNotOptimize(hits);
  return rounds * rays.size() / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double RawPerSecond(RawMap& map, const std::vector<Ray>& rays, int rounds) {
  int hits = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r)
    for (const Ray& ray : rays) {
      const btVector3 from(ray.origin.x, ray.origin.y, ray.origin.z);
      const btVector3 to = from + btVector3(ray.direction.x, ray.direction.y, ray.direction.z) * kRange;
      btCollisionWorld::ClosestRayResultCallback cb(from, to);
      map.world.rayTest(from, to, cb);
      hits += cb.hasHit();
    }
  benchmark::DoNotOptimize(hits);
  return rounds * rays.size() / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ShotRayAgainstRawBullet(benchmark::State& state) {
  OurMap ours;
  RawMap raw;
  const std::vector<Ray> rays = MapRays();
  double ratio = 0, oursRate = 0, rawRate = 0;
  for (auto _ : state) {
    oursRate = OursPerSecond(ours, rays, 5);
    rawRate = RawPerSecond(raw, rays, 5);
    ratio = oursRate / rawRate;
  }
  state.counters["ours_per_s"] = oursRate;
  state.counters["raw_per_s"] = rawRate;
  state.counters["ratio"] = ratio;
}
BENCHMARK(BM_ShotRayAgainstRawBullet)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace sk
