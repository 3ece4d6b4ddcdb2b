// DestroyElementAfterTime: a waiting routine that destroys its own line.
#include "ui/DestroyElementAfterTime.h"

#include "platform/engine/Runtime.h"

namespace sk {

SKIRMISH_REGISTER(DestroyElementAfterTime, Behaviour) {
  t.field("UIElementDestroyTimer", &DestroyElementAfterTime::UIElementDestroyTimer);
}

void DestroyElementAfterTime::FirstFrame() { StartRoutine(DestroyAfterTimer()); }

Routine DestroyElementAfterTime::DestroyAfterTimer() {
  co_await WaitSeconds{UIElementDestroyTimer};
  runtime().Destroy(entity());
}

}  // namespace sk
