// InGameUI: the in-match interface controller.
#include "ui/InGameUI.h"

namespace sk {

SKIRMISH_REGISTER(InGameUI, Behaviour) {
  t.field("KillfeedPanel", &InGameUI::KillfeedPanel);
  t.field("KillFeedEntryTemplate", &InGameUI::KillFeedEntryTemplate);
  t.field("ChatPanel", &InGameUI::ChatPanel);
  t.field("ChatEntryTemplate", &InGameUI::ChatEntryTemplate);
  t.method("SelectPrimaryWeapon", &InGameUI::SelectPrimaryWeapon);
  t.method("SelectSecondaryWeapon", &InGameUI::SelectSecondaryWeapon);
}

InGameUI* InGameUI::instance() {
  Runtime* rt = Runtime::current();
  return rt ? rt->Singleton<InGameUI>() : nullptr;
}

void InGameUI::Created() { runtime().SetSingleton<InGameUI>(this); }

void InGameUI::SelectPrimaryWeapon(int /*WeaponID*/) {}
void InGameUI::SelectSecondaryWeapon(int /*WeaponID*/) {}

}  // namespace sk
