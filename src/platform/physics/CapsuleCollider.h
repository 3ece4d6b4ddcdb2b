// CapsuleCollider: a capsule around `center` along one local axis; `height` is the whole
// length, end caps included (a height below twice the radius makes it a sphere).
#pragma once

#include "platform/physics/Collider.h"

namespace sk {

class CapsuleCollider : public Collider {
  SKIRMISH_COMPONENT(CapsuleCollider)
 public:
  Vector3 center;
  float radius = 0.5f;
  float height = 2.0f;
  int direction = 1;  // 0, 1, 2 = the local X, Y, Z axis

  ColliderShape Shape() const override;
};

}  // namespace sk
