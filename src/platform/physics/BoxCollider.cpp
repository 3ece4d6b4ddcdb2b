// BoxCollider: registration and shape description.
#include "platform/physics/BoxCollider.h"

namespace sk {

// Registers the box's fields by name and copies their current values into a new ColliderShape,
// leaving the other members at defaults.
SKIRMISH_REGISTER(BoxCollider, Collider) {
  t.field("center", &BoxCollider::center);
  t.field("size", &BoxCollider::size);
}

ColliderShape BoxCollider::Shape() const {
  ColliderShape s;
  s.kind = ColliderShape::Kind::Box;
  s.isTrigger = isTrigger;
  s.center = center;
  s.size = size;
  return s;
}

}  // namespace sk
