// ChangeMouseSensivety: sensitivity from and to the stored settings.
#include "player/ChangeMouseSensivety.h"

#include "platform/engine/Runtime.h"
#include "platform/ui/Slider.h"
#include "player/PlayerInputManager.h"

namespace sk {

namespace {
// Loads the look sensitivity at start, applies it and shows it on the slider; later changes take
// the same path through ChangeSensivaty, which updates the input manager and stores the value. A
// missing key counts as 1, and the first frame writes that default back.
constexpr const char* kSensitivityKey = "sensevity";
}

SKIRMISH_REGISTER(ChangeMouseSensivety, Behaviour) {
  t.field("slider", &ChangeMouseSensivety::slider);
  t.field("isFirst", &ChangeMouseSensivety::isFirst);
  t.method("ChangeSensivaty", &ChangeMouseSensivety::ChangeSensivaty);
  // Two overloads share one bound name: the one above takes the value, this one takes nothing and
  // reads the slider.
  t.method("ChangeSensivaty", &ChangeMouseSensivety::ChangeSensivatyFromSlider);
}

void ChangeMouseSensivety::FirstFrame() {
  Settings& settings = runtime().settings();
  const float value = settings.HasKey(kSensitivityKey) ? settings.GetFloat(kSensitivityKey, 1.0f) : 1.0f;
  ChangeSensivaty(value);
  if (slider) slider->SetValue(value);
}

void ChangeMouseSensivety::ChangeSensivaty(float value) {
  if (PlayerInputManager* input = PlayerInputManager::instance()) input->Sensevity = value;
  runtime().settings().SetFloat(kSensitivityKey, value);
}

void ChangeMouseSensivety::ChangeSensivatyFromSlider() {
  if (slider) ChangeSensivaty(slider->value);
}

}  // namespace sk
