// DM: registration and the mode's differences from the shared life cycle.
#include "match/DM.h"

namespace sk {

SKIRMISH_REGISTER(DM, GameModeBase) {}

}  // namespace sk
