// UiRect: where an interface entity sits on the screen, relative to its parent's rectangle —
// anchors (fractions of the parent, (0, 0) its bottom left, (1, 1) its top right), a pivot
// (the fraction of its own rectangle that the anchored position places), a size added to the
// span of the anchors and an offset of the pivot from the anchor point, both in reference
// pixels of a 1280 x 720 screen (UiLayout scales them to the real one).
//
// Without a UiRect an entity fills its parent, so an entity added without one is harmless:
// it takes its parent's place. `stackChildren` lays the active children out top to bottom (a
// list's rows), each as tall as its own size, `spacing` apart.
#pragma once

#include <string>

#include "platform/core/Math.h"
#include "platform/engine/Component.h"

namespace sk {

class UiRect : public Component {
  SKIRMISH_COMPONENT(UiRect)
 public:
  Vector2 anchorMin{0, 0};
  Vector2 anchorMax{1, 1};
  Vector2 pivot{0.5f, 0.5f};
  Vector2 size{0, 0};
  Vector2 offset{0, 0};
  bool stackChildren = false;
  float spacing = 0;
};

}  // namespace sk
