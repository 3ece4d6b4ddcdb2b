// Shop: the tiles of the case catalogue.
#include "economy/Shop.h"

#include "economy/Inventory.h"
#include "economy/ItemVisualize.h"
#include "economy/VisualizeMoney.h"
#include "platform/engine/Runtime.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

namespace sk {

// Fills the shop with tiles made from one template. The first frame walks the inventory's case
// catalogue, places a copy of the template under this entity for each case, writes the offer into
// its ItemVisualize and connects its button to a purchase. Inventory must be registered as a
// singleton by then, or no tile is made.
SKIRMISH_REGISTER(Shop, Behaviour) {
  t.field("templateCaseShop", &Shop::templateCaseShop);
  t.method("VizualizeShopMenu", &Shop::VizualizeShopMenu);
}

void Shop::FirstFrame() { VizualizeShopMenu(); }

void Shop::VizualizeShopMenu() {
  Runtime& rt = runtime();
  Inventory* inventory = rt.Singleton<Inventory>();
  if (!inventory) {
    rt.log().Error("Shop: there is no Inventory");
    return;
  }
  if (!templateCaseShop) {
    rt.log().Error("Shop: templateCaseShop is not set");
    return;
  }
  for (std::size_t i = 0; i < inventory->cases.size(); ++i) {
    const Case& offer = inventory->cases[i];
    Entity* e = rt.Instantiate(templateCaseShop.entity.get(), transform());
    ItemVisualize* tile = e ? e->GetComponent<ItemVisualize>() : nullptr;
    if (!tile) {
      rt.log().Error("Shop: the tile template has no ItemVisualize");
      return;
    }
    if (tile->nameItem) tile->nameItem->text = offer.name;
    if (tile->sprite) tile->sprite->sprite = offer.icon;
    if (tile->priceText) tile->priceText->text = VisualizeMoney::Dollar(offer.price);
    tile->id = static_cast<int>(i);
    if (Button* button = e->GetComponentInChildren<Button>(true)) {
      // The catalogue index serves as the case id, so the third tile calls BuyCase(2). The handler
      // holds the id by value and looks Inventory up at the tap, keeping no pointer to it.
      const int id = static_cast<int>(i);
      button->clicked.Subscribe([&rt, id] {
        if (Inventory* inv = rt.Singleton<Inventory>()) inv->BuyCase(id);
      });
    }
  }
}

}  // namespace sk
