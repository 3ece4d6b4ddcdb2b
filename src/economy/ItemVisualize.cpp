// ItemVisualize's designer fields.
#include "economy/ItemVisualize.h"

#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

namespace sk {

// Binds a tile's labels, picture and id to content names; the shop and the roulette fill them per
// instance.
SKIRMISH_REGISTER(ItemVisualize, Component) {
  t.field("nameItem", &ItemVisualize::nameItem);
  t.field("priceText", &ItemVisualize::priceText);
  t.field("sprite", &ItemVisualize::sprite);
  t.field("id", &ItemVisualize::id);
}

}  // namespace sk
