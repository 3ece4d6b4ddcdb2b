// UiLayout: the interface's rectangles on a screen of a given size. Every UiRect is measured in
// reference pixels of a 1280 x 720 screen; the layout scales them by the smaller of the two
// ratios to the real screen, so the interface keeps its proportions and stays whole on any
// size. Screen positions are pixels with the origin at the bottom left, as pointers report them.
//
// The drawing order is the hierarchy's: a parent before its children, earlier siblings before
// later ones. A pointer lands on the topmost element under it that takes pointers (an Image
// that is a raycast target, or any control) and is handed up to the nearest entity, itself or
// a parent, with a component that handles pointer events — a press on a button's label
// presses the button; a press on a plain panel stops there and reaches nothing.
#pragma once

#include <functional>

#include "platform/core/Math.h"

namespace sk {

class Entity;
class Runtime;
class UiRect;

struct ScreenRect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  float width() const { return x1 - x0; }
  float height() const { return y1 - y0; }
  Vector2 center() const { return {(x0 + x1) / 2, (y0 + y1) / 2}; }
  bool Contains(Vector2 p) const { return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1; }
  ScreenRect Intersect(const ScreenRect& o) const;
};

class UiLayout {
 public:
  static constexpr float kReferenceWidth = 1280, kReferenceHeight = 720;

  UiLayout(int screenWidth, int screenHeight);

  float scale() const { return m_scale; }
  ScreenRect screen() const { return m_screen; }

  // A child's rectangle inside its parent's (no UiRect: the parent's).
  ScreenRect Place(const ScreenRect& parent, const UiRect* rect) const;
  // Any entity's rectangle, through its parents (rows of a stack included).
  ScreenRect RectOf(const Entity& entity) const;

  // Visits the active entities of every tree in drawing order with their rectangle and the
  // clip the scroll views above them set; the visitor returns false to skip the children.
  using Visitor = std::function<bool(Entity& entity, const ScreenRect& rect, const ScreenRect& clip)>;
  void Walk(const Runtime& runtime, const Visitor& visit) const;

  // The entity a pointer at `position` reaches (see the top of the file); nullptr for none.
  Entity* HitTest(const Runtime& runtime, Vector2 position) const;

 private:
  void WalkTree(Entity& entity, const ScreenRect& rect, const ScreenRect& clip, const Visitor& visit) const;
  // The rectangles of a parent's active children, in order (stacks placed row by row).
  void PlaceChildren(const Entity& parent, const ScreenRect& rect,
                     const std::function<void(Entity&, const ScreenRect&)>& each) const;

  ScreenRect m_screen;
  float m_scale = 1;
};

}  // namespace sk
