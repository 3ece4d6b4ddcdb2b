// HitParticleBehaviour: an impact effect's sound and lifetime: one of its surface sounds, chosen
// at random, plays once, and the effect removes itself (on this device) after DestroyTimer.
#pragma once

#include <vector>

#include "platform/engine/Assets.h"
#include "platform/engine/Behaviour.h"

namespace sk {

class AudioSource;

class HitParticleBehaviour : public Behaviour {
  SKIRMISH_COMPONENT(HitParticleBehaviour)
 public:
  Ref<AudioSource> SurfaceParticleAudioSource;
  std::vector<const AudioClip*> SurfaceParticleSoundEffects;
  float DestroyTimer = 2;

  void FirstFrame() override;
  Routine DestroyAfterTime(float TimeToWait);
};

}  // namespace sk
