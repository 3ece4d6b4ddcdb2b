// MouseLook: turns the frame's look deltas into the soldier's rotations — yaw on the body,
// pitch (clamped) on the weapon holder that carries the first-person camera.
#pragma once

#include "platform/core/Math.h"
#include "platform/engine/Behaviour.h"

namespace sk {

class MouseLook : public Behaviour {
  SKIRMISH_COMPONENT(MouseLook)
 public:
  float XSensitivity = 2;
  float YSensitivity = 2;
  bool clampVerticalRotation = true;
  float MinimumX = -90;
  float MaximumX = 90;
  bool smooth = false;
  float smoothTime = 5;

  void Init(Transform* character, Transform* camera);
  void LookRotation(Transform* character, Transform* camera);
  // The rotation with its pitch clamped to [MinimumX, MaximumX]; not normalised.
  Quaternion ClampRotationAroundXAxis(Quaternion q) const;

  const Quaternion& characterTargetRotation() const { return m_CharacterTargetRot; }
  const Quaternion& cameraTargetRotation() const { return m_CameraTargetRot; }

 private:
  Quaternion m_CharacterTargetRot;
  Quaternion m_CameraTargetRot;
};

}  // namespace sk
