// AudioSystem: the recording mixer.
#include "platform/audio/AudioSystem.h"

#include <cstdio>

#include "platform/audio/AudioListener.h"

namespace sk {

// Turns every started sound into a record with an estimated heard volume and keeps the latest in a
// bounded queue. Sources and PlayClipAtPoint both go through Record, which measures from the front
// of m_listeners, stores the play and then raises onPlay. Count and Last search only what the
// queue still holds, while m_total keeps counting through trimming and Clear.
AudioSystem::AudioSystem(Runtime& runtime) : m_runtime(runtime) {}

void AudioSystem::PlayClipAtPoint(const AudioClip* clip, const Vector3& position, float volume) {
  if (!clip) return;
  AudioPlay p;
  p.clip = clip->name;
  p.time = m_runtime.timeAsDouble();
  p.position = position;
  p.volume = volume;
  p.oneShot = true;
  p.spatialBlend = 1;
  Record(std::move(p), 1, 500);
}

AudioListener* AudioSystem::activeListener() const {
  for (const auto& l : m_listeners)
    if (l) return l.get();
  return nullptr;
}

void AudioSystem::Record(AudioPlay play, float minDistance, float maxDistance) {
  play.heardVolume = play.volume;
  if (play.spatialBlend > 0) {
    // Empty references go first, so that front() below is a listener that can be dereferenced.
    std::erase_if(m_listeners, [](const Ref<AudioListener>& l) { return !l; });
    if (!m_listeners.empty()) {
      AudioListener* listener = m_listeners.front().get();
      const float d = Vector3::Distance(listener->transform()->position(), play.position);
      float falloff = 1;
      // Without a range to fade over, the sound cuts off hard at minDistance, and the division
      // below never sees zero.
      if (maxDistance <= minDistance)
        falloff = d <= minDistance ? 1.0f : 0.0f;
      else if (d > minDistance)
        falloff = Mathf::Clamp01(1 - (d - minDistance) / (maxDistance - minDistance));
      // With distances 1 to 5 and the listener 3 away, falloff is 0.5; a spatial blend of 0.5
      // softens that to 0.75, so volume 0.8 is heard as 0.6.
      play.heardVolume = play.volume * Mathf::Lerp(1, falloff, play.spatialBlend);
    }
  }
  ++m_total;
  m_played.push_back(std::move(play));
  if (m_played.size() > kCapacity) m_played.pop_front();
  // Handlers get a reference into m_played, so they must copy whatever they keep: trimming or
  // Clear destroys the record.
  onPlay.Raise(m_played.back());
}

void AudioSystem::AddListener(AudioListener* listener) {
  for (auto& l : m_listeners)
    if (l.get() == listener) return;
  m_listeners.emplace_back(listener);
}

void AudioSystem::RemoveListener(AudioListener* listener) {
  std::erase_if(m_listeners, [&](const Ref<AudioListener>& l) { return !l || l.get() == listener; });
}

int AudioSystem::Count(std::string_view clip, std::string_view source) const {
  int n = 0;
  for (const AudioPlay& p : m_played)
    if (p.clip == clip && (source.empty() || p.source == source)) ++n;
  return n;
}

// Searches from the newest play back. The pointer is valid only while its record stays in the
// queue.
const AudioPlay* AudioSystem::Last(std::string_view clip) const {
  for (auto it = m_played.rbegin(); it != m_played.rend(); ++it)
    if (clip.empty() || it->clip == clip) return &*it;
  return nullptr;
}

std::string AudioSystem::Describe(const AudioPlay& p) {
  char when[32];
  std::snprintf(when, sizeof when, "%.3f", p.time);  // frame sums print with float noise otherwise
  std::string s = std::string(when) + " " + p.clip;
  if (!p.source.empty()) s += " from " + p.source;
  s += " at (" + FormatFloat(p.position.x) + ", " + FormatFloat(p.position.y) + ", " + FormatFloat(p.position.z) + ")";
  s += " volume " + FormatFloat(p.volume);
  if (p.heardVolume != p.volume) s += " (heard " + FormatFloat(p.heardVolume) + ")";
  if (p.loop) s += " looping";
  return s;
}

}  // namespace sk
