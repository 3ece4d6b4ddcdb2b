// BoxCollider: a box of `size` around `center`, both in the entity's local space.
#pragma once

#include "platform/physics/Collider.h"

namespace sk {

class BoxCollider : public Collider {
  SKIRMISH_COMPONENT(BoxCollider)
 public:
  Vector3 center;
  Vector3 size = Vector3::one();

  ColliderShape Shape() const override;
};

}  // namespace sk
