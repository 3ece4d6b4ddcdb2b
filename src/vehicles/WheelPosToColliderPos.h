// WheelPosToColliderPos: a wheel mesh that follows its wheel collider (steering, rolling and
// suspension), every frame on every peer.
#pragma once

#include "platform/core/Math.h"
#include "platform/engine/Behaviour.h"

namespace sk {

class WheelCollider;

class WheelPosToColliderPos : public Behaviour {
  SKIRMISH_COMPONENT(WheelPosToColliderPos)
 public:
  Ref<WheelCollider> TargetCollider;

  void Frame() override;

 private:
  Vector3 WheelPos;
  Quaternion WheelRot;
};

}  // namespace sk
