// PlayerWeaponSway: the first-person weapon lags behind the soldier's motion. It tilts its own
// transform with sideways input and vertical speed, shifts it against the look movement within
// a small box, and tilts it with the look movement, all smoothed by frame time.
#pragma once

#include "platform/core/Math.h"
#include "platform/engine/Behaviour.h"

namespace sk {

class GameManager;
class PlayerInputManager;
class PlayerMovementController;

class PlayerWeaponSway : public Behaviour {
  SKIRMISH_COMPONENT(PlayerWeaponSway)
 public:
  float smoothGun = 2;
  float tiltAngle = 15;
  float tiltAngleY = 15;
  float amount = 0.02f;
  float maxAmount = 0.03f;
  float AimInfluence = 0.1f;
  float Smooth = 3;
  float SmoothRotation = 2;
  Vector3 def;
  // The largest tilt a target may ask for, in degrees on each axis: a long fall or a wide touch
  // drag must not turn the weapon over.
  float maxTilt = 30;

  void FirstFrame() override;
  void Frame() override;
  void HandleWeaponSway();

 private:
  GameManager* m_gm = nullptr;
  PlayerInputManager* m_input = nullptr;
  PlayerMovementController* m_movement = nullptr;
};

}  // namespace sk
