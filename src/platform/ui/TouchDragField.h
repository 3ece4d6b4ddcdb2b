// TouchDragField: an on-screen area that measures a finger's drag. While a pointer that went
// down on it is held, TouchDist is that pointer's motion since the previous frame, in pixels;
// otherwise (0, 0). It is refreshed at the start of every frame.
#pragma once

#include "platform/ui/UiElement.h"

namespace sk {

class TouchDragField : public UiElement {
  SKIRMISH_COMPONENT(TouchDragField)
 public:
  Vector2 TouchDist;   // this frame's drag
  Vector2 PointerOld;  // the pointer's position at the previous measurement
  bool Pressed = false;

  // This frame's drag, for tests and bots; the next frame measures again.
  void SetDrag(Vector2 drag) { TouchDist = drag; }
  int pointerId() const { return m_pointerId; }

  void Activated() override;
  void Deactivated() override;
  void PointerDown(const PointerEvent& event) override;
  void PointerUp(const PointerEvent& event) override;
  void FollowPointer(const InputSystem& input) override;
  std::string Describe() const override;

 private:
  int m_pointerId = -1;
};

}  // namespace sk
