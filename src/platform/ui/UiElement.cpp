// UiElement: registration and the dump helpers shared by the interface components.
#include "platform/ui/UiElement.h"

#include <cmath>
#include <cstdio>

#include "platform/engine/Runtime.h"
#include "platform/ui/UiSystem.h"

namespace sk {

// Ties interface components to their Runtime's UiSystem and gives them shared formatting for the
// dump, so that colours and text keep one form on a single line.
SKIRMISH_REGISTER(UiElement, Behaviour) {}

void UiElement::Created() { runtime().Service<UiSystem>(); }

UiSystem& UiElement::ui() const { return runtime().Service<UiSystem>(); }

std::string UiElement::FormatColor(const Color& c) {
  auto byte = [](float v) {
    if (!(v > 0)) return 0;  // NaN reads as 0
    if (v >= 1) return 255;
    // Rounds to the nearest step: 0.5 gives 127.5, which becomes 128 and prints as 80.
    return static_cast<int>(std::lround(v * 255.0f));
  };
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X%02X", byte(c.r), byte(c.g), byte(c.b), byte(c.a));
  return buf;
}

std::string UiElement::Quote(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    // Escaping the backslash too keeps a typed backslash and n distinct from a line break.
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (ch == '\n') {
      out += "\\n";
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

}  // namespace sk
