// ItemWorkShop: the weapon viewer of the scene "Icon_Workshop" — keys 1, 2 and 3 show one of
// three weapon models; Escape goes back to the main menu.
#pragma once

#include "platform/engine/Behaviour.h"
#include "platform/engine/Entity.h"

namespace sk {

class ItemWorkShop : public Behaviour {
  SKIRMISH_COMPONENT(ItemWorkShop)
 public:
  Ref<Entity> Weapon1, Weapon2, Weapon3;

  void Frame() override;

 private:
  void Show(int which);
};

}  // namespace sk
