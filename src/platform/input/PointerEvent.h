// PointerEvent: what an interface component learns in PointerDown / PointerUp. Pointer id is
// the finger id of a touch, or -1 for the mouse.
#pragma once

#include "platform/core/Math.h"

namespace sk {

class Entity;

struct PointerEvent {
  int pointerId = -1;
  Vector2 position;       // screen pixels, origin bottom left
  Vector2 pressPosition;  // where this pointer went down
  Entity* target = nullptr;  // the entity the pointer landed on
};

}  // namespace sk
