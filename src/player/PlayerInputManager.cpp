// PlayerInputManager: keyboard, mouse and touch mappings into the frame's input state.
#include "player/PlayerInputManager.h"

#include "platform/engine/Runtime.h"
#include "player/InputMobile.h"

namespace sk {

SKIRMISH_REGISTER(PlayerInputManager, Behaviour) {
  t.field("testMobileUI", &PlayerInputManager::testMobileUI);
  t.field("FreezePlayerControls", &PlayerInputManager::FreezePlayerControls);
  t.field("Sensevity", &PlayerInputManager::Sensevity);
}

PlayerInputManager* PlayerInputManager::instance() {
  Runtime* rt = Runtime::current();
  return rt ? rt->Singleton<PlayerInputManager>() : nullptr;
}

void PlayerInputManager::Created() {
  if (runtime().Singleton<PlayerInputManager>() && runtime().Singleton<PlayerInputManager>() != this) {
    runtime().Destroy(entity());
    return;
  }
  runtime().SetSingleton<PlayerInputManager>(this);
}

void PlayerInputManager::Frame() { HandlePlayerInput(); }

void PlayerInputManager::HandlePlayerInput() {}

}  // namespace sk
