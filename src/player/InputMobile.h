// InputMobile: the holder of the on-screen control set — the buttons, the joystick and the
// look field. It registers itself with PlayerInputManager, which reads it in every input mode
// (the reload and pause buttons count with keyboard and mouse too).
#pragma once

#include "platform/engine/Behaviour.h"

namespace sk {

class FixedButton;
class Joystick;
class TouchDragField;

class InputMobile : public Behaviour {
  SKIRMISH_COMPONENT(InputMobile)
 public:
  Ref<FixedButton> fire, aim, reload, pause, jump, down, changeWeapon;
  Ref<Joystick> joystick;
  Ref<TouchDragField> rotate;

  void FirstFrame() override;
};

}  // namespace sk
