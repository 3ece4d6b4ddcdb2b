// Test: the test mode's differences from the shared life cycle.
#include "match/Test.h"

#include "match/GameManager.h"
#include "player/PlayerInputManager.h"
#include "ui/InGameUI.h"

namespace sk {

SKIRMISH_REGISTER(Test, GameModeBase) {}

void Test::BeforeStart() {
  if (InGameUI* ui = InGameUI::instance()) ui->LevelFadeIn();
}

void Test::BeforeStartTimeWritten() {
  // The props manager arrives with the destroyable props; until then there is nothing to spawn.
  CallOnSceneComponent("DestroyAbleObjectManager", "Init");
}

void Test::AfterStartTimeWritten() {
  GameManager* gm = GameManager::instance();
  if (!gm) return;
  for (const MapSettings& map : gm->MapList) {
    if (!(map == gm->CurrentMap) || !map.AllowVehicles || !gm->CanSpawnVehicles) continue;
    if (CallOnSceneComponent("VehicleManager", "Init")) gm->CanSpawnVehicles = false;
  }
}

void Test::OnPlayerRespawn() { ShowSpawnMenu(); }

void Test::BeforeSpawnedSteps() {
  if (PlayerInputManager* input = PlayerInputManager::instance()) input->FreezePlayerControls = false;
}

}  // namespace sk
