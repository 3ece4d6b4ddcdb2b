// Dropdown: options, the choice and its notification.
#include "platform/ui/Dropdown.h"

#include "platform/input/InputSystem.h"
#include "platform/input/PointerEvent.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiLayout.h"
#include "platform/ui/UiSystem.h"

namespace sk {

// Keeps a chosen index within a list of options and turns pointer releases into choices. Changes
// made through the methods end in RefreshShownValue, which copies the chosen text into the caption
// label when one is set. Opening the list registers the drop-down with the UI system as a pointer
// control, and FollowPointer then watches for presses elsewhere until the list closes. SetValue is
// the path that notifies: bound content methods run first, then code subscribers.
SKIRMISH_REGISTER(Dropdown, UiElement) {
  t.field("options", &Dropdown::options);
  t.field("value", &Dropdown::value);
  t.field("interactable", &Dropdown::interactable);
  t.field("captionText", &Dropdown::captionText);
  t.field("onValueChanged", &Dropdown::onValueChanged);
  t.method("SetValue", &Dropdown::SetValue);
  t.method("RefreshShownValue", &Dropdown::RefreshShownValue);
  t.method("ClearOptions", &Dropdown::ClearOptions);
  t.method("AddOption", &Dropdown::AddOption);
}

// With three options, 7 becomes 2 and -1 becomes 0. An empty list also gives 0, which is then no
// valid index, so shownText checks the range again before it reads.
int Dropdown::Clamp(int index) const {
  if (options.empty() || index < 0) return 0;
  return index >= static_cast<int>(options.size()) ? static_cast<int>(options.size()) - 1 : index;
}

void Dropdown::Created() {
  UiElement::Created();
  value = Clamp(value);
  RefreshShownValue();
}

void Dropdown::ClearOptions() {
  options.clear();
  value = 0;
  RefreshShownValue();
}

void Dropdown::AddOptions(const std::vector<std::string>& more) {
  options.insert(options.end(), more.begin(), more.end());
  RefreshShownValue();
}

void Dropdown::AddOption(std::string option) {
  options.push_back(std::move(option));
  RefreshShownValue();
}

void Dropdown::SetValueWithoutNotify(int index) {
  value = Clamp(index);
  RefreshShownValue();
}

void Dropdown::SetValue(int index) {
  const int next = Clamp(index);
  if (next == value) {
    RefreshShownValue();
    return;
  }
  value = next;
  RefreshShownValue();
  // A bound method may destroy this drop-down, so the reference is tested before the member event
  // is touched.
  Ref<Component> self(this);
  const Value arg(static_cast<int32_t>(value));
  InvokeBindings(onValueChanged, *this, "onValueChanged", &arg);
  if (self) valueChanged.Raise(next);
}

int Dropdown::OptionAt(const ScreenRect& rect, Vector2 position, float /*scale*/) const {
  const float rowHeight = rect.height();
  if (rowHeight <= 0 || position.x < rect.x0 || position.x >= rect.x1 || position.y >= rect.y0) return -1;
  // The list extends from y0 towards smaller y. With y0 at 100 and rows 20 high, a pointer at y 75
  // gives 25 / 20 = 1.25, cut to row 1.
  const int row = static_cast<int>((rect.y0 - position.y) / rowHeight);
  return row < static_cast<int>(options.size()) ? row : -1;
}

void Dropdown::PointerUp(const PointerEvent& event) {
  if (!interactable || !isActiveAndEnabled()) return;
  if (event.target != entity()) {
    // The pointer control stays registered for now; the next FollowPointer finds the list closed
    // and removes it.
    expanded = false;
    return;
  }
  if (!expanded) {
    expanded = !options.empty();
    if (expanded) ui().AddPointerControl(this);
    return;
  }
  const UiLayout layout(ui().screenWidth(), ui().screenHeight());
  const int option = OptionAt(layout.RectOf(*entity()), event.position, layout.scale());
  // Closed before the choice is made, because SetValue may run a bound method that destroys this
  // object.
  expanded = false;
  if (option >= 0) SetValue(option);
}

void Dropdown::FollowPointer(const InputSystem& input) {
  if (!expanded) {
    ui().RemovePointerControl(this);
    return;
  }
  const UiLayout layout(ui().screenWidth(), ui().screenHeight());
  const ScreenRect rect = layout.RectOf(*entity());
  // A press on an option must not close the list here, or the release that follows would find it
  // closed and open it again instead of choosing.
  auto off = [&](Vector2 p) { return !rect.Contains(p) && OptionAt(rect, p, layout.scale()) < 0; };
  bool close = input.GetMouseButtonDown(0) && off(input.mousePosition());
  for (const Touch& t : input.touches()) close = close || (t.phase == TouchPhase::Began && off(t.position));
  if (!close) return;
  expanded = false;
  ui().RemovePointerControl(this);
}

void Dropdown::Deactivated() {
  if (expanded) ui().RemovePointerControl(this);
  expanded = false;
}

std::string Dropdown::shownText() const {
  if (value < 0 || value >= static_cast<int>(options.size())) return {};
  return options[value];
}

void Dropdown::RefreshShownValue() {
  if (Text* caption = captionText.get()) caption->text = shownText();
}

std::string Dropdown::Describe() const {
  std::string s = "Dropdown " + std::to_string(value) + " " + Quote(shownText()) + " of " +
                  std::to_string(options.size());
  if (!interactable) s += " (not interactable)";
  return s;
}

}  // namespace sk
