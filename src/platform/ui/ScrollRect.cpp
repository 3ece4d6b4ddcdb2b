// ScrollRect: the rows of a scrolled list.
#include "platform/ui/ScrollRect.h"

namespace sk {

// Finds the rows of a list by walking the children of its content transform, or of its own
// transform when none is set.
SKIRMISH_REGISTER(ScrollRect, UiElement) {
  t.field("content", &ScrollRect::content);
  t.field("horizontal", &ScrollRect::horizontal);
  t.field("vertical", &ScrollRect::vertical);
  t.field("verticalNormalizedPosition", &ScrollRect::verticalNormalizedPosition);
  t.field("horizontalNormalizedPosition", &ScrollRect::horizontalNormalizedPosition);
}

Transform* ScrollRect::contentTransform() const { return content ? content.get() : transform(); }

// A child marked for destruction can still be among the children, so it is filtered out here;
// otherwise a list being rebuilt would count old rows beside new ones.
std::vector<Entity*> ScrollRect::Items() const {
  std::vector<Entity*> out;
  for (Transform* child : contentTransform()->children()) {
    Entity* e = child->entity();
    if (e->activeInHierarchy() && !e->destroyPending()) out.push_back(e);
  }
  return out;
}

std::string ScrollRect::Describe() const { return "ScrollRect " + std::to_string(Items().size()) + " items"; }

}  // namespace sk
