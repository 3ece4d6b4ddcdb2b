// AnimationSystem: steps every active Animator and AnimationClipPlayer of a Runtime once a
// frame, after LateFrame (game time, so a time scale of 0 holds them), and raises the
// animators' IkPass.
#pragma once

#include <vector>

#include "platform/engine/Runtime.h"

namespace sk {

class Animator;
class AnimationClipPlayer;

class AnimationSystem : public RuntimeService {
 public:
  explicit AnimationSystem(Runtime& runtime);
  void OnPhase(FramePhase phase) override;

  void Add(Animator* animator);
  void Remove(Animator* animator);
  void Add(AnimationClipPlayer* player);
  void Remove(AnimationClipPlayer* player);

 private:
  Runtime& m_runtime;
  std::vector<Ref<Animator>> m_animators;
  std::vector<Ref<AnimationClipPlayer>> m_players;
};

}  // namespace sk
