// Image: registration and the dump form.
#include "platform/ui/Image.h"

namespace sk {

// Exposes the picture's fields by name and describes it in one line, with "-" for a missing sprite
// and the fill only when below 1.
SKIRMISH_REGISTER(Image, UiElement) {
  t.field("color", &Image::color);
  t.field("sprite", &Image::sprite);
  t.field("fillAmount", &Image::fillAmount);
  t.field("raycastTarget", &Image::raycastTarget);
}

std::string Image::Describe() const {
  std::string s = "Image " + (sprite ? sprite->name : std::string("-")) + " " + FormatColor(color);
  if (fillAmount < 1) s += " fill " + FormatFloat(fillAmount);
  return s;
}

}  // namespace sk
