// ThirdPersonWeapon: registration.
#include "player/ThirdPersonWeapon.h"

#include "platform/audio/AudioSource.h"
#include "platform/audio/ParticleEffect.h"

namespace sk {

// Registers the component's six fields, each under a string equal to its member name. There is no
// behaviour here: the component is plain data that other code reads from a weapon model.
SKIRMISH_REGISTER(ThirdPersonWeapon, Component) {
  t.field("LeftHandTransform", &ThirdPersonWeapon::LeftHandTransform);
  t.field("MuzzleFlash", &ThirdPersonWeapon::MuzzleFlash);
  t.field("ThirdPersonAudioSource", &ThirdPersonWeapon::ThirdPersonAudioSource);
  t.field("WeaponFireSound", &ThirdPersonWeapon::WeaponFireSound);
  t.field("WeaponFireLoopSound", &ThirdPersonWeapon::WeaponFireLoopSound);
  t.field("WeaponHoldType", &ThirdPersonWeapon::WeaponHoldType);
}

}  // namespace sk
