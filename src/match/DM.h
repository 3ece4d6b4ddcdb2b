// DM: deathmatch — every player for himself; the shared life cycle as it stands.
#pragma once

#include "match/GameModeBase.h"

namespace sk {

class DM : public GameModeBase {
  SKIRMISH_COMPONENT(DM)
 public:
};

}  // namespace sk
