// SphereCollider: registration and shape description.
#include "platform/physics/SphereCollider.h"

namespace sk {

// Registers the sphere's fields by name and copies them with the trigger flag into a
// ColliderShape, with no scaling or range check here.
SKIRMISH_REGISTER(SphereCollider, Collider) {
  t.field("center", &SphereCollider::center);
  t.field("radius", &SphereCollider::radius);
}

ColliderShape SphereCollider::Shape() const {
  ColliderShape s;
  s.kind = ColliderShape::Kind::Sphere;
  s.isTrigger = isTrigger;
  s.center = center;
  s.radius = radius;
  return s;
}

}  // namespace sk
