// InputSystem: applying actions at the frame start, the axis rules and pointer delivery.
#include "platform/input/InputSystem.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Component.h"

namespace sk {

// Turns input actions into state that game code polls, and hands presses and releases to
// components. The constructor subscribes to the Input phase; each one clears the one-frame state,
// gathers actions from the direct queue and then the backends, applies them in that order, and
// last steps the smoothed axes. Mouse button 0 and touches share one press and release path, which
// remembers the pressed entity by pointer id so that the release goes back to it. Held keys, axis
// overrides and the mouse position last across frames.
InputSystem::InputSystem(Runtime& runtime) : m_runtime(runtime) {
  runtime.AddPhaseListener(FramePhase::Input, this);
}

void InputSystem::OnPhase(FramePhase phase) {
  if (phase != FramePhase::Input) return;
  BeginFrame();
  const InputFrameInfo info{m_runtime.frameCount(), m_runtime.realtimeSinceStartup()};
  m_frameActions.clear();
  m_direct.Collect(info, m_frameActions);
  for (auto& b : m_backends) b->Collect(info, m_frameActions);
  // Pointer hooks may queue more input; that belongs to the next frame.
  std::vector<InputAction> actions;
  actions.swap(m_frameActions);
  for (const InputAction& a : actions) Apply(a);
  // Runs after the actions, so the smoothed axes already respond to keys that changed this frame.
  UpdateSmoothedAxes(m_runtime.unscaledDeltaTime());
}

// Clears only what lasts one frame. m_held stays, since a key is held until its KeyUp arrives.
void InputSystem::BeginFrame() {
  m_down.reset();
  m_up.reset();
  m_mouseDelta = {};
  m_scroll = {};
  m_inputString.clear();
  // A finished touch stays listed for the frame it ended in, so that polling code can see the
  // Ended phase; it goes here, one frame later.
  std::erase_if(m_touches,
                [](const Touch& t) { return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled; });
  for (Touch& t : m_touches) {
    t.phase = TouchPhase::Stationary;
    t.deltaPosition = {};
  }
}

// ---- Keys -------------------------------------------------------------------------------

namespace {
// Keeps None and out-of-range codes away from the bitsets, which are indexed directly by the code.
bool ValidKey(KeyCode key) { return key != KeyCode::None && static_cast<int>(key) < kKeyCodeCount; }
// Relies on Mouse0 to Mouse6 being consecutive: button 2 gives Mouse2. Other numbers give None,
// which reads as not pressed.
KeyCode MouseKey(int button) {
  return button >= 0 && button <= 6 ? static_cast<KeyCode>(static_cast<int>(KeyCode::Mouse0) + button) : KeyCode::None;
}
}  // namespace

bool InputSystem::GetKey(KeyCode key) const { return ValidKey(key) && m_held[static_cast<int>(key)]; }
bool InputSystem::GetKeyDown(KeyCode key) const { return ValidKey(key) && m_down[static_cast<int>(key)]; }
bool InputSystem::GetKeyUp(KeyCode key) const { return ValidKey(key) && m_up[static_cast<int>(key)]; }
bool InputSystem::GetMouseButton(int button) const { return GetKey(MouseKey(button)); }
bool InputSystem::GetMouseButtonDown(int button) const { return GetKeyDown(MouseKey(button)); }
bool InputSystem::GetMouseButtonUp(int button) const { return GetKeyUp(MouseKey(button)); }

// Edges are recorded only on a real change. A key pressed and released within one frame ends with
// both its down and up flags set and is not held.
void InputSystem::SetKey(KeyCode key, bool down) {
  if (!ValidKey(key)) return;
  const int i = static_cast<int>(key);
  if (m_held[i] == down) return;  // a repeat changes nothing
  m_held[i] = down;
  (down ? m_down : m_up)[i] = true;
}

// Called in frame 10, this puts the key down in frame 11 and up in frame 12, so it reads as held
// for frame 11 only.
void InputSystem::TapKey(KeyCode key) {
  m_direct.AtFrame(m_runtime.frameCount() + 1, InputAction::KeyDown(key));
  m_direct.AtFrame(m_runtime.frameCount() + 2, InputAction::KeyUp(key));
}

void InputSystem::Queue(InputAction action) { m_direct.AtFrame(m_runtime.frameCount() + 1, std::move(action)); }

// ---- Axes -------------------------------------------------------------------------------

float InputSystem::KeyAxis(KeyCode posA, KeyCode posB, KeyCode negA, KeyCode negB) const {
  float v = 0;
  // Two keys for one direction count once: D with RightArrow gives 1, while D with A cancels to 0.
  if (GetKey(posA) || GetKey(posB)) v += 1;
  if (GetKey(negA) || GetKey(negB)) v -= 1;
  return v;
}

float InputSystem::GetAxisRaw(std::string_view name) const {
  // An override is looked up before the built-in names, so SetAxis can also supply an axis that
  // has no keys behind it.
  if (auto it = m_axisOverrides.find(name); it != m_axisOverrides.end()) return it->second;
  if (name == "Horizontal") return KeyAxis(KeyCode::D, KeyCode::RightArrow, KeyCode::A, KeyCode::LeftArrow);
  if (name == "Vertical") return KeyAxis(KeyCode::W, KeyCode::UpArrow, KeyCode::S, KeyCode::DownArrow);
  if (name == "Mouse X") return m_mouseDelta.x * m_mouseAxisScale;
  if (name == "Mouse Y") return m_mouseDelta.y * m_mouseAxisScale;
  if (name == "Mouse ScrollWheel") return m_scroll.y * m_mouseAxisScale;
  // Axes tend to be polled every frame, so each unknown name is logged once and then quietly reads
  // 0.
  if (std::find(m_unknownAxesReported.begin(), m_unknownAxesReported.end(), name) == m_unknownAxesReported.end()) {
    m_unknownAxesReported.emplace_back(name);
    m_runtime.log().Warning("Input: no axis \"" + std::string(name) + "\"");
  }
  return 0;
}

float InputSystem::GetAxis(std::string_view name) const {
  // An overridden axis skips smoothing and reads its set value at once.
  if (m_smoothing && !m_axisOverrides.contains(name)) {
    if (name == "Horizontal") return m_smoothHorizontal;
    if (name == "Vertical") return m_smoothVertical;
  }
  return GetAxisRaw(name);
}

// The smoothed values are not reset here. They are stepped every frame even while smoothing is
// off, so switching it on continues from the current key state.
void InputSystem::SetAxisSmoothing(bool enabled, float sensitivity, float gravity) {
  m_smoothing = enabled;
  m_sensitivity = sensitivity;
  m_gravity = gravity;
}

void InputSystem::UpdateSmoothedAxes(float dt) {
  auto step = [&](float& value, float raw) {
    if (raw != 0) {
      if (value != 0 && (raw > 0) != (value > 0)) value = 0;  // reversing snaps through zero
      // The min and max stop at the raw value instead of overshooting. With sensitivity 3 and dt
      // 0.1, a held key gives 0.3, 0.6, 0.9, then 1. Reversing from 0.6 gives -0.3 in the same
      // step.
      value = raw > value ? std::min(raw, value + m_sensitivity * dt) : std::max(raw, value - m_sensitivity * dt);
    } else {
      value = value > 0 ? std::max(0.0f, value - m_gravity * dt) : std::min(0.0f, value + m_gravity * dt);
    }
  };
  // Reads the keys and not GetAxisRaw, so an override leaves the smoothed values alone.
  step(m_smoothHorizontal, KeyAxis(KeyCode::D, KeyCode::RightArrow, KeyCode::A, KeyCode::LeftArrow));
  step(m_smoothVertical, KeyAxis(KeyCode::W, KeyCode::UpArrow, KeyCode::S, KeyCode::DownArrow));
}

// ---- Pointer ----------------------------------------------------------------------------

Touch InputSystem::GetTouch(int index) const {
  if (index < 0 || index >= touchCount()) return {};
  return m_touches[index];
}

Touch* InputSystem::FindTouch(int fingerId) {
  // Finished touches are skipped because a finger that lifts and lands again in one frame has two
  // entries, and only the later one is live.
  for (Touch& t : m_touches)
    if (t.fingerId == fingerId && t.phase != TouchPhase::Ended && t.phase != TouchPhase::Canceled) return &t;
  return nullptr;
}

Vector2 InputSystem::PointerPosition(int pointerId) const {
  if (pointerId >= 0)
    for (const Touch& t : m_touches)
      if (t.fingerId == pointerId) return t.position;
  return m_mousePosition;
}

bool InputSystem::IsPointerDown(int pointerId) const {
  if (pointerId < 0) return GetMouseButton(0);
  for (const Touch& t : m_touches)
    if (t.fingerId == pointerId && t.phase != TouchPhase::Ended && t.phase != TouchPhase::Canceled) return true;
  return false;
}

Entity* InputSystem::ResolveTarget(const std::string& path, Vector2 position, bool& known) {
  // `known` tells a null that means "over nothing" from a null that means "cannot tell". Only an
  // empty path without a resolver leaves it false.
  known = true;
  if (!path.empty()) {
    Entity* e = m_runtime.Find(path);
    if (!e) m_runtime.log().Warning("Input: pointer at (" + FormatFloat(position.x) + ", " + FormatFloat(position.y) +
                                    ") lands on no active entity \"" + path + "\"");
    return e;
  }
  if (m_resolver) return m_resolver(position);
  known = false;
  return nullptr;
}

namespace {
void Deliver(Entity* target, const PointerEvent& event, bool down) {
  if (!target) return;
  Ref<Entity> keep(target);
  // A hook may change the entity's components; walk a snapshot and skip the dead.
  std::vector<Ref<Component>> components;
  for (auto& c : target->components()) components.emplace_back(c.get());
  for (auto& c : components) {
    // Checked again for each component, because an earlier hook may have destroyed the entity or
    // disabled a component still to come.
    if (!keep || !c || !c->isActiveAndEnabled()) continue;
    if (down)
      c->PointerDown(event);
    else
      c->PointerUp(event);
  }
}
}  // namespace

// The mouse jumps to a pointer action's position without that counting as look motion.
void InputSystem::PressPointer(int pointerId, Vector2 position, Entity* target) {
  if (pointerId < 0) {
    m_mousePosition = position;
    // A second press of a pointer that is already down delivers nothing and keeps the first
    // pressed entity.
    if (GetMouseButton(0)) return;
    SetKey(KeyCode::Mouse0, true);
  } else {
    if (FindTouch(pointerId)) return;
    Touch t;
    t.fingerId = pointerId;
    t.position = position;
    m_touches.push_back(t);
  }
  // Without a target the press still shows in the key or touch state, but nothing is recorded, so
  // its release reaches no component.
  if (!target) return;
  // Recorded before delivery, so a hook that applies a release straight away finds the entry.
  m_pressed[pointerId] = {Ref<Entity>(target), position};
  Deliver(target, {pointerId, position, position, target}, true);
}

// The pressed entity receives the release wherever the pointer is by then; `over` only fills the
// event's target. Pressed on A and released over B, A gets PointerUp with B as target.
void InputSystem::ReleasePointer(int pointerId, Vector2 position, Entity* over, bool overKnown) {
  if (pointerId < 0) {
    m_mousePosition = position;
    if (!GetMouseButton(0)) return;
    SetKey(KeyCode::Mouse0, false);
  } else {
    Touch* t = FindTouch(pointerId);
    if (!t) return;
    // Adds to any motion from earlier this frame, so the delta covers the whole frame's travel.
    t->deltaPosition += position - t->position;
    t->position = position;
    t->phase = TouchPhase::Ended;
  }
  auto it = m_pressed.find(pointerId);
  if (it == m_pressed.end()) return;
  // Copied and erased before delivery, so that a hook may press the same pointer again without its
  // new entry being lost.
  Pressed pressed = it->second;
  m_pressed.erase(it);
  Entity* entity = pressed.entity.get();
  // The entity may have been destroyed between press and release.
  if (!entity) return;
  // Unknown headless: the pointer is released where it went down.
  Entity* target = overKnown ? over : entity;
  Deliver(entity, {pointerId, position, pressed.pressPosition, target}, false);
}

void InputSystem::Apply(const InputAction& a) {
  using K = InputAction::Kind;
  switch (a.kind) {
    case K::KeyDown:
      // Mouse0 takes the pointer path so that a plain click also reaches the entity under the
      // mouse, if a resolver can find it.
      if (a.key == KeyCode::Mouse0) {
        Entity* target = m_resolver ? m_resolver(m_mousePosition) : nullptr;
        PressPointer(-1, m_mousePosition, target);
      } else {
        SetKey(a.key, true);
      }
      break;
    case K::KeyUp:
      if (a.key == KeyCode::Mouse0) {
        Entity* over = m_resolver ? m_resolver(m_mousePosition) : nullptr;
        ReleasePointer(-1, m_mousePosition, over, static_cast<bool>(m_resolver));
      } else {
        SetKey(a.key, false);
      }
      break;
    case K::MouseMove:
      // Several moves in one frame add up, and the position must be updated after the difference
      // is taken.
      m_mouseDelta += a.position - m_mousePosition;
      m_mousePosition = a.position;
      break;
    case K::MouseDelta:
      m_mouseDelta += a.position;
      break;
    case K::Scroll:
      m_scroll += a.position;
      break;
    case K::TouchBegin: {
      Entity* target = m_resolver ? m_resolver(a.position) : nullptr;
      // Negative ids mean the mouse in PressPointer, so a touch without a valid finger id becomes
      // finger 0.
      PressPointer(a.pointerId < 0 ? 0 : a.pointerId, a.position, target);
      break;
    }
    case K::TouchMove:
      if (Touch* t = FindTouch(a.pointerId)) {
        t->deltaPosition += a.position - t->position;
        t->position = a.position;
        // A finger that lands and slides within one frame still reads Began in that frame.
        if (t->phase != TouchPhase::Began) t->phase = TouchPhase::Moved;
      }
      break;
    case K::TouchEnd: {
      Entity* over = m_resolver ? m_resolver(a.position) : nullptr;
      ReleasePointer(a.pointerId < 0 ? 0 : a.pointerId, a.position, over, static_cast<bool>(m_resolver));
      break;
    }
    case K::PointerDown: {
      // A finger that is not down yet has no position of its own, so this falls back to the mouse
      // position.
      const Vector2 p = a.hasPosition ? a.position : PointerPosition(a.pointerId);
      bool known = false;
      Entity* target = ResolveTarget(a.target, p, known);
      PressPointer(a.pointerId, p, target);
      break;
    }
    case K::PointerUp: {
      const Vector2 p = a.hasPosition ? a.position : PointerPosition(a.pointerId);
      bool known = false;
      // An empty target bypasses the resolver and leaves `known` false, which makes ReleasePointer
      // report the pressed entity as the target.
      Entity* over = a.target.empty() ? nullptr : ResolveTarget(a.target, p, known);
      ReleasePointer(a.pointerId, p, over, known);
      break;
    }
    case K::Text:
      m_inputString += a.text;
      break;
    case K::SetAxis:
      // The movement axes read in [-1, 1] whoever sets them; the mouse axes are motion.
      m_axisOverrides[a.text] = a.text == "Horizontal" || a.text == "Vertical" ? std::clamp(a.value, -1.0f, 1.0f)
                                                                             : a.value;
      break;
    case K::ClearAxis:
      if (auto it = m_axisOverrides.find(a.text); it != m_axisOverrides.end()) m_axisOverrides.erase(it);
      break;
  }
}

// ---- Backends ---------------------------------------------------------------------------

void InputSystem::AddBackend(std::unique_ptr<InputBackend> backend) {
  if (backend) m_backends.push_back(std::move(backend));
}

// m_backends owns the script and m_script only points to it. The object stays put when the vector
// grows, so the returned reference remains valid.
ScriptedInput& InputSystem::Script() {
  if (!m_script) {
    auto script = std::make_unique<ScriptedInput>();
    m_script = script.get();
    m_backends.push_back(std::move(script));
  }
  return *m_script;
}

}  // namespace sk
