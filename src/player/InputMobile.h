// InputMobile: the holder of the on-screen control set (buttons, joystick, look field); it
// registers itself with PlayerInputManager, which reads it in every input mode.
#pragma once

#include "platform/engine/Behaviour.h"

namespace sk {

class InputMobile : public Behaviour {
  SKIRMISH_COMPONENT(InputMobile)
 public:
  void FirstFrame() override;
};

}  // namespace sk
