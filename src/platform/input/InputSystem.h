// InputSystem: the per-Runtime input state — keys and mouse buttons held, pressed and
// released this frame, named axes, mouse position and motion, touches, typed text and the
// platform — refreshed at the start of each frame from the backends (a scripted timeline, a
// bot's direct calls, later the window). It also delivers PointerDown / PointerUp to the
// interface entity a pointer lands on.
//
// Axes: "Horizontal" (D / RightArrow minus A / LeftArrow) and "Vertical" (W / UpArrow minus
// S / DownArrow) are raw key axes in [-1, 1] unless smoothing is switched on; "Mouse X" and
// "Mouse Y" are this frame's mouse motion in pixels times the mouse axis scale (0.1, so ten
// pixels of motion read as 1); "Mouse ScrollWheel" is this frame's wheel motion. An axis set
// with SetAxis reads that value until it is cleared.
#pragma once

#include <bitset>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Runtime.h"
#include "platform/input/InputBackend.h"
#include "platform/input/KeyCode.h"
#include "platform/input/PointerEvent.h"
#include "platform/input/RuntimePlatform.h"
#include "platform/input/ScriptedInput.h"
#include "platform/input/Touch.h"

namespace sk {

class InputSystem : public RuntimeService {
 public:
  explicit InputSystem(Runtime& runtime);
  void OnPhase(FramePhase phase) override;

  // ---- Keys and buttons ----
  bool GetKey(KeyCode key) const;      // held
  bool GetKeyDown(KeyCode key) const;  // went down this frame
  bool GetKeyUp(KeyCode key) const;    // went up this frame
  bool GetMouseButton(int button) const;
  bool GetMouseButtonDown(int button) const;
  bool GetMouseButtonUp(int button) const;
  bool anyKey() const { return m_held.any(); }
  bool anyKeyDown() const { return m_down.any(); }

  // ---- Axes ----
  float GetAxis(std::string_view name) const;
  float GetAxisRaw(std::string_view name) const;
  // Key axes approach their raw value at `sensitivity` units per second and fall back to 0 at
  // `gravity`; reversing snaps through 0 first.
  void SetAxisSmoothing(bool enabled, float sensitivity = 3, float gravity = 3);
  void SetMouseAxisScale(float scale) { m_mouseAxisScale = scale; }

  // ---- Pointer ----
  Vector2 mousePosition() const { return m_mousePosition; }
  Vector2 mouseDelta() const { return m_mouseDelta; }  // pixels this frame
  Vector2 mouseScrollDelta() const { return m_scroll; }
  int touchCount() const { return static_cast<int>(m_touches.size()); }
  // A touch by its index in this frame's list; an empty touch for an index out of range.
  Touch GetTouch(int index) const;
  const std::vector<Touch>& touches() const { return m_touches; }
  // The screen position of a pointer: the touch with that finger id, or the mouse for -1 (or
  // a finger that is not down).
  Vector2 PointerPosition(int pointerId) const;
  bool IsPointerDown(int pointerId) const;
  // Characters typed this frame ('\b' for an erase).
  const std::string& inputString() const { return m_inputString; }

  // ---- Platform ----
  RuntimePlatform platform() const { return m_platform; }
  void SetPlatform(RuntimePlatform platform) { m_platform = platform; }
  bool isMobilePlatform() const { return IsMobilePlatform(m_platform); }

  // ---- Backends ----
  void AddBackend(std::unique_ptr<InputBackend> backend);
  // The scripted timeline of this Runtime (made on first use).
  ScriptedInput& Script();
  // Where a pointer without a named target lands (the window's hit test); none headless.
  void SetPointerTargetResolver(std::function<Entity*(Vector2)> resolver) { m_resolver = std::move(resolver); }

  // ---- Direct control for bots: each takes effect at the start of the next frame ----
  void Queue(InputAction action);
  void PressKey(KeyCode key) { Queue(InputAction::KeyDown(key)); }
  void ReleaseKey(KeyCode key) { Queue(InputAction::KeyUp(key)); }
  // Down in the next frame, up in the one after.
  void TapKey(KeyCode key);
  void SetAxis(std::string name, float value) { Queue(InputAction::SetAxis(std::move(name), value)); }
  void ClearAxis(std::string name) { Queue(InputAction::ClearAxis(std::move(name))); }
  void MoveMouseBy(Vector2 delta) { Queue(InputAction::MouseDelta(delta)); }
  void MoveMouseTo(Vector2 position) { Queue(InputAction::MouseMove(position)); }
  void TypeText(std::string chars) { Queue(InputAction::Type(std::move(chars))); }

  // Applies one action now, as the frame start would (tests of the pointer delivery).
  void Apply(const InputAction& action);

 private:
  void BeginFrame();
  void UpdateSmoothedAxes(float dt);
  float KeyAxis(KeyCode positiveA, KeyCode positiveB, KeyCode negativeA, KeyCode negativeB) const;
  void SetKey(KeyCode key, bool down);
  void PressPointer(int pointerId, Vector2 position, Entity* target);
  void ReleasePointer(int pointerId, Vector2 position, Entity* over, bool overKnown);
  Entity* ResolveTarget(const std::string& path, Vector2 position, bool& known);
  Touch* FindTouch(int fingerId);

  Runtime& m_runtime;
  std::bitset<kKeyCodeCount> m_held, m_down, m_up;
  Vector2 m_mousePosition, m_mouseDelta, m_scroll;
  std::vector<Touch> m_touches;
  std::string m_inputString;
  std::map<std::string, float, std::less<>> m_axisOverrides;
  float m_mouseAxisScale = 0.1f;
  bool m_smoothing = false;
  float m_sensitivity = 3, m_gravity = 3;
  float m_smoothHorizontal = 0, m_smoothVertical = 0;
  RuntimePlatform m_platform = RuntimePlatform::LinuxPlayer;

  struct Pressed {
    Ref<Entity> entity;
    Vector2 pressPosition;
  };
  std::map<int, Pressed> m_pressed;  // by pointer id
  std::function<Entity*(Vector2)> m_resolver;

  ScriptedInput m_direct;  // what bots queued
  ScriptedInput* m_script = nullptr;
  std::vector<std::unique_ptr<InputBackend>> m_backends;
  std::vector<InputAction> m_frameActions;
  mutable std::vector<std::string> m_unknownAxesReported;
};

}  // namespace sk
