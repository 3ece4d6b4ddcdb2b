// SphereCollider: a sphere around `center`; the radius grows with the largest axis of the
// entity's scale.
#pragma once

#include "platform/physics/Collider.h"

namespace sk {

class SphereCollider : public Collider {
  SKIRMISH_COMPONENT(SphereCollider)
 public:
  Vector3 center;
  float radius = 0.5f;

  ColliderShape Shape() const override;
};

}  // namespace sk
