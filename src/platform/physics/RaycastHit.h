// RaycastHit: what a ray cast found — the point, the surface normal, the distance along the ray,
// the collider, its rigid body and the transform that moves it.
#pragma once

#include "platform/core/Math.h"

namespace sk {

class Collider;
class Rigidbody;
class Transform;

struct RaycastHit {
  Vector3 point;
  Vector3 normal;     // unit length, facing the ray's origin
  float distance = 0; // from the ray's origin to the point
  Collider* collider = nullptr;
  Rigidbody* rigidbody = nullptr;  // the collider's body, when it has one
  Transform* transform = nullptr;  // the body's transform, else the collider's own
  int triangleIndex = -1;          // the triangle of a mesh collider, else -1
};

}  // namespace sk
