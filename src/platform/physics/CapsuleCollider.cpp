// CapsuleCollider: registration and shape description.
#include "platform/physics/CapsuleCollider.h"

namespace sk {

// Registers the capsule's fields by name and copies their current values into a ColliderShape.
SKIRMISH_REGISTER(CapsuleCollider, Collider) {
  t.field("center", &CapsuleCollider::center);
  t.field("radius", &CapsuleCollider::radius);
  t.field("height", &CapsuleCollider::height);
  t.field("direction", &CapsuleCollider::direction);
}

ColliderShape CapsuleCollider::Shape() const {
  ColliderShape s;
  s.kind = ColliderShape::Kind::Capsule;
  s.isTrigger = isTrigger;
  s.center = center;
  s.radius = radius;
  // Whole length: the default height 2 with radius 0.5 leaves 2 - 2 * 0.5 = 1 between the cap
  // centres.
  s.height = height;
  s.direction = direction;
  return s;
}

}  // namespace sk
