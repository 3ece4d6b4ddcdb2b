// InputField: text entry, focus and notifications.
#include "platform/ui/InputField.h"

#include "platform/input/PointerEvent.h"

#include "platform/core/Utf8.h"
#include "platform/engine/Runtime.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiSystem.h"

namespace sk {

// Edits one line of UTF-8 text, keeps it within a character and a byte limit, and reports changes
// and the end of an edit. New text passes through CutTo or the limit test in TypeChars, then
// ShowText updates the label and placeholder, and Notify runs bindings before subscribers. Focus
// is requested from the UI system, which as a friend can reach GainFocus and LoseFocus; the latter
// reports the finished text.
SKIRMISH_REGISTER(InputField, UiElement) {
  t.field("text", &InputField::text);
  t.field("characterLimit", &InputField::characterLimit);
  t.field("byteLimit", &InputField::byteLimit);
  t.field("interactable", &InputField::interactable);
  t.field("textComponent", &InputField::textComponent);
  t.field("placeholder", &InputField::placeholder);
  t.field("onValueChanged", &InputField::onValueChanged);
  t.field("onEndEdit", &InputField::onEndEdit);
  t.method("SetText", &InputField::SetText);
  t.method("ActivateInputField", &InputField::ActivateInputField);
  t.method("DeactivateInputField", &InputField::DeactivateInputField);
  t.method("Select", &InputField::Select);
}

namespace {
// Cut at a character boundary so a limit never splits a UTF-8 sequence.
void CutToChars(std::string& s, int limit) {
  if (limit <= 0) return;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character, so they are not counted.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    // The cut falls where the first surplus character starts. With limit 2, "aéb" has its third
    // character at byte 3, which leaves the three bytes of "aé".
    if (chars++ == static_cast<std::size_t>(limit)) {
      s.resize(i);
      return;
    }
  }
}
std::size_t CharCount(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}
void EraseLast(std::string& s) {
  // Pops continuation bytes up to and including the lead byte, so erasing "é" removes both of its
  // bytes.
  while (!s.empty()) {
    const unsigned char c = static_cast<unsigned char>(s.back());
    s.pop_back();
    if ((c & 0xC0) != 0x80) return;
  }
}
}  // namespace

void InputField::CutTo(std::string& value) const {
  CutToChars(value, characterLimit);
  if (byteLimit > 0 && value.size() > static_cast<std::size_t>(byteLimit)) value = Utf8::Cut(value, byteLimit);
}

void InputField::Created() {
  UiElement::Created();
  CutTo(text);
  ShowText();
}

void InputField::ShowText() {
  if (Text* label = textComponent.get()) label->text = text;
  if (Text* hint = placeholder.get()) hint->SetEnabled(text.empty());
}

void InputField::Notify() {
  Ref<Component> self(this);
  // Both kinds of listener get this copy, even if a bound method changes the text or destroys the
  // field.
  const std::string value = text;
  const Value arg(value);
  InvokeBindings(onValueChanged, *this, "onValueChanged", &arg);
  if (self) valueChanged.Raise(value);
}

void InputField::SetTextWithoutNotify(std::string value) {
  CutTo(value);
  text = std::move(value);
  ShowText();
}

void InputField::SetText(std::string value) {
  // Cut before comparing, so input that differs only beyond the limits counts as no change and
  // notifies nobody.
  CutTo(value);
  if (value == text) return;
  text = std::move(value);
  ShowText();
  Notify();
}

void InputField::TypeChars(std::string_view chars) {
  Ref<Component> self(this);
  // Notify runs once per accepted character and may destroy the field, so the loop checks that it
  // still exists before each step.
  for (std::size_t i = 0; i < chars.size() && self; ++i) {
    const char c = chars[i];
    if (c == '\b') {
      if (text.empty()) continue;
      EraseLast(text);
    } else if (c == '\n' || c == '\r') {
      continue;  // one line only; Return ends the edit instead
    } else {
      // A whole UTF-8 sequence counts as one character against the limit.
      std::size_t len = 1;
      const unsigned char lead = static_cast<unsigned char>(c);
      if (lead >= 0xF0) len = 4;
      else if (lead >= 0xE0) len = 3;
      else if (lead >= 0xC0) len = 2;
      // A sequence broken off at the end of the input must not read past it.
      len = std::min(len, chars.size() - i);
      const bool full = (characterLimit > 0 && CharCount(text) >= static_cast<std::size_t>(characterLimit)) ||
                        (byteLimit > 0 && text.size() + len > static_cast<std::size_t>(byteLimit));
      if (full) {
        // Skips the rest of the rejected character; the loop's own increment covers its first
        // byte. Later characters are still tried, as a shorter one may fit the byte limit.
        i += len - 1;
        continue;
      }
      text.append(chars.substr(i, len));
      i += len - 1;
    }
    ShowText();
    Notify();
  }
}

void InputField::ActivateInputField() {
  if (!interactable || !isActiveAndEnabled() || m_focused) return;
  ui().SetFocus(this);
}

void InputField::DeactivateInputField() {
  if (!m_focused) return;
  ui().SetFocus(nullptr);
}

void InputField::LoseFocus() {
  // Cleared before the bindings run, so a bound method that calls DeactivateInputField returns at
  // once instead of ending the edit again.
  m_focused = false;
  Ref<Component> self(this);
  const std::string value = text;
  const Value arg(value);
  InvokeBindings(onEndEdit, *this, "onEndEdit", &arg);
  if (self) endEdit.Raise(value);
}

void InputField::Deactivated() { DeactivateInputField(); }

void InputField::PointerUp(const PointerEvent& event) {
  if (event.target == entity() && interactable && !m_focused) ActivateInputField();
}

std::string InputField::Describe() const {
  std::string s = "InputField " + Quote(text);
  if (m_focused) s += " focused";
  if (!interactable) s += " (not interactable)";
  return s;
}

}  // namespace sk
