// Button: a pressable control. Content binds its presses to methods by name (onClick); code
// subscribes to `clicked`. A pointer that goes down and comes up again on the button presses
// it; UiDriver::Press presses it as a player would.
#pragma once

#include <vector>

#include "platform/engine/Event.h"
#include "platform/ui/UiBinding.h"
#include "platform/ui/UiElement.h"

namespace sk {

class Button : public UiElement {
  SKIRMISH_COMPONENT(Button)
 public:
  bool interactable = true;
  std::vector<UiBinding> onClick;
  Event<> clicked;

  // Runs the bindings, then the subscribers. False (and nothing runs) when the button is not
  // interactable or not active.
  bool Press();
  void SetInteractable(bool value) { interactable = value; }
  bool IsInteractable() const { return interactable && isActiveAndEnabled(); }

  void PointerDown(const PointerEvent& event) override;
  void PointerUp(const PointerEvent& event) override;
  void Deactivated() override { m_pressedBy = kNone; }
  std::string Describe() const override;

 private:
  static constexpr int kNone = -1000;
  int m_pressedBy = kNone;
};

}  // namespace sk
