// MainMenuUI: the controller of the main menu — the player's and the room's names, the match
// settings a new room carries (mode, map, time and score limit, player limit), room creation,
// the server list, joining a listed or a random room, the display settings, the model viewer
// and quitting. It keeps no settings of its own: every choice goes into GameManager at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/Behaviour.h"
#include "platform/net/client/RoomListing.h"

namespace sk {

class MainMenuUI : public Behaviour {
  SKIRMISH_COMPONENT(MainMenuUI)
 public:
  static MainMenuUI* instance();

  Ref<Entity> MainMenuPanel;

  bool JustLoadedServerList = false;
  std::vector<Ref<Entity>> ServerListEntries;
  int SelectedGameTypeInt = 0;
  int SelectedMapInt = 0;
  int SelectedTimeLimitInt = 0;
  int SelectedScoreLimitInt = 0;
  uint8_t SelectedMaxPlayersByte = 0;

  void Created() override;
};

}  // namespace sk
