// GameModeBase: the shared life cycle of the game modes.
#include "match/GameModeBase.h"

namespace sk {

SKIRMISH_REGISTER(GameModeBase, Behaviour) {}

}  // namespace sk
