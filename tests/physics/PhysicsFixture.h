// A Runtime with its physics world, helpers to build colliders, and a component that records
// the physics hooks it receives.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/TempDir.h"
#include "platform/engine/Runtime.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/CapsuleCollider.h"
#include "platform/physics/CharacterController.h"
#include "platform/physics/Collision.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "platform/physics/SphereCollider.h"
#include "platform/physics/WheelCollider.h"

namespace sk::test {

// Writes "enter:Other", "exit:Other", "hit:Other", "controller:Other" as the hooks arrive.
class HookRecorder : public Behaviour {
  SKIRMISH_COMPONENT(HookRecorder)
 public:
  std::vector<std::string> log;
  std::vector<Collision> collisions;
  std::vector<ControllerColliderHit> controllerHits;

  void TriggerEntered(Collider* other) override { log.push_back("enter:" + other->name()); }
  void TriggerExited(Collider* other) override { log.push_back("exit:" + other->name()); }
  void CollisionEntered(const Collision& c) override {
    log.push_back("hit:" + c.collider->name());
    collisions.push_back(c);
  }
  void ControllerHit(const ControllerColliderHit& hit) override {
    log.push_back("controller:" + hit.collider->name());
    controllerHits.push_back(hit);
  }
};

class PhysicsFixture : public ::testing::Test {
 protected:
  PhysicsFixture() : rt(Options(dir)), world(rt.Service<PhysicsWorld>()) {}

  static RuntimeOptions Options(const TempDir& d) {
    RuntimeOptions o;
    o.name = "physics-test";
    o.settingsDir = d.path() / "settings";
    o.dataDir = d.path() / "data";
    return o;
  }

  // The pose is set before the collider joins the world, as content loading does.
  Entity* MakeEntity(const std::string& name, const Vector3& position, const Quaternion& rotation = {},
                     int layer = 0, Transform* parent = nullptr) {
    Entity* e = rt.CreateEntity(name, parent);
    if (parent)
      e->transform()->SetLocalPosition(position);
    else
      e->transform()->SetPosition(position);
    e->transform()->SetRotation(rotation);
    e->SetLayer(layer);
    return e;
  }
  BoxCollider* Box(const std::string& name, const Vector3& position, const Vector3& size,
                   const Quaternion& rotation = {}, int layer = 0) {
    auto* box = MakeEntity(name, position, rotation, layer)->AddComponent<BoxCollider>();
    box->size = size;
    world.SyncTransforms();  // the field was set after the collider joined
    return box;
  }
  // A 100 x 1 x 100 slab whose top face is at y = top.
  BoxCollider* Floor(float top = 0) { return Box("Floor", {0, top - 0.5f, 0}, {100, 1, 100}); }

  // One physics step exactly (a frame of the fixed step's length).
  void PhysicsStep(int steps = 1) {
    for (int i = 0; i < steps; ++i) rt.Step(rt.fixedDeltaTime());
  }

  TempDir dir;
  Runtime rt;
  PhysicsWorld& world;
};

}  // namespace sk::test
