// ThirdPersonWeapon: what one third-person weapon model offers the body that holds it — the
// left hand's grip, the muzzle flash, the shot sounds and the holding pose.
#pragma once

#include <vector>

#include "platform/engine/Assets.h"
#include "platform/engine/Component.h"

namespace sk {

class AudioSource;
class ParticleEffect;

class ThirdPersonWeapon : public Component {
  SKIRMISH_COMPONENT(ThirdPersonWeapon)
 public:
  Ref<Transform> LeftHandTransform;
  Ref<ParticleEffect> MuzzleFlash;
  Ref<AudioSource> ThirdPersonAudioSource;
  std::vector<const AudioClip*> WeaponFireSound;  // entry 0 is the shot
  const AudioClip* WeaponFireLoopSound = nullptr;
  int WeaponHoldType = 0;  // the animator's "WeaponType"
};

}  // namespace sk
