// WheelPosToColliderPos: the mesh takes the collider's world pose.
#include "vehicles/WheelPosToColliderPos.h"

#include "platform/physics/WheelCollider.h"

namespace sk {

SKIRMISH_REGISTER(WheelPosToColliderPos, Behaviour) {
  t.field("TargetCollider", &WheelPosToColliderPos::TargetCollider);
}

void WheelPosToColliderPos::Frame() {
  if (!TargetCollider) return;
  TargetCollider->GetWorldPose(WheelPos, WheelRot);
  transform()->SetPositionAndRotation(WheelPos, WheelRot);
}

}  // namespace sk
