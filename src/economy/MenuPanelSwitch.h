// MenuPanelSwitch: a menu button's way to change screens — Switch() hides some panels and shows
// others (the shop, the inventory, back to the main panel).
#pragma once

#include <vector>

#include "platform/engine/Behaviour.h"
#include "platform/engine/Entity.h"

namespace sk {

class MenuPanelSwitch : public Behaviour {
  SKIRMISH_COMPONENT(MenuPanelSwitch)
 public:
  std::vector<Ref<Entity>> hide;
  std::vector<Ref<Entity>> show;

  void Switch();
};

}  // namespace sk
