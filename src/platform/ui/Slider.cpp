// Slider: constraining the value and notifying.
#include "platform/ui/Slider.h"

#include <cmath>

namespace sk {

SKIRMISH_REGISTER(Slider, UiElement) {
  t.field("value", &Slider::value);
  t.field("minValue", &Slider::minValue);
  t.field("maxValue", &Slider::maxValue);
  t.field("wholeNumbers", &Slider::wholeNumbers);
  t.field("interactable", &Slider::interactable);
  t.field("onValueChanged", &Slider::onValueChanged);
  t.method("SetValue", &Slider::SetValue);
}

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

float Slider::normalizedValue() const {
  return maxValue == minValue ? 0 : Mathf::InverseLerp(minValue, maxValue, value);
}

std::string Slider::Describe() const {
  std::string s = "Slider " + FormatFloat(value) + " in [" + FormatFloat(minValue) + ", " + FormatFloat(maxValue) + "]";
  if (!interactable) s += " (not interactable)";
  return s;
}

}  // namespace sk
