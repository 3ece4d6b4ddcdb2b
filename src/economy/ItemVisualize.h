// ItemVisualize: what one tile of the shop or the inventory view, or one roulette cell, shows —
// a name, a price (shop tiles only), a picture, and the id of what it stands for.
#pragma once

#include "platform/engine/Component.h"
#include "platform/engine/Object.h"

namespace sk {

class Text;
class Image;

class ItemVisualize : public Component {
  SKIRMISH_COMPONENT(ItemVisualize)
 public:
  Ref<Text> nameItem;
  Ref<Text> priceText;
  Ref<Image> sprite;
  int id = 0;
};

}  // namespace sk
