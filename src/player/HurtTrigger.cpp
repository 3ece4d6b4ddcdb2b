// HurtTrigger: tells an entering soldier its damage.
#include "player/HurtTrigger.h"

#include "platform/engine/Runtime.h"
#include "platform/physics/Collider.h"

namespace sk {

// Passes its damage to a "Player" entity that enters, as a message that PlayerInteractables
// answers by sending the damage over the network.
SKIRMISH_REGISTER(HurtTrigger, Behaviour) { t.field("DamagePerTick", &HurtTrigger::DamagePerTick); }

void HurtTrigger::Created() {
  // Zero is accepted and stays harmless, because PlayerInteractables::PlayerHurtTrigger returns at
  // once on 0.
  if (DamagePerTick >= 0) return;
  runtime().log().Error("HurtTrigger \"" + entity()->Path() + "\": DamagePerTick " + std::to_string(DamagePerTick) +
                        " is negative; the zone is switched off");
  SetEnabled(false);
}

void HurtTrigger::TriggerEntered(Collider* other) {
  if (other && other->entity()->CompareTag("Player"))
    other->entity()->SendMessage("PlayerHurtTrigger", Value(DamagePerTick));
}

}  // namespace sk
