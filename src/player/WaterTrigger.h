// WaterTrigger: a water volume; the soldier wades while inside.
#pragma once

#include "platform/engine/Behaviour.h"

namespace sk {

class WaterTrigger : public Behaviour {
  SKIRMISH_COMPONENT(WaterTrigger)
 public:
  void TriggerEntered(Collider* other) override;
  void TriggerExited(Collider* other) override;
};

}  // namespace sk
