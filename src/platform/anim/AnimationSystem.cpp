// AnimationSystem: the once-a-frame step of animators and clip players.
#include "platform/anim/AnimationSystem.h"

#include <algorithm>

#include "platform/anim/AnimationClipPlayer.h"
#include "platform/anim/Animator.h"

namespace sk {

// Keeps the lists of active animators and clip players, which they join and leave in their
// Activated and Deactivated hooks, and steps them in the Animation phase. Clip players settle
// first; then an animator advances its states and raises its IK pass before the next one is
// handled.
AnimationSystem::AnimationSystem(Runtime& runtime) : m_runtime(runtime) {
  runtime.AddPhaseListener(FramePhase::Animation, this);
}

void AnimationSystem::Add(Animator* animator) {
  for (auto& a : m_animators)
    if (a.get() == animator) return;
  m_animators.emplace_back(animator);
}

// Also sweeps out references whose animator no longer exists.
void AnimationSystem::Remove(Animator* animator) {
  std::erase_if(m_animators, [&](const Ref<Animator>& a) { return !a || a.get() == animator; });
}

void AnimationSystem::Add(AnimationClipPlayer* player) {
  for (auto& p : m_players)
    if (p.get() == player) return;
  m_players.emplace_back(player);
}

void AnimationSystem::Remove(AnimationClipPlayer* player) {
  std::erase_if(m_players, [&](const Ref<AnimationClipPlayer>& p) { return !p || p.get() == player; });
}

void AnimationSystem::OnPhase(FramePhase phase) {
  if (phase != FramePhase::Animation) return;
  const float dt = m_runtime.deltaTime();
  // Copies: state notifications and IK passes may add or remove animators.
  const auto players = m_players;
  for (const auto& p : players)
    if (p && p->isActiveAndEnabled()) p->Advance();
  // One added during the loop waits for the next frame, because the loop walks the copy.
  const auto animators = m_animators;
  for (const auto& a : animators) {
    if (!a || !a->isActiveAndEnabled()) continue;
    a->AdvanceStates(dt);
    // Checked again because a state notification inside AdvanceStates may have disabled or
    // destroyed the animator.
    if (a && a->isActiveAndEnabled()) a->RaiseIkPass();
  }
}

}  // namespace sk
