// GG: registration and the mode's differences from the shared life cycle.
#include "match/GG.h"

namespace sk {

SKIRMISH_REGISTER(GG, GameModeBase) {}

}  // namespace sk
