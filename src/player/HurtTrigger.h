// HurtTrigger: a volume that hurts the soldier entering it, once per entry.
#pragma once

#include "platform/engine/Behaviour.h"

namespace sk {

class HurtTrigger : public Behaviour {
  SKIRMISH_COMPONENT(HurtTrigger)
 public:
  int DamagePerTick = 999;

  // A negative damage would heal: it is a content error, and the zone stays off.
  void Created() override;
  void TriggerEntered(Collider* other) override;
};

}  // namespace sk
