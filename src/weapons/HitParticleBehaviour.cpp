// HitParticleBehaviour: the impact sound and the effect's own removal.
#include "weapons/HitParticleBehaviour.h"

#include "platform/audio/AudioSource.h"
#include "platform/engine/Runtime.h"

namespace sk {

SKIRMISH_REGISTER(HitParticleBehaviour, Behaviour) {
  t.field("SurfaceParticleAudioSource", &HitParticleBehaviour::SurfaceParticleAudioSource);
  t.field("SurfaceParticleSoundEffects", &HitParticleBehaviour::SurfaceParticleSoundEffects);
  t.field("DestroyTimer", &HitParticleBehaviour::DestroyTimer);
}

void HitParticleBehaviour::FirstFrame() {
  const int n = static_cast<int>(SurfaceParticleSoundEffects.size());
  // A missing sound or source is only logged: the timer below starts in both cases, so a silent
  // effect is removed as well.
  if (n == 0 || !SurfaceParticleAudioSource) {
    runtime().log().Warning("HitParticleBehaviour on \"" + entity()->Path() + "\" has no sound to play");
  } else {
    SurfaceParticleAudioSource->PlayOneShot(SurfaceParticleSoundEffects[runtime().random().Range(0, n)], 1);
  }
  // DestroyTimer is read once, here, and passed by value; changing the field afterwards does not
  // move the removal.
  StartRoutine(DestroyAfterTime(DestroyTimer));
}

Routine HitParticleBehaviour::DestroyAfterTime(float TimeToWait) {
  co_await WaitSeconds{TimeToWait};
  runtime().Destroy(entity());
}

}  // namespace sk
