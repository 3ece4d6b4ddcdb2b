// ChangeMouseSensivety: the look-sensitivity slider and its stored setting "sensevity".
#pragma once

#include "platform/engine/Behaviour.h"

namespace sk {

class Slider;

class ChangeMouseSensivety : public Behaviour {
  SKIRMISH_COMPONENT(ChangeMouseSensivety)
 public:
  Ref<Slider> slider;
  bool isFirst = true;

  void FirstFrame() override;
  void ChangeSensivaty(float value);
  // The slider's value-changed binding.
  void ChangeSensivatyFromSlider();
};

}  // namespace sk
