// Dropdown: a choice among text options; `value` is the chosen index. The caption label
// shows the chosen option after RefreshShownValue (and after every SetValue). Content binds
// onValueChanged (the method gets the index when it takes an int); code subscribes to
// valueChanged. Writing `value` directly changes the choice without notifying anyone.
#pragma once

#include <string>
#include <vector>

#include "platform/engine/Event.h"
#include "platform/ui/UiBinding.h"
#include "platform/ui/UiElement.h"

namespace sk {

class Text;
struct ScreenRect;

class Dropdown : public UiElement {
  SKIRMISH_COMPONENT(Dropdown)
 public:
  std::vector<std::string> options;
  int value = 0;
  bool interactable = true;
  Ref<Text> captionText;
  std::vector<UiBinding> onValueChanged;
  Event<int> valueChanged;

  // Changing the options refreshes the caption, so it never shows an option that is gone.
  void AddOptions(const std::vector<std::string>& more);
  void AddOption(std::string option);
  void ClearOptions();
  // Clamped to the options; notifies when the choice changed.
  void SetValue(int index);
  void SetValueWithoutNotify(int index);
  void RefreshShownValue();
  // The chosen option's text; empty without options.
  std::string shownText() const;

  // A pointer released on the closed drop-down opens its list; released on an option of the
  // open list, it chooses that option; anywhere else it closes the list.
  bool expanded = false;
  void PointerUp(const PointerEvent& event) override;
  // While open: a pointer going down anywhere off the drop-down and its list closes it.
  void FollowPointer(const InputSystem& input) override;
  void Deactivated() override;
  // The option of the open list under `position`, for the drop-down at `rect` (the list hangs
  // below it, one row per option, each row as tall as the drop-down); -1 for none.
  int OptionAt(const ScreenRect& rect, Vector2 position, float scale) const;

  void Created() override;
  std::string Describe() const override;

 private:
  int Clamp(int index) const;
};

}  // namespace sk
