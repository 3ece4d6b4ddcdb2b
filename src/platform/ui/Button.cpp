// Button: presses from bindings, code and pointers.
#include "platform/ui/Button.h"

#include "platform/engine/Runtime.h"
#include "platform/input/PointerEvent.h"

namespace sk {

SKIRMISH_REGISTER(Button, UiElement) {
  t.field("interactable", &Button::interactable);
  t.field("onClick", &Button::onClick);
  t.method("Press", &Button::Press);
  t.method("SetInteractable", &Button::SetInteractable);
}

bool Button::Press() {
  if (!IsInteractable()) return false;
  Ref<Component> self(this);
  InvokeBindings(onClick, *this, "onClick");
  if (self) {
    Runtime::Scope scope(runtime());
    // A subscriber may destroy this button (a tile rebuilding its list on its own click), which
    // outside a frame frees it at once: the raise runs on a copy of the subscribers.
    Event<> subscribers = clicked;
    subscribers.Raise();
  }
  return true;
}

void Button::PointerDown(const PointerEvent& event) {
  if (IsInteractable()) m_pressedBy = event.pointerId;
}

void Button::PointerUp(const PointerEvent& event) {
  const bool mine = m_pressedBy == event.pointerId;
  m_pressedBy = kNone;
  // Released elsewhere: no press, as a player dragging off a button expects.
  if (mine && event.target == entity()) Press();
}

std::string Button::Describe() const { return interactable ? "Button" : "Button (not interactable)"; }

}  // namespace sk
