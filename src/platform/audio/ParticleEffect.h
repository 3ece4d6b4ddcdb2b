// ParticleEffect: a burst or stream of particles (muzzle flash, impact, explosion smoke).
// Headless it is its timing: Play starts it, it plays for `duration` seconds of game time (or
// until Stop when looping). With playOnAwake it starts whenever it becomes active.
#pragma once

#include "platform/engine/Behaviour.h"

namespace sk {

class ParticleEffect : public Behaviour {
  SKIRMISH_COMPONENT(ParticleEffect)
 public:
  float duration = 1;
  bool loop = false;
  bool playOnAwake = true;

  void Play();
  void Stop();
  bool isPlaying() const;
  // Times Play was called, for tests and the demo.
  int playCount() const { return m_playCount; }

  void Activated() override;
  void Deactivated() override { Stop(); }

 private:
  bool m_playing = false;
  double m_start = 0;
  int m_playCount = 0;
};

}  // namespace sk
