// PlayerWeaponSway: the movement tilt, the position shift and the look tilt of one frame.
#include "weapons/PlayerWeaponSway.h"

#include <algorithm>

#include "match/GameManager.h"
#include "platform/engine/Runtime.h"
#include "platform/physics/CharacterController.h"
#include "player/PlayerInputManager.h"
#include "player/PlayerMovementController.h"

namespace sk {

// Each frame eases the transform from wherever the last frame left it towards targets computed
// from the current input, so the pose itself is the only state carried over. FirstFrame records
// the rest position and finds the input, game and movement objects; Frame skips the work when one
// is missing or the soldier is dead or in a vehicle. HandleWeaponSway then writes one position and
// one rotation.
SKIRMISH_REGISTER(PlayerWeaponSway, Behaviour) {
  t.field("smoothGun", &PlayerWeaponSway::smoothGun);
  t.field("tiltAngle", &PlayerWeaponSway::tiltAngle);
  t.field("tiltAngleY", &PlayerWeaponSway::tiltAngleY);
  t.field("amount", &PlayerWeaponSway::amount);
  t.field("maxAmount", &PlayerWeaponSway::maxAmount);
  t.field("AimInfluence", &PlayerWeaponSway::AimInfluence);
  t.field("Smooth", &PlayerWeaponSway::Smooth);
  t.field("SmoothRotation", &PlayerWeaponSway::SmoothRotation);
  t.field("def", &PlayerWeaponSway::def);
  t.field("maxTilt", &PlayerWeaponSway::maxTilt);
}

void PlayerWeaponSway::FirstFrame() {
  // The rest position is read from the placed transform and replaces any value loaded into def.
  def = transform()->localPosition();
  Runtime& rt = runtime();
  m_gm = rt.Singleton<GameManager>();
  m_input = rt.Singleton<PlayerInputManager>();
  if (!m_gm) rt.log().Error("PlayerWeaponSway: no GameManager in this game");
  if (!m_input) rt.log().Error("PlayerWeaponSway: no PlayerInputManager in this game");
  m_movement = transform()->root()->entity()->GetComponent<PlayerMovementController>();
}

void PlayerWeaponSway::Frame() {
  // Returning early freezes the weapon at its last offset and tilt; it does not ease back to rest.
  if (!m_gm || !m_input || m_gm->InVehicle || !m_gm->IsAlive || !m_movement) return;
  HandleWeaponSway();
}

void PlayerWeaponSway::HandleWeaponSway() {
  const float dt = runtime().deltaTime();
  const PlayerInputManager& in = *m_input;
  auto tilt = [this](float degrees) { return std::clamp(degrees, -maxTilt, maxTilt); };
  Transform* t = transform();

  const float vy = m_movement->controller ? m_movement->controller->velocity().y : 0;
  // With the default values, an InputX of 1 asks for 15 degrees of roll, while falling at 10 units
  // per second asks for 150 degrees of pitch, which the clamp cuts to 30.
  const Quaternion a = Quaternion::Euler(tilt(-(vy * tiltAngleY)), 0, tilt(in.InputX * tiltAngle));
  Quaternion rotation = Quaternion::Slerp(t->localRotation(), a, dt * smoothGun);

  // With the defaults, aiming shrinks the factor from 0.02 to 0.002. A MouseX of 2 then shifts
  // 0.004, where from the hip it would ask for 0.04 and be held at 0.03.
  const float f = in.Aim ? amount * AimInfluence : amount;
  const float sx = std::clamp(in.MouseX * f, -maxAmount, maxAmount);
  const float sy = std::clamp(in.MouseY * f, -maxAmount, maxAmount);
  t->SetLocalPosition(Vector3::Lerp(t->localPosition(), Vector3{def.x + sx, def.y + sy, def.z}, dt * Smooth));

  // The second blend starts from the result of the first, so both tilts pull on one rotation and
  // the look tilt has the last say. With no input and no vertical speed both targets are level,
  // and the weapon settles back.
  const Quaternion b = Quaternion::Euler(tilt(in.MouseY * tiltAngle), 0, tilt(in.MouseX * tiltAngle));
  rotation = Quaternion::Slerp(rotation, b, dt * SmoothRotation);
  t->SetLocalRotation(rotation);
}

}  // namespace sk
