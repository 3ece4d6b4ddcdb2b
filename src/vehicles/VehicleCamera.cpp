// VehicleCamera: the camera toggle and the look.
#include "vehicles/VehicleCamera.h"

#include "match/GameManager.h"
#include "platform/engine/Runtime.h"
#include "platform/input/InputSystem.h"
#include "platform/ui/UiSystem.h"
#include "player/PlayerInputManager.h"

namespace sk {

// Switches a seated player between two cameras and turns the view with the look input. Each frame
// handles the toggle first and the rotation second, so a switch already counts for that frame's
// rotation. Input moves m_TargetAngles, m_FollowAngles follows it with damping, and only the
// followed angles reach the transforms; both keep pitch in x and yaw in y. Activation sets the
// rest rotations that these angles are applied to.
SKIRMISH_REGISTER(VehicleCamera, Behaviour) {
  t.field("CurrentCameraType", &VehicleCamera::CurrentCameraType);
  t.field("SeperateObject", &VehicleCamera::SeperateObject);
  t.field("TPCamera", &VehicleCamera::TPCamera);
  t.field("CameraAnchor", &VehicleCamera::CameraAnchor);
  t.field("TpCamActive", &VehicleCamera::TpCamActive);
  t.field("rotationRangeY", &VehicleCamera::rotationRangeY);
  t.field("rotationRangeX", &VehicleCamera::rotationRangeX);
  t.field("rotationSpeed", &VehicleCamera::rotationSpeed);
  t.field("dampingTime", &VehicleCamera::dampingTime);
  t.field("autoZeroVerticalOnMobile", &VehicleCamera::autoZeroVerticalOnMobile);
  t.field("autoZeroHorizontalOnMobile", &VehicleCamera::autoZeroHorizontalOnMobile);
  t.field("relative", &VehicleCamera::relative);
  t.field("FPCamera", &VehicleCamera::FPCamera);
  t.field("FPCameraStatic", &VehicleCamera::FPCameraStatic);
}

// The rest rotations are identity, not read from the transforms, so the angles count from the
// parent's axes whatever pose the scene was saved in.
void VehicleCamera::Activated() {
  m_OriginalRotation = Quaternion::identity();
  if (SeperateObject) s_OriginalRotation = Quaternion::identity();
  if (TPCamera) TPCamera->SetActive(true);
  TpCamActive = true;
}

// Both cameras go off, whichever was in use. TpCamActive keeps its value until the next activation
// sets it.
void VehicleCamera::Deactivated() {
  // After the match clock stops the cameras stay as they are.
  GameManager* gm = runtime().Singleton<GameManager>();
  if (!gm || !gm->MatchActive) return;
  if (FPCamera) FPCamera->SetActive(false);
  if (TPCamera) TPCamera->SetActive(false);
}

void VehicleCamera::Frame() {
  if (!m_input) m_input = runtime().Singleton<PlayerInputManager>();
  if (!m_input) {
    runtime().log().Error("VehicleCamera on \"" + entity()->Path() + "\": there is no PlayerInputManager");
    // Stops the error from repeating on every frame.
    SetEnabled(false);
    return;
  }
  CameraSetController();
  ThirdPersonCamera();
}

// Uses m_input without a check, so the lookup in Frame must have succeeded first.
void VehicleCamera::CameraSetController() {
  if (!m_input->ChangeCamera) return;
  CurrentCameraType =
      CurrentCameraType == CameraType::ThirdPerson ? CameraType::FirstPerson : CameraType::ThirdPerson;
  const bool third = CurrentCameraType == CameraType::ThirdPerson;
  if (TPCamera) TPCamera->SetActive(third);
  if (FPCamera) FPCamera->SetActive(!third);
  TpCamActive = third;
}

void VehicleCamera::ThirdPersonCamera() {
  if (!m_input) m_input = runtime().Singleton<PlayerInputManager>();
  if (!CameraAnchor || !m_input) return;
  // A static first-person view holds the anchor at rest and returns before the angles are touched,
  // so third person later resumes from the angles it had.
  if (!TpCamActive && FPCameraStatic) {
    CameraAnchor->SetLocalRotation(m_OriginalRotation);
    if (SeperateObject) SeperateObject->SetLocalRotation(s_OriginalRotation);
    return;
  }
  CameraAnchor->SetLocalRotation(m_OriginalRotation);
  // These are references: every change to pitch or yaw below writes straight into m_TargetAngles.
  float& pitch = m_TargetAngles.x;
  float& yaw = m_TargetAngles.y;
  if (relative) {
    const float inputH = m_input->MouseX, inputV = m_input->MouseY;
    // The target and the smoothed angle move together, so the view never swings the long way.
    if (yaw > 180) yaw -= 360, m_FollowAngles.y -= 360;
    // For example, a target of 190 with a smoothed angle of 185 becomes -170 and -175: the gap
    // stays 5 degrees.
    if (pitch > 180) pitch -= 360, m_FollowAngles.x -= 360;
    if (yaw < -180) yaw += 360, m_FollowAngles.y += 360;
    if (pitch < -180) pitch += 360, m_FollowAngles.x += 360;
    if (autoZeroHorizontalOnMobile)
      yaw = Mathf::Lerp(-rotationRangeY.x * 0.5f, rotationRangeY.y * 0.5f, inputH * 0.5f + 0.5f);
    else
      yaw += inputH * rotationSpeed;
    if (autoZeroVerticalOnMobile)
      pitch = Mathf::Lerp(-rotationRangeX.x * 0.5f, rotationRangeX.y * 0.5f, inputV * 0.5f + 0.5f);
    else
      pitch += inputV * rotationSpeed;
    // The range's x is a signed lower bound and y the upper, each halved: -120 and 120 let the yaw
    // run from -60 to 60.
    yaw = Mathf::Clamp(yaw, rotationRangeY.x * 0.5f, rotationRangeY.y * 0.5f);
    pitch = Mathf::Clamp(pitch, rotationRangeX.x * 0.5f, rotationRangeX.y * 0.5f);
  } else {
    const Vector2 pointer = runtime().Service<InputSystem>().mousePosition();
    const UiSystem* ui = runtime().FindService<UiSystem>();
    // The fallback of 1 keeps the divisions below from dividing by zero when there is no UI or it
    // has no size yet.
    const float w = ui && ui->screenWidth() > 0 ? static_cast<float>(ui->screenWidth()) : 1;
    const float h = ui && ui->screenHeight() > 0 ? static_cast<float>(ui->screenHeight()) : 1;
    yaw = Mathf::Lerp(rotationRangeY.x * 0.5f, rotationRangeY.y * 0.5f, pointer.x / w);
    pitch = Mathf::Lerp(rotationRangeX.x * 0.5f, rotationRangeX.y * 0.5f, pointer.y / h);
  }
  // m_FollowVelocity is the damping's own state and must survive from frame to frame; resetting it
  // would make the motion jerk.
  m_FollowAngles = Vector3::SmoothDamp(m_FollowAngles, m_TargetAngles, m_FollowVelocity, dampingTime,
                                       runtime().deltaTime());
  // With two transforms the anchor gets yaw alone, so it never tilts within its parent.
  if (SeperateObject) {
    CameraAnchor->SetLocalRotation(m_OriginalRotation * Quaternion::Euler(0, m_FollowAngles.y, 0));
    SeperateObject->SetLocalRotation(s_OriginalRotation * Quaternion::Euler(-m_FollowAngles.x, 0, 0));
  } else {
    CameraAnchor->SetLocalRotation(m_OriginalRotation * Quaternion::Euler(-m_FollowAngles.x, m_FollowAngles.y, 0));
  }
}

}  // namespace sk
