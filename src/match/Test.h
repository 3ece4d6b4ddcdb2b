// Test: the test mode — fades the level in, spawns props and vehicles, and returns to the spawn menu on respawn.
#pragma once

#include "match/GameModeBase.h"

namespace sk {

class Test : public GameModeBase {
  SKIRMISH_COMPONENT(Test)
 public:
};

}  // namespace sk
