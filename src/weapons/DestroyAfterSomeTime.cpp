// DestroyAfterSomeTime: one waiting routine, then the local destroy.
#include "weapons/DestroyAfterSomeTime.h"

#include "platform/engine/Runtime.h"

namespace sk {

SKIRMISH_REGISTER(DestroyAfterSomeTime, Behaviour) {
  t.field("TimeBeforeDestroy", &DestroyAfterSomeTime::TimeBeforeDestroy);
}

void DestroyAfterSomeTime::FirstFrame() { StartRoutine(DestroyAfterTime(TimeBeforeDestroy)); }

Routine DestroyAfterSomeTime::DestroyAfterTime(float DestroyTime) {
  co_await WaitSeconds{DestroyTime};
  runtime().Destroy(entity());
}

}  // namespace sk
