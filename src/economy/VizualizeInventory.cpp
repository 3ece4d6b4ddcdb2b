// VizualizeInventory: building the inventory tiles.
#include "economy/VizualizeInventory.h"

#include "economy/Inventory.h"
#include "economy/ItemVisualize.h"
#include "economy/OpenCase.h"
#include "platform/engine/Runtime.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

namespace sk {

// Fills the inventory menu from what the player owns. A rebuild empties the parent, then makes one
// tile per case and one per skin from a shared template. Tap handlers keep only an entry key or a
// skin id and look up the other singletons when tapped, so a tile holds no pointer into the
// inventory's lists. The view registers itself as a singleton of the Runtime while it exists.
SKIRMISH_REGISTER(VizualizeInventory, Behaviour) {
  t.field("parentForItems", &VizualizeInventory::parentForItems);
  t.field("selectColor", &VizualizeInventory::selectColor);
  t.field("templateItem", &VizualizeInventory::templateItem);
  t.method("UpdateVisualize", &VizualizeInventory::UpdateVisualize);
}

VizualizeInventory* VizualizeInventory::instance() {
  Runtime* rt = Runtime::current();
  return rt ? rt->Singleton<VizualizeInventory>() : nullptr;
}

void VizualizeInventory::Created() { runtime().SetSingleton<VizualizeInventory>(this); }

void VizualizeInventory::Destroyed() {
  // Created overwrites the registration without a check, so a newer view may hold it by now; only
  // the view still registered clears it.
  if (runtime().Singleton<VizualizeInventory>() == this) runtime().SetSingleton<VizualizeInventory>(nullptr);
}

void VizualizeInventory::Activated() { UpdateVisualize(); }

namespace {

// A tile from the template under `parent`, showing a name and a picture; nullptr (logged) when
// the template is not a tile.
ItemVisualize* MakeTile(Runtime& rt, const TemplateRef& tile, Transform* parent, const std::string& name,
                        const Sprite* icon) {
  Entity* e = rt.Instantiate(tile.entity.get(), parent);
  ItemVisualize* item = e ? e->GetComponent<ItemVisualize>() : nullptr;
  if (!item) {
    rt.log().Error("VizualizeInventory: the tile template has no ItemVisualize");
    return nullptr;
  }
  // Both parts are optional: a template without a label or a picture still gives a usable tile.
  if (item->nameItem) item->nameItem->text = name;
  if (item->sprite) item->sprite->sprite = icon;
  return item;
}

}  // namespace

void VizualizeInventory::UpdateVisualize() {
  Runtime& rt = runtime();
  if (!parentForItems || !templateItem) {
    rt.log().Error("VizualizeInventory: parentForItems and templateItem must be set");
    return;
  }
  Inventory* inventory = rt.Singleton<Inventory>();
  if (!inventory) {
    rt.log().Error("VizualizeInventory: there is no Inventory");
    return;
  }
  Transform* parent = parentForItems.get();
  // The loop walks a copy of the child list, so it does not depend on that list staying unchanged
  // while entities are destroyed.
  for (Transform* child : std::vector<Transform*>(parent->children())) rt.Destroy(child->entity());

  for (const Case& owned : inventory->casesInInventory) {
    ItemVisualize* tile = MakeTile(rt, templateItem, parent, owned.name, owned.icon);
    // All tiles share one template, so a failure would repeat for each of them; stopping here logs
    // it once.
    if (!tile) return;
    Button* button = tile->entity()->GetComponentInChildren<Button>(true);
    // A tile without a button still shows its case but cannot be tapped.
    if (!button) continue;
    // The entry's position is looked up at the tap: cases opened meanwhile shift the others.
    const uint64_t key = owned.entryKey;
    button->clicked.Subscribe([&rt, key] {
      Inventory* inv = rt.Singleton<Inventory>();
      OpenCase* roulette = rt.Singleton<OpenCase>();
      if (!inv || !roulette) {
        rt.log().Error("VizualizeInventory: a case tile needs the Inventory and the OpenCase roulette");
        return;
      }
      const int position = inv->PositionOfEntry(key);
      // A negative position means the entry has left the inventory since the tile was built; the
      // tap then does nothing.
      if (position >= 0) roulette->StartOpen(position);
    });
  }
  for (const auto& [skinId, skin] : inventory->skinsInInventory) {
    ItemVisualize* tile = MakeTile(rt, templateItem, parent, skin.name, skin.icon);
    if (!tile) return;
    if (Button* button = tile->entity()->GetComponentInChildren<Button>(true)) {
      const int id = skinId;
      button->clicked.Subscribe([&rt, id] {
        if (Inventory* inv = rt.Singleton<Inventory>()) inv->ApplySkin(id);
      });
    }
    bool haveSkin = false;
    const Skin& applied = inventory->GetSkin(skin.weapoID, haveSkin);
    // The applied skin counts only when haveSkin came back true. With skins 4 and 7 owned for one
    // weapon and 7 applied, only the tile of 7 is tinted.
    if (haveSkin && applied.id == skinId) SelectSkinItem(tile->entity());
  }
}

// Tints only and never restores a colour: an earlier highlight goes away when UpdateVisualize
// replaces the tiles.
void VizualizeInventory::SelectSkinItem(Entity* itemSkin) {
  if (!itemSkin) return;
  if (Image* image = itemSkin->GetComponentInChildren<Image>(true)) image->color = selectColor;
}

}  // namespace sk
