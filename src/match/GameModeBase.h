// GameModeBase: the life cycle shared by the four game modes (DM, Test, TDM, GG): activation
// and subscription, start of the match, spawn menu, spawn and respawn, loadout, clock and its
// display, scoreboard, end of the match, the pause before the next map and deactivation.
// Each mode derives from it and states only its differences.
#pragma once

#include "platform/engine/Behaviour.h"

namespace sk {

class GameModeBase : public Behaviour {
  SKIRMISH_COMPONENT(GameModeBase)
 public:
};

}  // namespace sk
