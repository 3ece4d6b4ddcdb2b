// Test: the test mode's differences from the shared life cycle.
#include "match/Test.h"

#include "match/GameManager.h"

namespace sk {

SKIRMISH_REGISTER(Test, GameModeBase) {}

void Test::BeforeStart() {
  if (MatchScreen* s = screen()) s->LevelFadeIn();
}

void Test::BeforeStartTimeWritten() {
  // The props manager arrives with the destroyable props; until then there is nothing to spawn.
  CallOnSceneComponent("DestroyAbleObjectManager", "Init");
}

void Test::AfterStartTimeWritten() {
  GameManager* gm = this->gm();
  if (!gm) return;
  for (const MapSettings& map : gm->MapList) {
    if (!(map == gm->CurrentMap) || !map.AllowVehicles || !gm->CanSpawnVehicles) continue;
    if (CallOnSceneComponent("VehicleManager", "Init")) gm->CanSpawnVehicles = false;
  }
}

void Test::OnPlayerRespawn() { ShowSpawnMenu(); }

void Test::BeforeSpawnedSteps() { FreezeControls(false); }

}  // namespace sk
