// Image: a picture (or a plain coloured rectangle without one); its colour's alpha fades it.
#pragma once

#include "platform/engine/Assets.h"
#include "platform/ui/UiElement.h"

namespace sk {

class Image : public UiElement {
  SKIRMISH_COMPONENT(Image)
 public:
  Color color = Color::white();
  const Sprite* sprite = nullptr;
  float fillAmount = 1;
  bool raycastTarget = true;

  std::string Describe() const override;
};

}  // namespace sk
