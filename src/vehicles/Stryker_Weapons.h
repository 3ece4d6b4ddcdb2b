// Stryker_Weapons: the armoured vehicle's main gun, a seat behaviour of its gunner seat. Holding
// fire launches a networked shell from the barrel at most every FireRate_Main seconds, the first
// at once; every peer shows the muzzle flash and plays the shot.
#pragma once

#include <vector>

#include "platform/engine/Behaviour.h"
#include "platform/engine/Entity.h"

namespace sk {

class AudioClip;
class AudioSource;
class NetView;
class ParticleEffect;
class PlayerInputManager;

class Stryker_Weapons : public Behaviour {
  SKIRMISH_COMPONENT(Stryker_Weapons)
 public:
  Ref<NetView> Stryker_NetView;
  TemplateRef Main_Projectile;
  Ref<Transform> Stryker_Main_Barrel;
  Ref<ParticleEffect> Stryker_Muzzleflash_Main;
  Ref<AudioSource> Stryker_Main_Gun_Audiosource;
  std::vector<const AudioClip*> Stryker_Main_Gun_Sounds;

  void Activated() override;
  void Frame() override;
  void HandlePlayerInput();
  void Stryker_Main_Gun();
  void Stryker_Main_Gun_Visuals();

 private:
  float ShootTimer_Main = 0;
  float FireRate_Main = 0.5f;
  Ref<PlayerInputManager> m_input;
};

}  // namespace sk
