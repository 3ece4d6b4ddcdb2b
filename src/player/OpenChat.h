// OpenChat: the chat button. Click flips on every press (open, then close), Pressed is true
// while held; the send button beside the chat field is a FixedButton.
#pragma once

#include "platform/engine/Behaviour.h"

namespace sk {

class FixedButton;

class OpenChat : public Behaviour {
  SKIRMISH_COMPONENT(OpenChat)
 public:
  static OpenChat* instance();

  Ref<FixedButton> sendButton;
  bool Click = false;
  bool Pressed = false;

  void Created() override;
  void PointerDown(const PointerEvent& event) override;
  void PointerUp(const PointerEvent& event) override;
};

}  // namespace sk
