// Slider: constraining the value and notifying.
#include "platform/ui/Slider.h"

#include <cmath>

#include "platform/input/InputSystem.h"
#include "platform/input/PointerEvent.h"
#include "platform/ui/UiLayout.h"
#include "platform/ui/UiSystem.h"

namespace sk {

// Holds a number within limits and lets a pointer drag it. PointerDown claims the pointer and
// registers for FollowPointer, which moves the value until release; both go through SlideTo and
// SetValue, so dragging notifies just as a call from code does.
SKIRMISH_REGISTER(Slider, UiElement) {
  t.field("value", &Slider::value);
  t.field("minValue", &Slider::minValue);
  t.field("maxValue", &Slider::maxValue);
  t.field("wholeNumbers", &Slider::wholeNumbers);
  t.field("interactable", &Slider::interactable);
  t.field("onValueChanged", &Slider::onValueChanged);
  t.method("SetValue", &Slider::SetValue);
}

// The limits may be given in either order. NaN is replaced by minValue first, since it would
// compare unequal to everything and make SetValue notify each time.
float Slider::Constrain(float v) const {
  if (std::isnan(v)) v = minValue;
  const float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
  v = Mathf::Clamp(v, lo, hi);
  return wholeNumbers ? Mathf::Round(v) : v;
}

void Slider::Created() {
  UiElement::Created();
  value = Constrain(value);
}

void Slider::SetValue(float v) {
  const float next = Constrain(v);
  if (next == value) return;
  value = next;
  Ref<Component> self(this);
  const Value arg(next);
  InvokeBindings(onValueChanged, *this, "onValueChanged", &arg);
  if (self) valueChanged.Raise(next);
}

void Slider::SlideTo(Vector2 position) {
  const UiLayout layout(ui().screenWidth(), ui().screenHeight());
  const ScreenRect rect = layout.RectOf(*entity());
  if (rect.width() <= 0) return;
  // For a slider starting at x 100 and 200 wide, a pointer at 150 gives 0.25, which is 2.5 between
  // limits 0 and 10. Positions past the ends stick to the limits.
  SetValue(Mathf::Lerp(minValue, maxValue, Mathf::Clamp01((position.x - rect.x0) / rect.width())));
}

void Slider::PointerDown(const PointerEvent& event) {
  if (!interactable) return;
  m_draggedBy = event.pointerId;
  ui().AddPointerControl(this);
  SlideTo(event.position);
}

void Slider::PointerUp(const PointerEvent& event) {
  if (event.pointerId != m_draggedBy) return;
  m_draggedBy = kNone;
  ui().RemovePointerControl(this);
}

void Slider::FollowPointer(const InputSystem& input) {
  if (m_draggedBy == kNone) return;
  // Ends the drag when the pointer is no longer down although no PointerUp arrived for it here.
  if (!input.IsPointerDown(m_draggedBy)) {
    m_draggedBy = kNone;
    ui().RemovePointerControl(this);
    return;
  }
  SlideTo(input.PointerPosition(m_draggedBy));
}

void Slider::Deactivated() {
  if (m_draggedBy != kNone) ui().RemovePointerControl(this);
  m_draggedBy = kNone;
}

float Slider::normalizedValue() const {
  // Equal limits leave no span to divide by, so the result is 0.
  return maxValue == minValue ? 0 : Mathf::InverseLerp(minValue, maxValue, value);
}

std::string Slider::Describe() const {
  std::string s = "Slider " + FormatFloat(value) + " in [" + FormatFloat(minValue) + ", " + FormatFloat(maxValue) + "]";
  if (!interactable) s += " (not interactable)";
  return s;
}

}  // namespace sk
