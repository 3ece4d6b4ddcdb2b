// AudioSource: a sound emitter on an entity. Play starts its clip (from the start); it is
// playing while the clip's length (divided by the pitch) has not elapsed in game time, or
// for ever while looping, until Stop. PlayOneShot fires a clip over whatever plays without
// touching isPlaying. With playOnAwake the clip starts whenever the source becomes active;
// deactivation stops it. Every start is recorded by the Runtime's AudioSystem. A source on an
// inactive entity, or a disabled one, plays nothing (as a real mixer refuses it), with one
// warning per source.
#pragma once

#include "platform/engine/Assets.h"
#include "platform/engine/Behaviour.h"

namespace sk {

class AudioSource : public Behaviour {
  SKIRMISH_COMPONENT(AudioSource)
 public:
  const AudioClip* clip = nullptr;
  bool loop = false;
  float volume = 1;
  float pitch = 1;
  float spatialBlend = 0;
  float minDistance = 1;
  float maxDistance = 500;
  bool playOnAwake = true;
  bool mute = false;

  void Play();
  void Stop();
  void Pause();
  void UnPause();
  void PlayOneShot(const AudioClip* oneShot, float volumeScale = 1);
  bool isPlaying() const;
  // Seconds into the clip (0 when stopped).
  float time() const;

  void Activated() override;
  void Deactivated() override;

  // For content bindings: the source's own clip as a one-shot.
  void PlayOneShotOwnClip() { PlayOneShot(clip); }

 private:
  float Length() const;
  double Elapsed() const;
  bool CanPlay(const char* what);
  bool m_warnedSilent = false;
  bool m_playing = false;
  bool m_paused = false;
  double m_start = 0;
  double m_pausedAt = 0;
};

}  // namespace sk
