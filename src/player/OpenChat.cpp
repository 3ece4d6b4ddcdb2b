// OpenChat: the chat button's press state.
#include "player/OpenChat.h"

#include "platform/engine/Runtime.h"
#include "player/FixedButton.h"

namespace sk {

// Keeps the chat button's toggle and held state and publishes itself as the Runtime's singleton,
// so other code can poll both flags.
SKIRMISH_REGISTER(OpenChat, Behaviour) {
  t.field("sendButton", &OpenChat::sendButton);
  t.field("Click", &OpenChat::Click);
}

// Gives null when there is no current Runtime, so callers must check.
OpenChat* OpenChat::instance() {
  Runtime* rt = Runtime::current();
  return rt ? rt->Singleton<OpenChat>() : nullptr;
}

void OpenChat::Created() { runtime().SetSingleton<OpenChat>(this); }

void OpenChat::PointerDown(const PointerEvent& /*event*/) {
  Pressed = true;
  Click = !Click;
}

void OpenChat::PointerUp(const PointerEvent& /*event*/) { Pressed = false; }

}  // namespace sk
