// KeyCode: the keyboard keys and mouse buttons the input layer knows, with their names for
// content files ("LeftShift", "Alpha1", "Mouse0"). Mouse buttons are keys Mouse0..Mouse6 so
// that one held/pressed/released table serves both devices.
#pragma once

#include <cstdint>

#include "platform/engine/Entity.h"  // the reflection header needs Entity complete

namespace sk {

// One list gives the enumerators and their content names, so the two cannot drift apart.
#define SKIRMISH_KEYCODES(X)                                                                          \
  X(None) X(Backspace) X(Tab) X(Return) X(Escape) X(Space) X(Delete) X(Insert) X(Home) X(End)          \
  X(PageUp) X(PageDown) X(UpArrow) X(DownArrow) X(RightArrow) X(LeftArrow)                            \
  X(Alpha0) X(Alpha1) X(Alpha2) X(Alpha3) X(Alpha4) X(Alpha5) X(Alpha6) X(Alpha7) X(Alpha8) X(Alpha9) \
  X(A) X(B) X(C) X(D) X(E) X(F) X(G) X(H) X(I) X(J) X(K) X(L) X(M) X(N) X(O) X(P) X(Q) X(R) X(S)     \
  X(T) X(U) X(V) X(W) X(X) X(Y) X(Z)                                                                  \
  X(F1) X(F2) X(F3) X(F4) X(F5) X(F6) X(F7) X(F8) X(F9) X(F10) X(F11) X(F12)                          \
  X(Keypad0) X(Keypad1) X(Keypad2) X(Keypad3) X(Keypad4) X(Keypad5) X(Keypad6) X(Keypad7)             \
  X(Keypad8) X(Keypad9) X(KeypadEnter) X(KeypadPlus) X(KeypadMinus)                                   \
  X(LeftShift) X(RightShift) X(LeftControl) X(RightControl) X(LeftAlt) X(RightAlt) X(CapsLock)        \
  X(Minus) X(Equals) X(Comma) X(Period) X(Slash) X(Backslash) X(Semicolon) X(Quote)                   \
  X(LeftBracket) X(RightBracket) X(BackQuote)                                                         \
  X(Mouse0) X(Mouse1) X(Mouse2) X(Mouse3) X(Mouse4) X(Mouse5) X(Mouse6)

#define SKIRMISH_KEYCODE_ENUMERATOR(name) name,
enum class KeyCode : uint16_t { SKIRMISH_KEYCODES(SKIRMISH_KEYCODE_ENUMERATOR) Count };
#undef SKIRMISH_KEYCODE_ENUMERATOR

#define SKIRMISH_KEYCODE_NAME(name) #name " "
SKIRMISH_ENUM(KeyCode, SKIRMISH_KEYCODES(SKIRMISH_KEYCODE_NAME))
#undef SKIRMISH_KEYCODE_NAME

constexpr int kKeyCodeCount = static_cast<int>(KeyCode::Count);

// "LeftShift" for KeyCode::LeftShift; "None" for anything out of range.
const char* KeyCodeName(KeyCode key);
// False for an unknown name.
bool ParseKeyCode(std::string_view name, KeyCode& out);

}  // namespace sk
