// PlayerBodyPartMultiplier: registration.
#include "player/PlayerBodyPartMultiplier.h"

namespace sk {

// Exposes the damage factor by name; the component has no behaviour itself.
SKIRMISH_REGISTER(PlayerBodyPartMultiplier, Component) {
  t.field("DamageModifier", &PlayerBodyPartMultiplier::DamageModifier);
}

}  // namespace sk
