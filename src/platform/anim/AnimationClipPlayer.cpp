// AnimationClipPlayer: clip timing on the game clock, cross-fades and the queue.
#include "platform/anim/AnimationClipPlayer.h"

#include <algorithm>

#include "platform/anim/AnimationSystem.h"
#include "platform/engine/Runtime.h"

namespace sk {

// Plays named clips against the game clock without a running counter: an entry in m_playing stores
// its start time, and Settle works out from Now() what has ended and which queued clip took over.
// The play calls look the name up through Require, then edit m_playing and m_queue. The current
// clip is the last entry and has no fade end; entries before it are fading out. Queries settle
// first, so their answer does not depend on whether AnimationSystem has stepped yet.
SKIRMISH_REGISTER(AnimationClipPlayer, Behaviour) {
  t.field("clip", &AnimationClipPlayer::clip);
  t.field("clips", &AnimationClipPlayer::clips);
  t.field("playAutomatically", &AnimationClipPlayer::playAutomatically);
  t.field("wrapMode", &AnimationClipPlayer::wrapMode);
  t.method("Play", &AnimationClipPlayer::PlayByName);
  t.method("CrossFade", &AnimationClipPlayer::CrossFadeByName);
  t.method("Stop", static_cast<void (AnimationClipPlayer::*)()>(&AnimationClipPlayer::Stop));
  t.method("Rewind", static_cast<void (AnimationClipPlayer::*)()>(&AnimationClipPlayer::Rewind));
}

namespace {
// Game time is a sum of frame steps; a clip that ends "at" a frame must not miss it by a hair.
constexpr double kTimeSlack = 1e-6;
}  // namespace

double AnimationClipPlayer::Now() const { return runtime().timeAsDouble(); }

// The default clip wins over a clip of the same name in the list, and null list entries are
// skipped.
const AnimationClip* AnimationClipPlayer::GetClip(std::string_view name) const {
  if (clip && clip->name == name) return clip;
  for (const AnimationClip* c : clips)
    if (c && c->name == name) return c;
  return nullptr;
}

const AnimationClip* AnimationClipPlayer::Require(std::string_view name, const char* action) const {
  const AnimationClip* c = GetClip(name);
  if (!c)
    runtime().log().Warning("AnimationClipPlayer \"" + entity()->Path() + "\": " + action + ": no clip \"" +
                            std::string(name) + "\"");
  return c;
}

// Drops an older entry of the same clip first, so a clip is in m_playing at most once; the new
// entry goes last, which makes it current.
void AnimationClipPlayer::Start(const AnimationClip* c, double at) {
  std::erase_if(m_playing, [&](const Playing& p) { return p.clip == c; });
  m_playing.push_back({c, at, -1});
}

bool AnimationClipPlayer::Play() {
  if (!clip) return false;
  return Play(clip->name);
}

bool AnimationClipPlayer::Play(std::string_view name) {
  const AnimationClip* c = Require(name, "Play");
  if (!c) return false;
  m_playing.clear();
  m_queue.clear();
  Start(c, Now());
  return true;
}

// Fading to the clip that is already current leaves it running from where it is, but still empties
// the queue.
bool AnimationClipPlayer::CrossFade(std::string_view name, float fadeLength) {
  Settle();
  const AnimationClip* c = Require(name, "CrossFade");
  if (!c) return false;
  m_queue.clear();
  if (currentClip() == c) return true;
  const double now = Now();
  // A clip that was fading out and is wanted again restarts from its beginning. With no fade
  // length the others are cut at once.
  std::erase_if(m_playing, [&](const Playing& p) { return p.clip == c || fadeLength <= 0; });
  // A fade already under way may be shortened but not extended: at time 10 with a 0.3 fade, an
  // entry ending at 10.1 keeps 10.1, one ending at 10.5 moves to 10.3.
  for (Playing& p : m_playing)
    if (p.fadeEnd < 0 || p.fadeEnd > now + fadeLength) p.fadeEnd = now + fadeLength;
  Start(c, now);
  return true;
}

bool AnimationClipPlayer::PlayQueued(std::string_view name) {
  Settle();
  const AnimationClip* c = Require(name, "PlayQueued");
  if (!c) return false;
  // Clips that are merely fading out do not count as current, so they are dropped and the new clip
  // starts now.
  if (!currentClip()) {
    m_playing.clear();
    Start(c, Now());
  } else {
    m_queue.push_back(c);
  }
  return true;
}

void AnimationClipPlayer::Rewind() {
  Settle();
  if (!m_playing.empty() && m_playing.back().fadeEnd < 0) m_playing.back().start = Now();
}

void AnimationClipPlayer::Rewind(std::string_view name) {
  Settle();
  for (Playing& p : m_playing)
    if (p.clip->name == name) p.start = Now();
}

void AnimationClipPlayer::Stop() {
  m_playing.clear();
  m_queue.clear();
}

void AnimationClipPlayer::Stop(std::string_view name) {
  std::erase_if(m_playing, [&](const Playing& p) { return p.clip->name == name; });
  std::erase_if(m_queue, [&](const AnimationClip* c) { return c->name == name; });
}

bool AnimationClipPlayer::IsPlaying() const {
  Settle();
  return !m_playing.empty();
}

bool AnimationClipPlayer::IsPlaying(std::string_view name) const {
  Settle();
  for (const Playing& p : m_playing)
    if (p.clip->name == name) return true;
  return false;
}

const AnimationClip* AnimationClipPlayer::currentClip() const {
  Settle();
  return !m_playing.empty() && m_playing.back().fadeEnd < 0 ? m_playing.back().clip : nullptr;
}

float AnimationClipPlayer::time() const {
  Settle();
  return currentClip() ? static_cast<float>(Now() - m_playing.back().start) : 0.0f;
}

// Const because queries call it; the lists it edits are mutable. Fades are removed in all wrap
// modes, but clips end and the queue moves on in Once mode alone.
void AnimationClipPlayer::Settle() const {
  if (m_playing.empty()) return;
  const double now = Now();
  std::erase_if(m_playing, [&](const Playing& p) { return p.fadeEnd >= 0 && p.fadeEnd <= now + kTimeSlack; });
  if (!Ends()) return;
  // A queued clip starts the moment the one before it ends, so a chain keeps exact time even
  // when several short clips end within one frame.
  while (!m_playing.empty() && m_playing.back().fadeEnd < 0) {
    const Playing& current = m_playing.back();
    // Taken before pop_back, which invalidates `current`. Example: clips of 0.4 and 0.3 seconds,
    // started at 10 and settled at 10.8: the second starts at 10.4, ends at 10.7, and both are
    // gone in one call.
    const double end = current.start + current.clip->length;
    if (end > now + kTimeSlack) break;
    m_playing.pop_back();
    if (m_queue.empty()) break;
    const AnimationClip* next = m_queue.front();
    m_queue.erase(m_queue.begin());
    std::erase_if(m_playing, [&](const Playing& p) { return p.clip == next; });
    m_playing.push_back({next, end, -1});
  }
}

void AnimationClipPlayer::Activated() {
  runtime().Service<AnimationSystem>().Add(this);
  if (playAutomatically && clip) Play();
}

// Stopping here means a reactivated player does not resume its old clip; Activated starts the
// default one afresh if asked to.
void AnimationClipPlayer::Deactivated() {
  Stop();
  if (auto* s = runtime().FindService<AnimationSystem>()) s->Remove(this);
}

void AnimationClipPlayer::Destroyed() {
  if (auto* s = runtime().FindService<AnimationSystem>()) s->Remove(this);
}

}  // namespace sk
