// ScrollRect: a scrolled list; its items are the children of `content` (its own children when
// no content is set), in sibling order. Lists are rebuilt by destroying the children and
// instantiating rows under the content.
#pragma once

#include <vector>

#include "platform/ui/UiElement.h"

namespace sk {

class ScrollRect : public UiElement {
  SKIRMISH_COMPONENT(ScrollRect)
 public:
  Ref<Transform> content;
  bool horizontal = false;
  bool vertical = true;
  float verticalNormalizedPosition = 1;  // 1: the top
  float horizontalNormalizedPosition = 0;

  Transform* contentTransform() const;
  // The active rows in order (destroyed ones excluded).
  std::vector<Entity*> Items() const;

  std::string Describe() const override;
};

}  // namespace sk
