// InGameUI: the in-match interface — the registry of the heads-up display that the game modes,
// the match manager, the player and the weapons fill, and the interface's own behaviour
// (pause menu, chat input, team and spawn buttons, leaving, loadout menu, timed fades).
#pragma once

#include "platform/engine/Behaviour.h"
#include "platform/engine/Runtime.h"

namespace sk {

class InGameUI : public Behaviour {
  SKIRMISH_COMPONENT(InGameUI)
 public:
  // The interface controller of the current Runtime's map (empty outside a map).
  static InGameUI* instance();

  void Created() override;

  // Kill feed and chat lines; the match manager instantiates them.
  Ref<Entity> KillfeedPanel;
  TemplateRef KillFeedEntryTemplate;
  Ref<Entity> ChatPanel;
  TemplateRef ChatEntryTemplate;

  // The remembered loadout; the match manager calls these on each map load.
  void SelectPrimaryWeapon(int WeaponID);
  void SelectSecondaryWeapon(int WeaponID);
};

}  // namespace sk
