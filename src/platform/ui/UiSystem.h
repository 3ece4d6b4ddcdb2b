// UiSystem: the interface state of one Runtime that is not on an entity — the cursor (lock
// and visibility), the display (resolutions, current size, full screen), the quality level and
// the keyboard focus — plus the per-frame work of the toolkit: on-screen controls follow their
// pointers and the focused field takes typed text at the start of the frame, and the drawing
// pass raises DrawHud. Headless the display values are only remembered; a window applies them.
//
// Dump() is the text rendering of what is on screen: every active entity that carries an
// enabled interface element or has one below it, indented by hierarchy, e.g.
//
//   Canvas
//     MainMenu
//       Title: Text "Skirmish" 32 #FFFFFFFF
//       CreateButton: Image - #FFFFFFFF; Button
//         Label: Text "Create" 14 #323232FF
//       GameNameInputField: InputField "Room:42"
#pragma once

#include <string>
#include <vector>

#include "platform/engine/Runtime.h"
#include "platform/ui/CursorLockMode.h"
#include "platform/ui/Resolution.h"

namespace sk {

class UiElement;
class InputField;
class InputSystem;

class UiSystem : public RuntimeService {
 public:
  explicit UiSystem(Runtime& runtime);
  void OnPhase(FramePhase phase) override;

  // ---- Cursor ----
  CursorLockMode lockState() const { return m_lockState; }
  void SetLockState(CursorLockMode mode) { m_lockState = mode; }
  bool cursorVisible() const { return m_cursorVisible; }
  void SetCursorVisible(bool visible) { m_cursorVisible = visible; }

  // ---- Display ----
  // The modes the display offers, smallest first.
  const std::vector<Resolution>& resolutions() const { return m_resolutions; }
  void SetResolutions(std::vector<Resolution> list);
  // The size the game runs at now (the refresh rate of the matching mode, else 60).
  Resolution currentResolution() const { return m_current; }
  int screenWidth() const { return m_current.width; }
  int screenHeight() const { return m_current.height; }
  void SetResolution(int width, int height, bool fullScreen, int refreshRate = 0);
  bool fullScreen() const { return m_fullScreen; }
  void SetFullScreen(bool fullScreen) { m_fullScreen = fullScreen; }

  // ---- Quality ----
  const std::vector<std::string>& qualityNames() const { return m_qualityNames; }
  void SetQualityNames(std::vector<std::string> names);
  int qualityLevel() const { return m_quality; }
  // Out of range is clamped (with a warning).
  void SetQualityLevel(int index);

  // ---- Keyboard focus ----
  InputField* focusedField() const;
  // The field that takes typed text; nullptr for none. The previous field loses focus.
  void SetFocus(InputField* field);

  // ---- Controls that follow the pointer every frame (joystick, drag field) ----
  void AddPointerControl(UiElement* control);
  void RemovePointerControl(UiElement* control);

  // ---- Dump ----
  // Everything on screen, or the part below `root` (root included, even if it shows nothing).
  std::string Dump(const Entity* root = nullptr) const;

 private:
  void UpdateControls();
  void DrawHud();

  Runtime& m_runtime;
  CursorLockMode m_lockState = CursorLockMode::None;
  bool m_cursorVisible = true;
  std::vector<Resolution> m_resolutions;
  Resolution m_current;
  bool m_fullScreen = true;
  std::vector<std::string> m_qualityNames;
  int m_quality = 0;
  Ref<Component> m_focus;
  std::vector<Ref<UiElement>> m_pointerControls;
};

}  // namespace sk
