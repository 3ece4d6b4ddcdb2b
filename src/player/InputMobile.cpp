// InputMobile: registration of the on-screen control set.
#include "player/InputMobile.h"

#include "platform/ui/Joystick.h"
#include "platform/ui/TouchDragField.h"
#include "player/FixedButton.h"
#include "player/PlayerInputManager.h"

namespace sk {

// Hands this set of controls to the input manager, which then reads the buttons, joystick and look
// field through its inputMobile reference.
SKIRMISH_REGISTER(InputMobile, Behaviour) {
  t.field("fire", &InputMobile::fire);
  t.field("aim", &InputMobile::aim);
  t.field("reload", &InputMobile::reload);
  t.field("pause", &InputMobile::pause);
  t.field("jump", &InputMobile::jump);
  t.field("down", &InputMobile::down);
  t.field("changeWeapon", &InputMobile::changeWeapon);
  t.field("joystick", &InputMobile::joystick);
  t.field("rotate", &InputMobile::rotate);
}

void InputMobile::FirstFrame() {
  // Without a manager nothing is registered; while inputMobile is unset, the manager reads each
  // on-screen button as not pressed.
  if (PlayerInputManager* input = PlayerInputManager::instance()) input->inputMobile = this;
}

}  // namespace sk
