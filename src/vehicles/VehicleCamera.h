// VehicleCamera: the view of a seated player, a seat behaviour. Two cameras, third- and
// first-person, toggled with the change-camera input; the look input turns the camera anchor in
// yaw and pitch within its ranges, smoothed, or — with a separate transform — the anchor takes
// the yaw and the separate transform the pitch (the gunner seat turns the turret base and gun).
#pragma once

#include "platform/core/Math.h"
#include "platform/engine/Behaviour.h"
#include "platform/engine/Entity.h"

namespace sk {

class PlayerInputManager;

class VehicleCamera : public Behaviour {
  SKIRMISH_COMPONENT(VehicleCamera)
 public:
  enum class CameraType : int32_t { ThirdPerson = 0, FirstPerson = 1 };

  CameraType CurrentCameraType = CameraType::ThirdPerson;
  Ref<Transform> SeperateObject;
  Ref<Entity> TPCamera;
  Ref<Transform> CameraAnchor;
  bool TpCamActive = false;
  Vector2 rotationRangeY{70, 70};
  Vector2 rotationRangeX{70, 70};
  float rotationSpeed = 10;
  float dampingTime = 0.2f;
  bool autoZeroVerticalOnMobile = true;
  bool autoZeroHorizontalOnMobile = false;
  bool relative = true;
  Ref<Entity> FPCamera;
  bool FPCameraStatic = true;

  void Activated() override;
  void Deactivated() override;
  void Frame() override;
  void CameraSetController();
  void ThirdPersonCamera();

  // (pitch, yaw, 0) in degrees: where the view is heading and where it is.
  Vector3 targetAngles() const { return m_TargetAngles; }
  Vector3 followAngles() const { return m_FollowAngles; }

 private:
  Quaternion s_OriginalRotation;
  Vector3 m_TargetAngles;
  Vector3 m_FollowAngles;
  Vector3 m_FollowVelocity;
  Quaternion m_OriginalRotation;
  Ref<PlayerInputManager> m_input;
};

SKIRMISH_ENUM(VehicleCamera::CameraType, "ThirdPerson=0 FirstPerson=1")

}  // namespace sk
