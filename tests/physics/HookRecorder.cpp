// Registration of the test recorder component.
#include "physics/PhysicsFixture.h"

namespace sk::test {
SKIRMISH_REGISTER(HookRecorder, Behaviour) {}
}  // namespace sk::test
