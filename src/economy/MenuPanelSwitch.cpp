// MenuPanelSwitch: hide first, then show (a panel in both lists ends up shown).
#include "economy/MenuPanelSwitch.h"

namespace sk {

SKIRMISH_REGISTER(MenuPanelSwitch, Behaviour) {
  t.field("hide", &MenuPanelSwitch::hide);
  t.field("show", &MenuPanelSwitch::show);
  t.method("Switch", &MenuPanelSwitch::Switch);
}

void MenuPanelSwitch::Switch() {
  for (const Ref<Entity>& e : hide)
    if (e) e->SetActive(false);
  for (const Ref<Entity>& e : show)
    if (e) e->SetActive(true);
}

}  // namespace sk
