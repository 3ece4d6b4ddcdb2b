// DestroyAfterSomeTime: removes its entity, on this device only, a fixed time after its first
// frame (explosion smoke, death effects and other short-lived effects).
#pragma once

#include "platform/engine/Behaviour.h"

namespace sk {

class DestroyAfterSomeTime : public Behaviour {
  SKIRMISH_COMPONENT(DestroyAfterSomeTime)
 public:
  float TimeBeforeDestroy = 5;

  void FirstFrame() override;
  Routine DestroyAfterTime(float DestroyTime);
};

}  // namespace sk
