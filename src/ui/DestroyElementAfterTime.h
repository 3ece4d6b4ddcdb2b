// DestroyElementAfterTime: removes a transient interface line (kill feed, chat) a fixed time
// after it appears.
#pragma once

#include "platform/engine/Behaviour.h"

namespace sk {

class DestroyElementAfterTime : public Behaviour {
  SKIRMISH_COMPONENT(DestroyElementAfterTime)
 public:
  float UIElementDestroyTimer = 2.0f;
  void FirstFrame() override;

 private:
  Routine DestroyAfterTimer();
};

}  // namespace sk
