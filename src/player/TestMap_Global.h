// TestMap_Global: starts the test map's ambient sound.
#pragma once

#include "platform/engine/Behaviour.h"

namespace sk {

class TestMap_Global : public Behaviour {
  SKIRMISH_COMPONENT(TestMap_Global)
 public:
  void FirstFrame() override;
};

}  // namespace sk
