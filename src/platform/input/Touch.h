// Touch: one finger on the screen during this frame. A touch that ends stays in the list for
// the frame of its end (phase Ended) and is gone the frame after.
#pragma once

#include "platform/core/Math.h"

namespace sk {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
  int fingerId = 0;
  Vector2 position;
  Vector2 deltaPosition;  // since the previous frame
  TouchPhase phase = TouchPhase::Began;
};

}  // namespace sk
