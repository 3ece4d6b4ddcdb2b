// Joystick: the on-screen stick. A pointer that goes down on it becomes its finger; the drag
// from where it went down, over `handleRange` pixels, is the direction (each axis in [-1, 1],
// the length at most 1, below `deadZone` nothing). Released, it springs back to the centre.
// Tests and bots may set the direction directly.
#pragma once

#include "platform/ui/UiElement.h"

namespace sk {

enum class JoystickAxes { Both, Horizontal, Vertical };
SKIRMISH_ENUM(JoystickAxes, "Both Horizontal Vertical")

class Joystick : public UiElement {
  SKIRMISH_COMPONENT(Joystick)
 public:
  float handleRange = 100;  // pixels of drag for a full deflection
  float deadZone = 0;       // fraction of the range
  JoystickAxes axisOptions = JoystickAxes::Both;

  Vector2 Direction() const { return m_direction; }
  float Horizontal() const { return m_direction.x; }
  float Vertical() const { return m_direction.y; }
  // Held until a pointer moves the stick or it is set again.
  void SetDirection(Vector2 direction);
  bool held() const { return m_pointerId != kNone; }

  void Activated() override;
  void Deactivated() override;
  void PointerDown(const PointerEvent& event) override;
  void PointerUp(const PointerEvent& event) override;
  void FollowPointer(const InputSystem& input) override;
  std::string Describe() const override;

 private:
  static constexpr int kNone = -1000;
  Vector2 Shape(Vector2 raw) const;
  int m_pointerId = kNone;
  Vector2 m_origin;
  Vector2 m_direction;
};

}  // namespace sk
