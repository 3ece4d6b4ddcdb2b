// GG: gun game — the shared life cycle; the weapon ladder comes later.
#pragma once

#include "match/GameModeBase.h"

namespace sk {

class GG : public GameModeBase {
  SKIRMISH_COMPONENT(GG)
 public:
};

}  // namespace sk
