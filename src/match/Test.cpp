// Test: registration and the mode's differences from the shared life cycle.
#include "match/Test.h"

namespace sk {

SKIRMISH_REGISTER(Test, GameModeBase) {}

}  // namespace sk
