// VizualizeInventory: the menu's inventory view — one tile per owned case (a tap opens it with
// the roulette) and one per owned skin (a tap applies it; the applied skin of each weapon is
// tinted). The whole list is rebuilt whenever the view becomes active and whenever the
// inventory changes while it is on screen.
#pragma once

#include "platform/core/Math.h"
#include "platform/engine/Behaviour.h"
#include "platform/engine/Entity.h"
#include "platform/engine/Transform.h"

namespace sk {

class VizualizeInventory : public Behaviour {
  SKIRMISH_COMPONENT(VizualizeInventory)
 public:
  // The view of the current Runtime's menu (empty outside it).
  static VizualizeInventory* instance();

  Ref<Transform> parentForItems;  // its entity being active means the view is on screen
  Color selectColor{1, 0.8f, 0.2f, 1};
  TemplateRef templateItem;

  void Created() override;
  void Activated() override;
  void Destroyed() override;

  void UpdateVisualize();
  void SelectSkinItem(Entity* itemSkin);
};

}  // namespace sk
