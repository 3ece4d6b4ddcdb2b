// GameType: one game mode as the designers list it. GameTypeLoadName is the room property
// "gm"; GameTypeBehaviour is the mode component that runs it (enabled, never created).
#pragma once

#include <string>
#include <vector>

#include "platform/engine/Behaviour.h"
#include "platform/engine/Entity.h"

namespace sk {

struct GameType {
  std::string GameTypeFullName;
  std::string GameTypeLoadName;  // "TDM", "DM", "Test" or "GG"
  Ref<Behaviour> GameTypeBehaviour;
  bool TimeLimitEnabled = true;
  bool ScoreLimitEnabled = false;

  static void Reflect(Fields<GameType>& f);

  // The modes' load names in the order of GameManager.GameTypeList: the one list of the modes
  // the command line, the menu and the rules share.
  static const std::vector<std::string>& LoadNames();
};

}  // namespace sk
