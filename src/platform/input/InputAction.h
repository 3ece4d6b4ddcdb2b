// InputAction: one thing a device (or a script, or a bot) does to the input state — a key
// going down, the mouse moving, a finger touching, a pointer landing on an interface entity,
// text typed, a named axis forced to a value. Backends produce them; InputSystem applies them
// at the start of a frame, in order.
#pragma once

#include <string>

#include "platform/core/Math.h"
#include "platform/input/KeyCode.h"

namespace sk {

struct InputAction {
  enum class Kind {
    KeyDown,
    KeyUp,
    MouseMove,    // the pointer to an absolute position (the move counts as mouse delta)
    MouseDelta,   // relative motion only, as a locked cursor reports it
    Scroll,       // wheel motion (position.y)
    TouchBegin,
    TouchMove,
    TouchEnd,
    PointerDown,  // a touch (pointerId >= 0) or a left click (-1) landing on `target`
    PointerUp,    // that pointer released over `target` (empty: where it went down)
    Text,         // characters typed ('\b' erases one)
    SetAxis,      // `text` names the axis; stays until ClearAxis
    ClearAxis,
  };

  Kind kind = Kind::KeyDown;
  KeyCode key = KeyCode::None;
  int pointerId = -1;
  Vector2 position;
  float value = 0;
  std::string text;    // typed characters, or an axis name
  std::string target;  // an entity path ("Canvas/Controls/Fire")
  // False when a pointer action gave no position: it happens where the pointer already is.
  bool hasPosition = true;

  static InputAction Make(Kind kind, KeyCode key = KeyCode::None, int pointerId = -1, Vector2 p = {}) {
    InputAction a;
    a.kind = kind;
    a.key = key;
    a.pointerId = pointerId;
    a.position = p;
    return a;
  }
  static InputAction KeyDown(KeyCode key) { return Make(Kind::KeyDown, key); }
  static InputAction KeyUp(KeyCode key) { return Make(Kind::KeyUp, key); }
  static InputAction MouseMove(Vector2 position) { return Make(Kind::MouseMove, KeyCode::None, -1, position); }
  static InputAction MouseDelta(Vector2 delta) { return Make(Kind::MouseDelta, KeyCode::None, -1, delta); }
  static InputAction Scroll(float amount) { return Make(Kind::Scroll, KeyCode::None, -1, {0, amount}); }
  static InputAction TouchBegin(int finger, Vector2 p) { return Make(Kind::TouchBegin, KeyCode::None, finger, p); }
  static InputAction TouchMove(int finger, Vector2 p) { return Make(Kind::TouchMove, KeyCode::None, finger, p); }
  static InputAction TouchEnd(int finger, Vector2 p) { return Make(Kind::TouchEnd, KeyCode::None, finger, p); }
  static InputAction PointerDown(std::string target, int pointerId = -1) {
    InputAction a = Make(Kind::PointerDown, KeyCode::None, pointerId);
    a.target = std::move(target);
    a.hasPosition = false;
    return a;
  }
  static InputAction PointerDown(std::string target, int pointerId, Vector2 p) {
    InputAction a = Make(Kind::PointerDown, KeyCode::None, pointerId, p);
    a.target = std::move(target);
    return a;
  }
  static InputAction PointerUp(std::string target = {}, int pointerId = -1) {
    InputAction a = Make(Kind::PointerUp, KeyCode::None, pointerId);
    a.target = std::move(target);
    a.hasPosition = false;
    return a;
  }
  static InputAction PointerUp(std::string target, int pointerId, Vector2 p) {
    InputAction a = Make(Kind::PointerUp, KeyCode::None, pointerId, p);
    a.target = std::move(target);
    return a;
  }
  static InputAction Type(std::string chars) {
    InputAction a = Make(Kind::Text);
    a.text = std::move(chars);
    return a;
  }
  static InputAction SetAxis(std::string axis, float value) {
    InputAction a = Make(Kind::SetAxis);
    a.text = std::move(axis);
    a.value = value;
    return a;
  }
  static InputAction ClearAxis(std::string axis) {
    InputAction a = Make(Kind::ClearAxis);
    a.text = std::move(axis);
    return a;
  }
};

}  // namespace sk
