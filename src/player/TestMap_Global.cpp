// TestMap_Global: ambient clip 1, looping, quiet.
#include "player/TestMap_Global.h"

#include "match/GameManager.h"

namespace sk {

// On its first frame it asks the GameManager singleton for looping ambient sound, and logs an
// error when none exists.
SKIRMISH_REGISTER(TestMap_Global, Behaviour) {}

void TestMap_Global::FirstFrame() {
  GameManager* gm = runtime().Singleton<GameManager>();
  if (!gm) {
    runtime().log().Error("TestMap_Global: there is no GameManager");
    return;
  }
  gm->AmbientPlay(1, true, 0.15f);
}

}  // namespace sk
