// AimScript: the chest aim and left-hand grip for an animated body without the third-person
// controller: the aim point rises and falls with "Aim" and crouching, the chest looks at it.
#pragma once

#include "platform/core/Math.h"
#include "platform/engine/Behaviour.h"

namespace sk {

class Animator;

class AimScript : public Behaviour {
  SKIRMISH_COMPONENT(AimScript)
 public:
  Ref<Transform> Target;
  Ref<Transform> LeftHandTarget;
  Ref<Transform> Chest;
  Vector3 Offset;
  float TargetStartHeight = 1.5f;
  float PlayerPoseModifier = 0;
  bool WeaponIKLeft = false;

  void FirstFrame() override;
  void Frame() override;
  void LateFrame() override;
  void IkPass(int layerIndex) override;

 private:
  Ref<Animator> anim;
};

}  // namespace sk
