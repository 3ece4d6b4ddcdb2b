// AimScript: aim point, chest and left hand of a stand-alone animated body.
#include "player/AimScript.h"

#include "platform/anim/Animator.h"
#include "platform/engine/Runtime.h"

namespace sk {

// Moves an aim point up and down with the animator's "Aim" value and the crouch state, turns the
// chest towards it and pins the left hand to a grip. Frame places the point and LateFrame reads it
// back, so crouching reaches the chest only through Target. Without an Animator the chest still
// turns, because only Frame and IkPass depend on it.
SKIRMISH_REGISTER(AimScript, Behaviour) {
  t.field("Target", &AimScript::Target);
  t.field("LeftHandTarget", &AimScript::LeftHandTarget);
  t.field("Chest", &AimScript::Chest);
  t.field("Offset", &AimScript::Offset);
  t.field("TargetStartHeight", &AimScript::TargetStartHeight);
  t.field("PlayerPoseModifier", &AimScript::PlayerPoseModifier);
  t.field("WeaponIKLeft", &AimScript::WeaponIKLeft);
}

void AimScript::FirstFrame() {
  anim = GetComponent<Animator>();
  if (!anim) runtime().log().Error("AimScript on \"" + entity()->Path() + "\": the entity has no Animator");
}

void AimScript::Frame() {
  if (!anim) return;
  const float target = anim->GetBool("Crouched") ? -0.5f : 0.0f;
  // Closes part of the remaining gap each frame: at 0.02 s a frame the factor is 0.2, so crouching
  // from 0 gives -0.1, then -0.18.
  PlayerPoseModifier = Mathf::Lerp(PlayerPoseModifier, target, 10 * runtime().deltaTime());
  if (Target) {
    Vector3 p = Target->position();
    p.y = anim->GetFloat("Aim") + TargetStartHeight + PlayerPoseModifier;
    Target->SetPosition(p);
  }
}

void AimScript::LateFrame() {
  if (!Chest || !Target) return;
  Chest->LookAt(Target->position());
  Chest->SetRotation(Chest->rotation() * Quaternion::Euler(Offset));
}

void AimScript::IkPass(int) {
  if (!anim || !WeaponIKLeft || !LeftHandTarget) return;
  anim->SetIKPositionWeight(AvatarIKGoal::LeftHand, 1);
  anim->SetIKRotationWeight(AvatarIKGoal::LeftHand, 1);
  anim->SetIKPosition(AvatarIKGoal::LeftHand, LeftHandTarget->position());
  anim->SetIKRotation(AvatarIKGoal::LeftHand, LeftHandTarget->rotation());
}

}  // namespace sk
