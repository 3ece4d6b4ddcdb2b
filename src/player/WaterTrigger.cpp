// WaterTrigger: tells the soldier it entered or left the water.
#include "player/WaterTrigger.h"

#include "platform/physics/Collider.h"

namespace sk {

SKIRMISH_REGISTER(WaterTrigger, Behaviour) {}

void WaterTrigger::TriggerEntered(Collider* other) {
  if (other && other->entity()->CompareTag("Player")) other->entity()->SendMessage("PlayerEnterWater");
}

void WaterTrigger::TriggerExited(Collider* other) {
  if (other && other->entity()->CompareTag("Player")) other->entity()->SendMessage("PlayerExitWater");
}

}  // namespace sk
