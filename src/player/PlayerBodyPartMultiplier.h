// PlayerBodyPartMultiplier: the damage factor of one hit zone of the third-person body (head,
// torso, arms, legs); hit resolution passes it with the damage.
#pragma once

#include "platform/engine/Component.h"

namespace sk {

class PlayerBodyPartMultiplier : public Component {
  SKIRMISH_COMPONENT(PlayerBodyPartMultiplier)
 public:
  float DamageModifier = 1;
};

}  // namespace sk
