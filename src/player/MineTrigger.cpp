// MineTrigger: tells an entering soldier it stepped on a mine.
#include "player/MineTrigger.h"

#include "platform/physics/Collider.h"

namespace sk {

SKIRMISH_REGISTER(MineTrigger, Behaviour) {}

void MineTrigger::TriggerEntered(Collider* other) {
  if (other && other->entity()->CompareTag("Player")) other->entity()->SendMessage("PlayerLandMine");
}

}  // namespace sk
