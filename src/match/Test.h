// Test: the test mode. As deathmatch, except that it fades the level in, has the master client
// spawn the destroyable props and (once per stay in a room) the vehicles, and sends a dead
// player back to the spawn menu instead of respawning him.
#pragma once

#include "match/GameModeBase.h"

namespace sk {

class Test : public GameModeBase {
  SKIRMISH_COMPONENT(Test)
 public:
  void OnPlayerRespawn() override;

 protected:
  void BeforeStart() override;
  void BeforeStartTimeWritten() override;
  void AfterStartTimeWritten() override;
  void BeforeSpawnedSteps() override;
};

}  // namespace sk
