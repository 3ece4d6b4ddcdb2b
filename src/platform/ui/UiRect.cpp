// UiRect: registration of the layout fields.
#include "platform/ui/UiRect.h"

namespace sk {

SKIRMISH_REGISTER(UiRect, Component) {
  t.field("anchorMin", &UiRect::anchorMin);
  t.field("anchorMax", &UiRect::anchorMax);
  t.field("pivot", &UiRect::pivot);
  t.field("size", &UiRect::size);
  t.field("offset", &UiRect::offset);
  t.field("stackChildren", &UiRect::stackChildren);
  t.field("spacing", &UiRect::spacing);
}

}  // namespace sk
