// UiDriver: acting on the interface as a player would, by entity path — for tests, bots and
// the demo. Each action refuses (returns false and logs a warning saying why) when the
// control is missing, inactive or not interactable, as the player could not use it either.
// Paths are "Root/Child/Control", as Entity::Path() prints them.
#pragma once

#include <string>
#include <string_view>

namespace sk {

class Entity;
class Runtime;

class UiDriver {
 public:
  // Presses the Button at `path`.
  static bool Press(Runtime& runtime, std::string_view path);
  // Focuses the InputField, replaces its text by typing `text` a character at a time, then
  // ends the edit (onValueChanged per character, then onEndEdit).
  static bool Type(Runtime& runtime, std::string_view path, std::string_view text);
  // Chooses option `index` of the Dropdown.
  static bool Choose(Runtime& runtime, std::string_view path, int index);
  // Moves the Slider to `value`.
  static bool Slide(Runtime& runtime, std::string_view path, float value);
  // Sets the Toggle.
  static bool SetToggle(Runtime& runtime, std::string_view path, bool on);

  // The entity at a path, inactive ones included; nullptr when there is none.
  static Entity* FindEntity(const Runtime& runtime, std::string_view path);
  // The interface dump of the Runtime (UiSystem::Dump).
  static std::string Dump(Runtime& runtime);
};

}  // namespace sk
