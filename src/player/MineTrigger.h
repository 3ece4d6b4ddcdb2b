// MineTrigger: a mine that goes off under every soldier who steps on it (it stays armed).
#pragma once

#include "platform/engine/Behaviour.h"

namespace sk {

class MineTrigger : public Behaviour {
  SKIRMISH_COMPONENT(MineTrigger)
 public:
  void TriggerEntered(Collider* other) override;
};

}  // namespace sk
