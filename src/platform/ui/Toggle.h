// Toggle: an on/off switch. Content binds onValueChanged (the method gets the bool when it
// takes one); code subscribes to valueChanged. A pointer press flips it.
#pragma once

#include <vector>

#include "platform/engine/Event.h"
#include "platform/ui/UiBinding.h"
#include "platform/ui/UiElement.h"

namespace sk {

class Toggle : public UiElement {
  SKIRMISH_COMPONENT(Toggle)
 public:
  bool isOn = false;
  bool interactable = true;
  std::vector<UiBinding> onValueChanged;
  Event<bool> valueChanged;

  // Notifies when the state changed.
  void SetIsOn(bool on);
  void SetIsOnWithoutNotify(bool on) { isOn = on; }

  void PointerUp(const PointerEvent& event) override;
  std::string Describe() const override;
};

}  // namespace sk
