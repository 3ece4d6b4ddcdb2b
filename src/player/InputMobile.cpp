// InputMobile: registration of the on-screen control set.
#include "player/InputMobile.h"

#include "player/PlayerInputManager.h"

namespace sk {

SKIRMISH_REGISTER(InputMobile, Behaviour) {}

void InputMobile::FirstFrame() {
  if (PlayerInputManager* input = PlayerInputManager::instance()) input->inputMobile = this;
}

}  // namespace sk
