// InputField: a one-line text entry. It takes typed text while it has the keyboard focus
// (ActivateInputField / Select), keeps to its character limit and its byte limit (0: none; the byte
// limit is for text the wire limits in bytes, such as names), and ends the edit on
// Return or when the focus leaves. Content binds onValueChanged and onEndEdit (the method gets
// the text when it takes a string); code subscribes to valueChanged and endEdit.
#pragma once

#include <string>
#include <vector>

#include "platform/engine/Event.h"
#include "platform/ui/UiBinding.h"
#include "platform/ui/UiElement.h"

namespace sk {

class Text;

class InputField : public UiElement {
  SKIRMISH_COMPONENT(InputField)
 public:
  std::string text;
  int characterLimit = 0;
  int byteLimit = 0;  // in bytes of UTF-8, cut at a character boundary
  bool interactable = true;
  Ref<Text> textComponent;  // the label that shows the text, kept in step when set
  Ref<Text> placeholder;    // shown while the text is empty
  std::vector<UiBinding> onValueChanged;
  std::vector<UiBinding> onEndEdit;
  Event<const std::string&> valueChanged;
  Event<const std::string&> endEdit;

  // Replaces the text (cut to the limits); notifies when it changed.
  void SetText(std::string value);
  void SetTextWithoutNotify(std::string value);
  // Typed characters at the end of the text ('\b' erases the last one); each change notifies.
  void TypeChars(std::string_view chars);

  bool isFocused() const { return m_focused; }
  void ActivateInputField();
  void Select() { ActivateInputField(); }
  // Ends the edit: focus leaves and onEndEdit runs with the text.
  void DeactivateInputField();

  // A pointer released on the field focuses it.
  void PointerUp(const PointerEvent& event) override;
  void Created() override;
  void Deactivated() override;
  std::string Describe() const override;

 private:
  friend class UiSystem;
  void ShowText();
  void Notify();
  void CutTo(std::string& value) const;  // to both limits
  void GainFocus() { m_focused = true; }
  void LoseFocus();  // raises onEndEdit
  bool m_focused = false;
};

}  // namespace sk
