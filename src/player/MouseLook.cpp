// MouseLook: yaw and pitch from PlayerInputManager's look deltas.
#include "player/MouseLook.h"

#include <cmath>

#include "platform/engine/Runtime.h"
#include "player/PlayerInputManager.h"

namespace sk {

SKIRMISH_REGISTER(MouseLook, Behaviour) {
  t.field("XSensitivity", &MouseLook::XSensitivity);
  t.field("YSensitivity", &MouseLook::YSensitivity);
  t.field("clampVerticalRotation", &MouseLook::clampVerticalRotation);
  t.field("MinimumX", &MouseLook::MinimumX);
  t.field("MaximumX", &MouseLook::MaximumX);
  t.field("smooth", &MouseLook::smooth);
  t.field("smoothTime", &MouseLook::smoothTime);
}

void MouseLook::Init(Transform* character, Transform* camera) {
  if (character) m_CharacterTargetRot = character->localRotation();
  if (camera) m_CameraTargetRot = camera->localRotation();
}

void MouseLook::LookRotation(Transform* character, Transform* camera) {
  PlayerInputManager* input = PlayerInputManager::instance();
  const float yRot = (input ? input->MouseX : 0) * XSensitivity;
  const float xRot = (input ? input->MouseY : 0) * YSensitivity;
  m_CharacterTargetRot = m_CharacterTargetRot * Quaternion::Euler(0, yRot, 0);
  m_CameraTargetRot = m_CameraTargetRot * Quaternion::Euler(-xRot, 0, 0);
  if (clampVerticalRotation) m_CameraTargetRot = ClampRotationAroundXAxis(m_CameraTargetRot);

  if (smooth) {
    const float t = smoothTime * runtime().deltaTime();
    if (character)
      character->SetLocalRotation(Quaternion::Slerp(character->localRotation(), m_CharacterTargetRot, t));
    if (camera) camera->SetLocalRotation(Quaternion::Slerp(camera->localRotation(), m_CameraTargetRot, t));
  } else {
    // The clamped target is kept as it is (not normalised); the transform gets a unit rotation.
    if (character) character->SetLocalRotation(m_CharacterTargetRot.normalized());
    if (camera) camera->SetLocalRotation(m_CameraTargetRot.normalized());
  }
}

Quaternion MouseLook::ClampRotationAroundXAxis(Quaternion q) const {
  // A degenerate w (a half turn about some axis) would divide by zero; it has no pitch to
  // speak of, so it is treated as the level rotation.
  if (q.w == 0 || !std::isfinite(q.w)) return Quaternion(0, q.y, q.z, 1);
  q.x /= q.w;
  q.y /= q.w;
  q.z /= q.w;
  q.w = 1.0f;
  float angleX = 114.59156f * std::atan(q.x);
  angleX = Mathf::Clamp(angleX, MinimumX, MaximumX);
  q.x = std::tan(0.0087266f * angleX);
  return q;
}

}  // namespace sk
