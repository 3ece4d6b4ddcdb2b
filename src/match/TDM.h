// TDM: team deathmatch — the shared life cycle; the team rules come later.
#pragma once

#include "match/GameModeBase.h"

namespace sk {

class TDM : public GameModeBase {
  SKIRMISH_COMPONENT(TDM)
 public:
};

}  // namespace sk
