// AnimationClipPlayer: the clip-animation component ("Animation" in content): a set of clips by
// name, with their lengths from content/assets.json, played one at a time — Play, CrossFade
// (the old clip fades out while the new one is already current), PlayQueued (after the
// current one ends), Rewind and Stop. The default `clip` plays when the component becomes
// active if `playAutomatically` is on. Headless, a clip plays for its length of game time
// (once), or forever (the other wrap modes). Every query settles the clock first, so game code
// running in the frame that reaches a clip's end already sees it ended (and the next queued
// clip playing), not only after the animation step.
#pragma once

#include <string_view>
#include <vector>

#include "platform/engine/Assets.h"
#include "platform/engine/Behaviour.h"

namespace sk {

enum class WrapMode { Once, Loop, PingPong, ClampForever };
SKIRMISH_ENUM(WrapMode, "Once Loop PingPong ClampForever")

class AnimationClipPlayer : public Behaviour {
  SKIRMISH_COMPONENT(AnimationClipPlayer)
 public:
  const AnimationClip* clip = nullptr;  // the default clip
  std::vector<const AnimationClip*> clips;
  bool playAutomatically = true;
  WrapMode wrapMode = WrapMode::Once;

  // The default clip; false when there is none.
  bool Play();
  // Stops everything else and plays the clip from its start; false (with a warning) for a
  // clip this player does not have.
  bool Play(std::string_view name);
  bool CrossFade(std::string_view name, float fadeLength = 0.3f);
  // Plays after everything queued so far; at once when nothing plays.
  bool PlayQueued(std::string_view name);
  // Back to the start of the current clip (or of the named one, if it plays).
  void Rewind();
  void Rewind(std::string_view name);
  void Stop();
  void Stop(std::string_view name);

  bool IsPlaying() const;
  bool IsPlaying(std::string_view name) const;
  // The clip played last (the one a cross-fade goes to); nullptr when nothing plays.
  const AnimationClip* currentClip() const;
  // A clip of this player by name (the default clip included).
  const AnimationClip* GetClip(std::string_view name) const;
  // Seconds the current clip has played.
  float time() const;
  int queuedCount() const {
    Settle();
    return static_cast<int>(m_queue.size());
  }

  void Activated() override;
  void Deactivated() override;
  void Destroyed() override;
  // Called by the AnimationSystem once a frame: ends clips, starts queued ones.
  void Advance() { Settle(); }

  // Wrappers for content bindings.
  void PlayByName(const std::string& name) { Play(name); }
  void CrossFadeByName(const std::string& name) { CrossFade(name); }

 private:
  struct Playing {
    const AnimationClip* clip = nullptr;
    double start = 0;        // game time it began
    double fadeEnd = -1;     // fading out until then; -1 when not fading
  };
  const AnimationClip* Require(std::string_view name, const char* action) const;
  void Start(const AnimationClip* c, double at);
  bool Ends() const { return wrapMode == WrapMode::Once; }
  double Now() const;
  // Ends what has reached its end by now and starts what was queued behind it. Queries call
  // it too: the state is a function of the game clock, cached here.
  void Settle() const;

  mutable std::vector<Playing> m_playing;  // the current clip last
  mutable std::vector<const AnimationClip*> m_queue;
};

}  // namespace sk
