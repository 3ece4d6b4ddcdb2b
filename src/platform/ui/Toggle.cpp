// Toggle: switching and notifying.
#include "platform/ui/Toggle.h"

#include "platform/input/PointerEvent.h"

namespace sk {

// Flips a boolean when a pointer is released on the switch it went to, and reports real changes to
// bindings, then to subscribers.
SKIRMISH_REGISTER(Toggle, UiElement) {
  t.field("isOn", &Toggle::isOn);
  t.field("interactable", &Toggle::interactable);
  t.field("onValueChanged", &Toggle::onValueChanged);
  t.method("SetIsOn", &Toggle::SetIsOn);
}

void Toggle::SetIsOn(bool on) {
  if (on == isOn) return;
  isOn = on;
  // A bound method may destroy the toggle, so the event is raised only if it still exists.
  Ref<Component> self(this);
  const Value arg(on);
  InvokeBindings(onValueChanged, *this, "onValueChanged", &arg);
  if (self) valueChanged.Raise(on);
}

void Toggle::PointerUp(const PointerEvent& event) {
  if (interactable && event.target == entity()) SetIsOn(!isOn);
}

std::string Toggle::Describe() const {
  std::string s = isOn ? "Toggle on" : "Toggle off";
  if (!interactable) s += " (not interactable)";
  return s;
}

}  // namespace sk
