// Slider: a value in [minValue, maxValue], whole numbers only when asked. Content binds
// onValueChanged (the method gets the float when it takes one); code subscribes to
// valueChanged. Writing `value` directly moves the slider without notifying anyone.
#pragma once

#include <vector>

#include "platform/engine/Event.h"
#include "platform/ui/UiBinding.h"
#include "platform/ui/UiElement.h"

namespace sk {

class Slider : public UiElement {
  SKIRMISH_COMPONENT(Slider)
 public:
  float value = 0;
  float minValue = 0;
  float maxValue = 1;
  bool wholeNumbers = false;
  bool interactable = true;
  std::vector<UiBinding> onValueChanged;
  Event<float> valueChanged;

  // Clamped (and rounded for whole numbers); notifies when the value changed.
  void SetValue(float v);
  void SetValueWithoutNotify(float v) { value = Constrain(v); }
  float normalizedValue() const;

  // A pointer pressed on the slider drags its value along the slider's width.
  void PointerDown(const PointerEvent& event) override;
  void PointerUp(const PointerEvent& event) override;
  void FollowPointer(const InputSystem& input) override;
  void Deactivated() override;

  void Created() override;
  std::string Describe() const override;

 private:
  float Constrain(float v) const;
  void SlideTo(Vector2 position);
  static constexpr int kNone = -1000;
  int m_draggedBy = kNone;
};

}  // namespace sk
