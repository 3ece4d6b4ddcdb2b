// ParticleEffect: timing on the game clock.
#include "platform/audio/ParticleEffect.h"

#include "platform/engine/Runtime.h"

namespace sk {

// Keeps only a start time on the runtime's game clock: Play stamps it, and isPlaying compares it
// with the current time on demand, so no per-frame update is needed.
SKIRMISH_REGISTER(ParticleEffect, Behaviour) {
  t.field("duration", &ParticleEffect::duration);
  t.field("loop", &ParticleEffect::loop);
  t.field("playOnAwake", &ParticleEffect::playOnAwake);
  t.method("Play", &ParticleEffect::Play);
  t.method("Stop", &ParticleEffect::Stop);
}

void ParticleEffect::Play() {
  m_playing = true;
  m_start = runtime().timeAsDouble();
  ++m_playCount;
}

void ParticleEffect::Stop() { m_playing = false; }

bool ParticleEffect::isPlaying() const {
  // The 1e-6 lets a clock a rounding error short of `duration` count as finished.
  return m_playing && (loop || runtime().timeAsDouble() - m_start + 1e-6 < duration);
}

void ParticleEffect::Activated() {
  if (playOnAwake) Play();
}

}  // namespace sk
