// MainMenuUI: the menu's operations, bound to its buttons, fields and drop-downs in the scene.
#include "ui/MainMenuUI.h"

#include "platform/engine/Runtime.h"

namespace sk {

SKIRMISH_REGISTER(MainMenuUI, Behaviour) {
  t.field("MainMenuPanel", &MainMenuUI::MainMenuPanel);
  t.field("JustLoadedServerList", &MainMenuUI::JustLoadedServerList);
}

MainMenuUI* MainMenuUI::instance() {
  Runtime* rt = Runtime::current();
  return rt ? rt->Singleton<MainMenuUI>() : nullptr;
}

void MainMenuUI::Created() { runtime().SetSingleton<MainMenuUI>(this); }

}  // namespace sk
