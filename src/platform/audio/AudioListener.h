// AudioListener: the ears, usually on the active camera. The recording mixer uses the first
// active one to estimate how loud a positional sound is heard.
#pragma once

#include "platform/engine/Behaviour.h"

namespace sk {

class AudioListener : public Behaviour {
  SKIRMISH_COMPONENT(AudioListener)
 public:
  void Activated() override;
  void Deactivated() override;
};

}  // namespace sk
