// UiLayout: rectangles from anchors, pivot, size and offset; the tree walk; the pointer hit test.
#include "platform/ui/UiLayout.h"

#include <algorithm>

#include "platform/engine/Entity.h"
#include "platform/engine/Runtime.h"
#include "platform/ui/Dropdown.h"
#include "platform/ui/Image.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/UiElement.h"
#include "platform/ui/UiRect.h"

namespace sk {

// Turns UiRect values into pixel rectangles and finds the entity a pointer reaches. Place computes
// one rectangle from its parent's, PlaceChildren does so for a parent's active children or stacks
// them as rows, and WalkTree recurses through it from each root while narrowing the clip. HitTest
// is a visitor on that walk and relies on its drawing order, while RectOf climbs the parents to
// place a single entity. Rectangles that do not overlap intersect to one of zero width or height,
// which contains no point.
ScreenRect ScreenRect::Intersect(const ScreenRect& o) const {
  ScreenRect r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  if (r.x1 < r.x0) r.x1 = r.x0;
  if (r.y1 < r.y0) r.y1 = r.y0;
  return r;
}

UiLayout::UiLayout(int screenWidth, int screenHeight) {
  // At least one pixel each way keeps the scale above zero.
  const float w = static_cast<float>(std::max(1, screenWidth)), h = static_cast<float>(std::max(1, screenHeight));
  m_screen = {0, 0, w, h};
  // 1920 x 1080 gives 1.5; 1600 x 720 gives the smaller of 1.25 and 1, so the height decides.
  m_scale = std::min(w / kReferenceWidth, h / kReferenceHeight);
}

// Example at scale 1 in a 1280 x 720 parent: both anchors (0.5, 0.5), pivot (0.5, 0.5), size 200 x
// 50 and offset (0, 100) put the pivot at (640, 460) and the rectangle from (540, 435) to (740,
// 485).
ScreenRect UiLayout::Place(const ScreenRect& parent, const UiRect* rect) const {
  if (!rect) return parent;
  const float pw = parent.width(), ph = parent.height();
  const float ax0 = parent.x0 + rect->anchorMin.x * pw, ay0 = parent.y0 + rect->anchorMin.y * ph;
  const float ax1 = parent.x0 + rect->anchorMax.x * pw, ay1 = parent.y0 + rect->anchorMax.y * ph;
  // Size adds to the anchor span, so with anchors 0 and 1 a size of -20 leaves the rectangle 20
  // reference pixels narrower than its parent.
  const float w = (ax1 - ax0) + rect->size.x * m_scale, h = (ay1 - ay0) + rect->size.y * m_scale;
  const float px = ax0 + (ax1 - ax0) * rect->pivot.x + rect->offset.x * m_scale;
  const float py = ay0 + (ay1 - ay0) * rect->pivot.y + rect->offset.y * m_scale;
  const float x0 = px - rect->pivot.x * w, y0 = py - rect->pivot.y * h;
  return {x0, y0, x0 + w, y0 + h};
}

void UiLayout::PlaceChildren(const Entity& parent, const ScreenRect& rect,
                             const std::function<void(Entity&, const ScreenRect&)>& each) const {
  const UiRect* own = parent.GetComponent<UiRect>();
  const bool stack = own && own->stackChildren;
  float top = rect.y1;
  for (std::size_t i = 0, n = parent.ChildCount(); i < n; ++i) {
    Entity* child = parent.ChildAt(i);
    // A skipped child takes no row, so the rows after it move up.
    if (!child->activeInHierarchy() || child->destroyPending()) continue;
    const UiRect* r = child->GetComponent<UiRect>();
    if (!stack) {
      each(*child, Place(rect, r));
      continue;
    }
    // A row: as wide as its horizontal anchors say, as tall as its size, below the previous one.
    const ScreenRect across = Place(rect, r);
    // A child without a UiRect gets a row of no height but still uses up the spacing.
    const float h = (r ? r->size.y : 0) * m_scale;
    // Only the horizontal edges come from Place; vertical anchors and offset have no effect in a
    // stack. From a top of 700 with height 40, spacing 10 and scale 1, the rows span 660-700, then
    // 610-650.
    ScreenRect row{across.x0, top - h, across.x1, top};
    each(*child, row);
    top -= h + own->spacing * m_scale;
  }
}

ScreenRect UiLayout::RectOf(const Entity& entity) const {
  const Entity* parent = entity.Parent();
  if (!parent) return Place(m_screen, entity.GetComponent<UiRect>());
  const ScreenRect parentRect = RectOf(*parent);
  // This stands for an inactive entity, which PlaceChildren skips; for an active one the callback
  // overwrites it, with its row if the parent stacks.
  ScreenRect found = Place(parentRect, entity.GetComponent<UiRect>());
  PlaceChildren(*parent, parentRect, [&](Entity& child, const ScreenRect& r) {
    if (&child == &entity) found = r;
  });
  return found;
}

void UiLayout::WalkTree(Entity& entity, const ScreenRect& rect, const ScreenRect& clip, const Visitor& visit) const {
  if (!visit(entity, rect, clip)) return;
  ScreenRect inner = clip;
  // The scroll view narrows the clip for its descendants only, not for itself, and nested views
  // narrow it further.
  if (auto* scroll = entity.GetComponent<ScrollRect>(); scroll && scroll->isActiveAndEnabled()) inner = clip.Intersect(rect);
  PlaceChildren(entity, rect, [&](Entity& child, const ScreenRect& r) { WalkTree(child, r, inner, visit); });
}

void UiLayout::Walk(const Runtime& runtime, const Visitor& visit) const {
  for (Entity* e : runtime.AllEntities()) {
    // Roots are filtered here because WalkTree does not check; PlaceChildren does the same for
    // children.
    if (e->Parent() || !e->activeInHierarchy() || e->destroyPending()) continue;
    WalkTree(*e, Place(m_screen, e->GetComponent<UiRect>()), m_screen, visit);
  }
}

namespace {

bool HandlesPointer(const Entity& e) {
  for (auto& c : e.components())
    if ((c->type().hooks & kHookPointer) && c->isActiveAndEnabled()) return true;
  return false;
}

// Whether the element takes a pointer that lands inside it.
bool TakesPointer(const Entity& e) {
  for (auto& c : e.components()) {
    auto* element = dynamic_cast<const UiElement*>(c.get());
    if (!element || !element->isActiveAndEnabled()) continue;
    if (auto* image = dynamic_cast<const Image*>(element)) {
      // An Image that is not a raycast target does not end the search, since another component of
      // the entity may still take the pointer.
      if (image->raycastTarget) return true;
    } else if (c->type().hooks & kHookPointer) {
      return true;
    }
  }
  return false;
}

}  // namespace

Entity* UiLayout::HitTest(const Runtime& runtime, Vector2 position) const {
  Entity* hit = nullptr;
  Walk(runtime, [&](Entity& e, const ScreenRect& rect, const ScreenRect& clip) {
    // Descendants receive this clip or a smaller one, so nothing below can be hit here either.
    if (!clip.Contains(position)) return true;
    // Later visits are drawn on top, so each match replaces the one before.
    if (rect.Contains(position) && TakesPointer(e)) hit = &e;
    // An open drop-down's list hangs below it and covers what lies there.
    if (auto* dropdown = e.GetComponent<Dropdown>(); dropdown && dropdown->expanded && dropdown->isActiveAndEnabled() &&
                                                       dropdown->OptionAt(rect, position, scale()) >= 0)
      hit = &e;
    // Children are visited even when the point misses this rectangle, because they may extend
    // beyond it.
    return true;
  });
  // An open list drawn later than the element under it still lies on top.
  for (Entity* e = hit; e; e = e->Parent())
    if (HandlesPointer(*e)) return e;
  // The topmost hit had no handler among itself and its parents; elements underneath it are not
  // tried.
  return nullptr;
}

}  // namespace sk
