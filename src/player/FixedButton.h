// FixedButton: an on-screen button held by a finger (or, in toggle mode, flipped by each
// press) that can also measure the drag of the finger holding it.
#pragma once

#include "platform/core/Math.h"
#include "platform/engine/Behaviour.h"

namespace sk {

class FixedButton : public Behaviour {
  SKIRMISH_COMPONENT(FixedButton)
 public:
  bool Pressed = false;
  bool OnlyUp = false;           // toggle mode: each press flips Pressed, release does nothing
  bool FixedTouchField = false;  // also measure the holding finger's drag
  Vector2 TouchDist;             // drag since the previous frame, in pixels
  Vector2 PointerOld;

  void Frame() override;
  void PointerDown(const PointerEvent& event) override;
  void PointerUp(const PointerEvent& event) override;
  // A button hidden while held gets no release: it lets go when it goes.
  void Deactivated() override;

 protected:
  int PointerId = 0;
};

}  // namespace sk
