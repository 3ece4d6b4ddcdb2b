// TouchDragField: per-frame drag of the finger holding the field.
#include "platform/ui/TouchDragField.h"

#include "platform/input/InputSystem.h"
#include "platform/ui/UiSystem.h"

namespace sk {

// Measures how far one finger moved between successive FollowPointer calls. The first finger down
// owns the field until its release, and others are ignored meanwhile. Release leaves TouchDist as
// it was; the next FollowPointer clears it.
SKIRMISH_REGISTER(TouchDragField, UiElement) {}

void TouchDragField::Activated() { ui().AddPointerControl(this); }

void TouchDragField::Deactivated() {
  ui().RemovePointerControl(this);
  Pressed = false;
  TouchDist = {};
}

void TouchDragField::PointerDown(const PointerEvent& event) {
  if (Pressed) return;
  Pressed = true;
  m_pointerId = event.pointerId;
  PointerOld = event.position;
}

void TouchDragField::PointerUp(const PointerEvent& event) {
  if (!Pressed || event.pointerId != m_pointerId) return;
  Pressed = false;
}

void TouchDragField::FollowPointer(const InputSystem& input) {
  if (!Pressed) {
    TouchDist = {};
    return;
  }
  const Vector2 p = input.PointerPosition(m_pointerId);
  TouchDist = p - PointerOld;
  // Moving the reference point makes each result a step, not a total: from x 10 to 14 gives 4,
  // then resting gives 0.
  PointerOld = p;
}

std::string TouchDragField::Describe() const {
  return "TouchDragField (" + FormatFloat(TouchDist.x) + ", " + FormatFloat(TouchDist.y) + ")" +
         (Pressed ? " held" : "");
}

}  // namespace sk
