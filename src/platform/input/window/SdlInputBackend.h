// SdlInputBackend: the window's devices as input actions — keys, typed text, the mouse (its
// position, or only its motion while the pointer is locked), the wheel, touches (fingers in
// window pixels, ids numbered from 0 in the order they land) and game controllers with a
// default mapping onto the keyboard and mouse the game reads:
//
//   left stick -> "Horizontal"/"Vertical"   right stick -> mouse motion   RT -> Mouse0 (fire)
//   LT -> Mouse1 (aim)   A -> Space   B -> C   X -> F   Y -> Alpha1   LB -> Q   RB -> E
//   left stick press -> LeftShift   right stick press -> V   Back -> Tab   Start -> Escape
//   d-pad left/right -> F1/F2
//
// The window feeds it every SDL event; the InputSystem collects at the start of each frame.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/input/InputBackend.h"

union SDL_Event;
struct _SDL_GameController;

namespace sk {

class SdlInputBackend : public InputBackend {
 public:
  SdlInputBackend();
  ~SdlInputBackend() override;

  // The drawable's height in pixels (positions are flipped to a bottom-left origin) and
  // whether the pointer is locked (relative motion only).
  void SetScreen(int width, int height) { m_width = width, m_height = height; }
  void SetPointerLocked(bool locked) { m_locked = locked; }

  void Handle(const SDL_Event& event);
  void Collect(const InputFrameInfo& frame, std::vector<InputAction>& out) override;

  int controllerCount() const { return static_cast<int>(m_controllers.size()); }

  // The KeyCode of an SDL scancode; KeyCode::None for keys the game does not know.
  static KeyCode KeyFor(int scancode);

 private:
  void ControllerButton(int button, bool down);
  void ControllerAxes(double seconds);
  int FingerId(int64_t sdlFinger, bool allocate);

  std::vector<InputAction> m_pending;
  int m_width = 1280, m_height = 720;
  bool m_locked = false;
  std::map<int, _SDL_GameController*> m_controllers;  // by joystick instance id
  std::map<int64_t, int> m_fingers;
  double m_lastCollect = -1;
  bool m_stickAxes = false;  // "Horizontal"/"Vertical" are set from a stick
  bool m_triggerDown[2] = {false, false};
};

}  // namespace sk
