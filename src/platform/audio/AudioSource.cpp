// AudioSource: timing on the game clock and recording with the mixer.
#include "platform/audio/AudioSource.h"

#include <cmath>

#include "platform/audio/AudioSystem.h"
#include "platform/engine/Runtime.h"

namespace sk {

// Keeps playback as a start time on the game clock rather than as a running sound: whether the
// source plays, and how far it has got, is worked out on demand from m_start, the pitch and the
// clip's length. Play and PlayOneShot both hand an AudioPlay to the AudioSystem, but only Play
// touches that state. A pause freezes the clock at m_pausedAt until UnPause shifts m_start.
SKIRMISH_REGISTER(AudioSource, Behaviour) {
  t.field("clip", &AudioSource::clip);
  t.field("loop", &AudioSource::loop);
  t.field("volume", &AudioSource::volume);
  t.field("pitch", &AudioSource::pitch);
  t.field("spatialBlend", &AudioSource::spatialBlend);
  t.field("minDistance", &AudioSource::minDistance);
  t.field("maxDistance", &AudioSource::maxDistance);
  t.field("playOnAwake", &AudioSource::playOnAwake);
  t.field("mute", &AudioSource::mute);
  t.method("Play", &AudioSource::Play);
  t.method("Stop", &AudioSource::Stop);
  t.method("PlayOneShot", &AudioSource::PlayOneShotOwnClip);
}

namespace {
// Game time is a sum of frame steps; a clip that ends "at" a frame must not miss it by a hair.
constexpr double kTimeSlack = 1e-6;
}  // namespace

float AudioSource::Length() const {
  if (!clip) return 0;
  // The sign of the pitch is ignored and its size is floored at 0.01, which avoids a division by
  // zero: a 2 s clip lasts 1 s at pitch 2 and 200 s at pitch 0.
  const float p = std::fabs(pitch);
  return p > 0.01f ? clip->length / p : clip->length / 0.01f;
}

double AudioSource::Elapsed() const {
  const double now = m_paused ? m_pausedAt : runtime().timeAsDouble();
  return now - m_start;
}

bool AudioSource::CanPlay(const char* what) {
  if (isActiveAndEnabled()) return true;
  if (!m_warnedSilent) {
    m_warnedSilent = true;
    runtime().log().Warning("AudioSource \"" + entity()->Path() + "\": " + what + " on a source that is " +
                            (enabled() ? "not active" : "disabled") + " plays nothing");
  }
  return false;
}

void AudioSource::Play() {
  if (!clip || !CanPlay("Play")) return;
  m_playing = true;
  m_paused = false;
  m_start = runtime().timeAsDouble();
  AudioPlay p;
  p.clip = clip->name;
  p.time = m_start;
  p.position = transform()->position();
  p.volume = mute ? 0 : volume;
  p.source = entity()->name();
  p.loop = loop;
  p.spatialBlend = Mathf::Clamp01(spatialBlend);
  runtime().Service<AudioSystem>().Record(std::move(p), minDistance, maxDistance);
}

void AudioSource::PlayOneShot(const AudioClip* oneShot, float volumeScale) {
  if (!oneShot || !CanPlay("PlayOneShot")) return;
  AudioPlay p;
  p.clip = oneShot->name;
  p.time = runtime().timeAsDouble();
  p.position = transform()->position();
  p.volume = mute ? 0 : volume * volumeScale;
  p.source = entity()->name();
  p.oneShot = true;
  p.spatialBlend = Mathf::Clamp01(spatialBlend);
  runtime().Service<AudioSystem>().Record(std::move(p), minDistance, maxDistance);
}

void AudioSource::Stop() {
  m_playing = false;
  m_paused = false;
}

void AudioSource::Pause() {
  if (!isPlaying() || m_paused) return;
  m_paused = true;
  m_pausedAt = runtime().timeAsDouble();
}

void AudioSource::UnPause() {
  if (!m_paused) return;
  // Moving the start forward by the paused time keeps Elapsed continuous: started at 10, paused at
  // 12 and resumed at 15, m_start becomes 13 and 2 s have still elapsed.
  m_start += runtime().timeAsDouble() - m_pausedAt;
  m_paused = false;
}

bool AudioSource::isPlaying() const {
  if (!m_playing || !clip) return false;
  if (m_paused) return false;
  // m_playing stays true after a clip runs out, so the elapsed time decides here.
  return loop || Elapsed() + kTimeSlack < Length();
}

float AudioSource::time() const {
  if (!m_playing || !clip) return 0;
  const double t = Elapsed() * std::fabs(pitch);
  // At pitch 2, 3 s into a looping 4 s clip gives 6 mod 4 = 2. The length check keeps fmod from a
  // zero divisor.
  if (loop && clip->length > 0) return static_cast<float>(std::fmod(t, clip->length));
  return static_cast<float>(std::min<double>(t, clip->length));
}

void AudioSource::Activated() {
  if (playOnAwake && clip) Play();
}

// Stop also clears a pause, so a source paused before deactivation does not resume when it is
// activated again.
void AudioSource::Deactivated() { Stop(); }

}  // namespace sk
