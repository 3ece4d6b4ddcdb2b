// AudioSystem: the mixer of one Runtime. Headless it records every sound started (the last
// kCapacity of them) so tests can ask what was heard and the demo can print it; a window's
// mixer will play them as well.
//
// Heard volume: a positional sound (spatialBlend > 0) falls off linearly from minDistance to
// maxDistance from the first active AudioListener, blended with the flat volume by the
// spatial blend — an estimate for tests, not a model of any real mixer's curve.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/AudioPlay.h"
#include "platform/engine/Assets.h"
#include "platform/engine/Event.h"
#include "platform/engine/Runtime.h"

namespace sk {

class AudioListener;

class AudioSystem : public RuntimeService {
 public:
  static constexpr std::size_t kCapacity = 10000;

  explicit AudioSystem(Runtime& runtime);

  // A flat sound at a point, from nobody (explosions left behind by destroyed entities).
  void PlayClipAtPoint(const AudioClip* clip, const Vector3& position, float volume = 1);

  // Called by audio sources.
  void Record(AudioPlay play, float minDistance, float maxDistance);
  // Called by listeners as they become active and inactive; the first active one hears.
  void AddListener(AudioListener* listener);
  void RemoveListener(AudioListener* listener);
  // The listener that hears (the first active one); nullptr for none.
  AudioListener* activeListener() const;

  const std::deque<AudioPlay>& played() const { return m_played; }
  std::size_t totalPlayed() const { return m_total; }
  // How many recorded plays used the clip (optionally only from one source entity).
  int Count(std::string_view clip, std::string_view source = {}) const;
  const AudioPlay* Last(std::string_view clip = {}) const;
  void Clear() { m_played.clear(); }
  // Raised for every play, e.g. for the demo's terminal.
  Event<const AudioPlay&> onPlay;

  // "1.250 Footstep1 from Ann at (1, 0, 2) volume 0.8 (heard 0.4)"
  static std::string Describe(const AudioPlay& play);

 private:
  Runtime& m_runtime;
  std::deque<AudioPlay> m_played;
  std::size_t m_total = 0;
  std::vector<Ref<AudioListener>> m_listeners;
};

}  // namespace sk
