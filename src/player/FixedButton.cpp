// FixedButton: press, release and drag of one on-screen button.
#include "player/FixedButton.h"

#include "platform/input/InputSystem.h"

namespace sk {

SKIRMISH_REGISTER(FixedButton, Behaviour) {
  t.field("Pressed", &FixedButton::Pressed);
  t.field("OnlyUp", &FixedButton::OnlyUp);
  t.field("FixedTouchField", &FixedButton::FixedTouchField);
}

void FixedButton::PointerDown(const PointerEvent& event) {
  if (OnlyUp) {
    Pressed = !Pressed;
    return;
  }
  Pressed = true;
  PointerId = event.pointerId;
  PointerOld = event.position;
}

void FixedButton::PointerUp(const PointerEvent& /*event*/) {
  if (!OnlyUp) Pressed = false;
}

void FixedButton::Deactivated() {
  if (!OnlyUp) Pressed = false;
  TouchDist = Vector2();
}

void FixedButton::Frame() {
  if (!FixedTouchField) return;
  if (!Pressed) {
    TouchDist = Vector2();
    return;
  }
  const InputSystem& in = runtime().Service<InputSystem>();
  // The finger is looked up by its index in this frame's touches; a finger that has gone (or
  // the mouse, id -1) measures against the mouse position.
  const Vector2 p = (PointerId >= 0 && PointerId < in.touchCount()) ? in.GetTouch(PointerId).position
                                                                     : in.mousePosition();
  TouchDist = p - PointerOld;
  PointerOld = p;
}

}  // namespace sk
