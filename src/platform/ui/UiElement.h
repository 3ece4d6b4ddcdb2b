// UiElement: the base of every interface component (labels, images, controls). It makes sure
// the Runtime has its UiSystem, and describes itself for the text dump of the screen.
#pragma once

#include <string>

#include "platform/core/Math.h"
#include "platform/engine/Behaviour.h"

namespace sk {

class UiSystem;
class InputSystem;

class UiElement : public Behaviour {
  SKIRMISH_COMPONENT(UiElement)
 public:
  // Subclasses that override Created call this first.
  void Created() override;

  // This element's part of its entity's dump line, e.g. `Text "Play" 14 #FFFFFFFF`.
  virtual std::string Describe() const = 0;

  UiSystem& ui() const;

  // Controls registered with UiSystem::AddPointerControl follow their pointer here, at the
  // start of every frame after the input state is fresh.
  virtual void FollowPointer(const InputSystem& /*input*/) {}

  // "#RRGGBBAA", the form the dump shows colours in.
  static std::string FormatColor(const Color& c);
  // A dump-safe quoted string: quotes and backslashes escaped, line breaks as \n.
  static std::string Quote(std::string_view text);
};

}  // namespace sk
