// Shop: the menu's shop — one tile per case of the catalogue, with its name, picture and price;
// a tap buys one. Built once, on the first frame.
#pragma once

#include "platform/engine/Behaviour.h"
#include "platform/engine/Entity.h"

namespace sk {

class Shop : public Behaviour {
  SKIRMISH_COMPONENT(Shop)
 public:
  TemplateRef templateCaseShop;

  void FirstFrame() override;
  void VizualizeShopMenu();
};

}  // namespace sk
