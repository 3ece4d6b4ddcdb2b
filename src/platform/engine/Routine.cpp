// The awaitables of waiting routines: each records what its routine waits for.
#include "platform/engine/Routine.h"

#include "platform/engine/Runtime.h"

namespace sk {

// The wait is recorded before the child runs. The child then goes to its first wait or its end;
// false resumes the parent at once, while true leaves it suspended with the child's handle in its
// promise.
bool Routine::await_suspend(Handle parent) {
  parent.promise().wait = RoutineWait::Child;
  parent.promise().child = m_handle;
  m_handle.resume();
  if (m_handle.done()) {
    parent.promise().wait = RoutineWait::None;
    parent.promise().child = {};
    return false;  // finished at once: the parent goes straight on
  }
  return true;
}

void WaitSeconds::await_suspend(Routine::Handle h) const {
  Runtime* rt = Runtime::current();
  h.promise().wait = RoutineWait::GameTime;
  // An absolute moment on the game clock: 0.5 seconds awaited at 10.0 gives 10.5.
  h.promise().resumeAt = (rt ? rt->timeAsDouble() : 0.0) + seconds;
}

void WaitSecondsRealtime::await_suspend(Routine::Handle h) const {
  Runtime* rt = Runtime::current();
  h.promise().wait = RoutineWait::RealTime;
  h.promise().resumeAt = (rt ? rt->realtimeSinceStartup() : 0.0) + seconds;
}

void WaitFrame::await_suspend(Routine::Handle h) const {
  Runtime* rt = Runtime::current();
  h.promise().wait = RoutineWait::Frame;
  // Awaited in frame 7, this asks for frame 8.
  h.promise().resumeFrame = (rt ? rt->frameCount() : 0) + 1;
}

void WaitUntil::await_suspend(Routine::Handle h) const {
  h.promise().wait = RoutineWait::Until;
  // Reached when the test in await_ready was false; the promise gets its own copy of the
  // predicate.
  h.promise().until = predicate;
}

}  // namespace sk
