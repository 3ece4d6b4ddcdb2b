// TDM: registration and the mode's differences from the shared life cycle.
#include "match/TDM.h"

namespace sk {

SKIRMISH_REGISTER(TDM, GameModeBase) {}

}  // namespace sk
