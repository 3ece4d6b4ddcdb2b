// Joystick: pointer drags to a direction.
#include "platform/ui/Joystick.h"

#include "platform/input/InputSystem.h"
#include "platform/ui/UiSystem.h"

namespace sk {

// Turns one pointer's drag into a direction vector. PointerDown records the finger and its
// starting point, FollowPointer measures the offset from there while the stick is held, and
// release or deactivation resets the direction to zero. Both measured and directly set directions
// pass through Shape.
SKIRMISH_REGISTER(Joystick, UiElement) {
  t.field("handleRange", &Joystick::handleRange);
  t.field("deadZone", &Joystick::deadZone);
  t.field("axisOptions", &Joystick::axisOptions);
}

void Joystick::Activated() { ui().AddPointerControl(this); }

void Joystick::Deactivated() {
  ui().RemovePointerControl(this);
  m_pointerId = kNone;
  m_direction = {};
}

// Drops the locked axis before measuring length, so sideways drag cannot overcome the dead zone.
// With a range of 100, a drag of (120, 160) becomes (1.2, 1.6), length 2, and is scaled to (0.6,
// 0.8).
Vector2 Joystick::Shape(Vector2 raw) const {
  if (axisOptions == JoystickAxes::Horizontal) raw.y = 0;
  if (axisOptions == JoystickAxes::Vertical) raw.x = 0;
  const float length = raw.magnitude();
  if (!(length > 0) || length <= deadZone) return {};
  if (length > 1) raw = raw / length;
  return raw;
}

void Joystick::SetDirection(Vector2 direction) { m_direction = Shape(direction); }

void Joystick::PointerDown(const PointerEvent& event) {
  if (held()) return;  // a second finger does not take the stick over
  m_pointerId = event.pointerId;
  m_origin = event.position;
  m_direction = {};
}

void Joystick::PointerUp(const PointerEvent& event) {
  if (event.pointerId != m_pointerId) return;
  m_pointerId = kNone;
  m_direction = {};
}

void Joystick::FollowPointer(const InputSystem& input) {
  if (!held()) return;
  const float range = handleRange > 0 ? handleRange : 1;
  m_direction = Shape((input.PointerPosition(m_pointerId) - m_origin) / range);
}

std::string Joystick::Describe() const {
  return "Joystick (" + FormatFloat(m_direction.x) + ", " + FormatFloat(m_direction.y) + ")" + (held() ? " held" : "");
}

}  // namespace sk
