// Collision: what CollisionEntered tells a component — the other collider, its body, the
// contact points and the relative velocity at the moment two bodies started touching.
#pragma once

#include <vector>

#include "platform/core/Math.h"

namespace sk {

class Collider;
class Rigidbody;
class Transform;
class Entity;

struct ContactPoint {
  Vector3 point;
  Vector3 normal;          // from the other collider towards this one
  float separation = 0;    // negative while the two overlap
  Collider* thisCollider = nullptr;
  Collider* otherCollider = nullptr;
};

struct Collision {
  Collider* collider = nullptr;    // the other collider
  Rigidbody* rigidbody = nullptr;  // the other collider's body (nullptr for a static collider)
  Transform* transform = nullptr;  // the other body's transform, else the other collider's
  // This side's velocity minus the other's, just before the contact.
  Vector3 relativeVelocity;
  std::vector<ContactPoint> contacts;

  Entity* entity() const;  // the other collider's entity
};

}  // namespace sk
