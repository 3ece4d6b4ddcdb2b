// Collider: the base of the collision shape components (box, sphere, capsule, mesh, and the
// character controller's capsule). An active, enabled collider is in its Runtime's physics
// world, follows its entity's transform (scaled by its lossy scale) and, when a Rigidbody sits
// on its entity or a parent, is part of that body; without one it is a static collider.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/Math.h"
#include "platform/engine/Behaviour.h"

namespace sk {

class Rigidbody;
class PhysicsWorld;
struct ColliderRecord;

// What a collider asks the world to build. The world compares it at every physics step, so a
// field changed at run time takes effect at the next step.
struct ColliderShape {
  enum class Kind : uint8_t { None, Box, Sphere, Capsule, UprightCapsule, Mesh };
  Kind kind = Kind::None;
  bool isTrigger = false;
  bool convex = false;  // meshes: the convex hull of the vertices
  int direction = 1;    // capsules: 0, 1, 2 = X, Y, Z axis
  Vector3 center;
  Vector3 size;
  float radius = 0;
  float height = 0;
  const std::vector<Vector3>* vertices = nullptr;
  const std::vector<int>* triangles = nullptr;
  uint32_t meshVersion = 0;
  bool operator==(const ColliderShape&) const = default;
};

class Collider : public Behaviour {
  SKIRMISH_COMPONENT(Collider)
 public:
  Collider();
  ~Collider() override;

  // Designer field: a trigger reports TriggerEntered/TriggerExited and blocks nothing.
  bool isTrigger = false;

  // The body this collider is part of (its entity's or a parent's), while both are active.
  Rigidbody* attachedRigidbody() const;
  // Orders colliders by creation (OverlapSphere returns them in this order).
  uint64_t creationOrder() const { return m_order; }
  // The world-space box around the collider as the world last placed it; false when the
  // collider is not in a world.
  bool GetBounds(Vector3& min, Vector3& max) const;

  virtual ColliderShape Shape() const = 0;

  void Activated() override;
  void Deactivated() override;

 private:
  friend class PhysicsWorld;
  friend class CharacterController;
  PhysicsWorld* m_world = nullptr;
  ColliderRecord* m_record = nullptr;
  uint64_t m_order = 0;
};

}  // namespace sk
