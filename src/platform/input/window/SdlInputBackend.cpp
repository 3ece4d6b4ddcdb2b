// SdlInputBackend: SDL events to input actions.
#include "platform/input/window/SdlInputBackend.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

namespace sk {

namespace {

// Stick deflection as a fraction of full travel. Anything below it reads as exactly 0, which is
// what lets ControllerAxes compare its sums with 0 to tell that the sticks are at rest.
constexpr float kStickDeadZone = 0.2f;
// A trigger counts as pressed only strictly above half its travel, since the game reads it as a
// mouse button, not as an analogue value.
constexpr float kTriggerThreshold = 0.5f;
constexpr float kLookPixelsPerSecond = 900;  // right stick fully over: as fast a mouse sweep

// Maps a raw axis to about -1..1 with the dead zone cut out. Raw 19660 is 0.6 of full travel and
// gives (0.6 - 0.2) / 0.8 = 0.5, while raw 5000 (0.15) gives 0. Raw -32768 lands a hair past -1,
// so a caller needing strict bounds has to clamp.
float StickValue(Sint16 raw) {
  const float v = static_cast<float>(raw) / 32767.0f;
  if (std::fabs(v) < kStickDeadZone) return 0;
  // Rescale past the dead zone so a slight push starts slow, not at 20 %.
  return std::copysign((std::fabs(v) - kStickDeadZone) / (1 - kStickDeadZone), v);
}

}  // namespace

// Opens the controllers already plugged in. SDL opens them by device index, but the map is keyed
// by joystick instance id, because that is what the removal event carries and it stays the same
// while other devices come and go.
SdlInputBackend::SdlInputBackend() {
  for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i)
    if (SDL_IsGameController(i))
      if (SDL_GameController* c = SDL_GameControllerOpen(i))
        m_controllers[SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c))] = c;
}

SdlInputBackend::~SdlInputBackend() {
  for (auto& [id, c] : m_controllers) SDL_GameControllerClose(c);
}

// Works from scancodes, which are positions on the keyboard, so the layout doesn't change the
// result. The range cases add an offset to the first KeyCode of a run: D is 3 past A in SDL and
// becomes KeyCode::A + 3. This holds only while those KeyCode runs stay contiguous and in SDL's
// order.
KeyCode SdlInputBackend::KeyFor(int scancode) {
  const auto s = static_cast<SDL_Scancode>(scancode);
  if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z)
    return static_cast<KeyCode>(static_cast<int>(KeyCode::A) + (s - SDL_SCANCODE_A));
  // SDL numbers the digits 1 to 9 and then 0, so 0 can't be part of this range and has its own
  // case below; the keypad digits are split the same way.
  if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9)
    return static_cast<KeyCode>(static_cast<int>(KeyCode::Alpha1) + (s - SDL_SCANCODE_1));
  if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F12)
    return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (s - SDL_SCANCODE_F1));
  if (s >= SDL_SCANCODE_KP_1 && s <= SDL_SCANCODE_KP_9)
    return static_cast<KeyCode>(static_cast<int>(KeyCode::Keypad1) + (s - SDL_SCANCODE_KP_1));
  switch (s) {
    case SDL_SCANCODE_0: return KeyCode::Alpha0;
    case SDL_SCANCODE_KP_0: return KeyCode::Keypad0;
    case SDL_SCANCODE_BACKSPACE: return KeyCode::Backspace;
    case SDL_SCANCODE_TAB: return KeyCode::Tab;
    case SDL_SCANCODE_RETURN: return KeyCode::Return;
    case SDL_SCANCODE_ESCAPE: return KeyCode::Escape;
    case SDL_SCANCODE_SPACE: return KeyCode::Space;
    case SDL_SCANCODE_DELETE: return KeyCode::Delete;
    case SDL_SCANCODE_INSERT: return KeyCode::Insert;
    case SDL_SCANCODE_HOME: return KeyCode::Home;
    case SDL_SCANCODE_END: return KeyCode::End;
    case SDL_SCANCODE_PAGEUP: return KeyCode::PageUp;
    case SDL_SCANCODE_PAGEDOWN: return KeyCode::PageDown;
    case SDL_SCANCODE_UP: return KeyCode::UpArrow;
    case SDL_SCANCODE_DOWN: return KeyCode::DownArrow;
    case SDL_SCANCODE_RIGHT: return KeyCode::RightArrow;
    case SDL_SCANCODE_LEFT: return KeyCode::LeftArrow;
    case SDL_SCANCODE_KP_ENTER: return KeyCode::KeypadEnter;
    case SDL_SCANCODE_KP_PLUS: return KeyCode::KeypadPlus;
    case SDL_SCANCODE_KP_MINUS: return KeyCode::KeypadMinus;
    case SDL_SCANCODE_LSHIFT: return KeyCode::LeftShift;
    case SDL_SCANCODE_RSHIFT: return KeyCode::RightShift;
    case SDL_SCANCODE_LCTRL: return KeyCode::LeftControl;
    case SDL_SCANCODE_RCTRL: return KeyCode::RightControl;
    case SDL_SCANCODE_LALT: return KeyCode::LeftAlt;
    case SDL_SCANCODE_RALT: return KeyCode::RightAlt;
    case SDL_SCANCODE_CAPSLOCK: return KeyCode::CapsLock;
    case SDL_SCANCODE_MINUS: return KeyCode::Minus;
    case SDL_SCANCODE_EQUALS: return KeyCode::Equals;
    case SDL_SCANCODE_COMMA: return KeyCode::Comma;
    case SDL_SCANCODE_PERIOD: return KeyCode::Period;
    case SDL_SCANCODE_SLASH: return KeyCode::Slash;
    case SDL_SCANCODE_BACKSLASH: return KeyCode::Backslash;
    case SDL_SCANCODE_SEMICOLON: return KeyCode::Semicolon;
    case SDL_SCANCODE_APOSTROPHE: return KeyCode::Quote;
    case SDL_SCANCODE_LEFTBRACKET: return KeyCode::LeftBracket;
    case SDL_SCANCODE_RIGHTBRACKET: return KeyCode::RightBracket;
    case SDL_SCANCODE_GRAVE: return KeyCode::BackQuote;
    default: return KeyCode::None;
  }
}

// Looks up the small id given to an SDL finger. Only a finger going down may allocate one; an
// unknown finger that moves or lifts gets -1, and Handle drops its event.
int SdlInputBackend::FingerId(int64_t sdlFinger, bool allocate) {
  auto it = m_fingers.find(sdlFinger);
  if (it != m_fingers.end()) return it->second;
  if (!allocate) return -1;
  // The lowest id not in use, as phones number their touches.
  int id = 0;
  // Tries ids upward until none of the tracked fingers holds the candidate. With 0 and 2 in use, 0
  // is taken, 1 is free and is returned. The break has to come before the loop's ++id, or the
  // result would be one too high.
  for (bool taken = true; taken; ++id) {
    taken = false;
    for (auto& [f, used] : m_fingers) taken = taken || used == id;
    if (!taken) break;
  }
  m_fingers[sdlFinger] = id;
  return id;
}

// Translates one event into actions queued in m_pending, in order of arrival; the game sees none
// of them until Collect. SDL measures y downward from the top, so positions are flipped with the
// height last given to SetScreen.
void SdlInputBackend::Handle(const SDL_Event& e) {
  const float h = static_cast<float>(m_height);
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const KeyCode key = KeyFor(e.key.keysym.scancode);
      const bool down = e.type == SDL_KEYDOWN;
      // An erase repeats while held, as typing does; a key's own press does not.
      if (down && key == KeyCode::Backspace) m_pending.push_back(InputAction::Type("\b"));
      // SDL repeats key-down events while a key is held. Letting those through would report
      // several presses for one hold.
      if (key != KeyCode::None && !e.key.repeat)
        m_pending.push_back(down ? InputAction::KeyDown(key) : InputAction::KeyUp(key));
      break;
    }
    case SDL_TEXTINPUT:
      m_pending.push_back(InputAction::Type(e.text.text));
      break;
    case SDL_MOUSEMOTION:
      if (e.motion.which == SDL_TOUCH_MOUSEID) break;  // a finger, reported as a touch too
      // Upward motion is negative in SDL, so yrel = -5 becomes +5. A locked pointer has no
      // meaningful position, hence only the motion is passed on.
      if (m_locked)
        m_pending.push_back(InputAction::MouseDelta({static_cast<float>(e.motion.xrel), -static_cast<float>(e.motion.yrel)}));
      else
        m_pending.push_back(InputAction::MouseMove({static_cast<float>(e.motion.x), h - static_cast<float>(e.motion.y)}));
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (e.button.which == SDL_TOUCH_MOUSEID) break;
      // SDL numbers the middle button 2 and the right one 3, while here right is 1 and middle is
      // 2, so the number can't just be shifted. Every button not named here, X2 included, ends up
      // as 4.
      const int index = e.button.button == SDL_BUTTON_LEFT     ? 0
                        : e.button.button == SDL_BUTTON_RIGHT  ? 1
                        : e.button.button == SDL_BUTTON_MIDDLE ? 2
                        : e.button.button == SDL_BUTTON_X1     ? 3
                                                               : 4;
      const KeyCode key = static_cast<KeyCode>(static_cast<int>(KeyCode::Mouse0) + index);
      // The position goes in before the press or release, so the click happens where the event
      // says even if no motion event came first.
      if (!m_locked)
        m_pending.push_back(InputAction::MouseMove({static_cast<float>(e.button.x), h - static_cast<float>(e.button.y)}));
      m_pending.push_back(e.type == SDL_MOUSEBUTTONDOWN ? InputAction::KeyDown(key) : InputAction::KeyUp(key));
      break;
    }
    case SDL_MOUSEWHEEL:
      // Only vertical scrolling is passed on; the horizontal part of the wheel event is ignored.
      m_pending.push_back(InputAction::Scroll(static_cast<float>(e.wheel.y)));
      break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      // SDL gives finger positions as fractions of the window. In a 1280 x 720 window, (0.5, 0.25)
      // becomes (640, 720 - 180) = (640, 540).
      const Vector2 p{e.tfinger.x * static_cast<float>(m_width), h - e.tfinger.y * h};
      const int id = FingerId(e.tfinger.fingerId, e.type == SDL_FINGERDOWN);
      if (id < 0) break;
      if (e.type == SDL_FINGERDOWN) m_pending.push_back(InputAction::TouchBegin(id, p));
      if (e.type == SDL_FINGERMOTION) m_pending.push_back(InputAction::TouchMove(id, p));
      if (e.type == SDL_FINGERUP) {
        m_pending.push_back(InputAction::TouchEnd(id, p));
        // Forgetting the finger after its end is queued frees the id for the next touch: if finger
        // 0 lifts while 1 stays down, the next finger to land is 0 again.
        m_fingers.erase(e.tfinger.fingerId);
      }
      break;
    }
    case SDL_CONTROLLERDEVICEADDED:
      // In this event `which` is a device index; in the removal event below it is an instance id.
      if (SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which)) {
        const int id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
        // SDL also announces controllers the constructor has already opened. Opening one again
        // only adds a reference to the same handle, so the extra reference is given back and the
        // stored handle stays valid.
        if (m_controllers.count(id)) SDL_GameControllerClose(c);
        else m_controllers[id] = c;
      }
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
      if (auto it = m_controllers.find(e.cdevice.which); it != m_controllers.end()) {
        SDL_GameControllerClose(it->second);
        m_controllers.erase(it);
      }
      break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      ControllerButton(e.cbutton.button, e.type == SDL_CONTROLLERBUTTONDOWN);
      break;
    default:
      break;
  }
}

// Queues the keyboard key standing in for a controller button. Buttons without a mapping, such as
// d-pad up and down, leave the key at None and queue nothing.
void SdlInputBackend::ControllerButton(int button, bool down) {
  KeyCode key = KeyCode::None;
  switch (button) {
    case SDL_CONTROLLER_BUTTON_A: key = KeyCode::Space; break;
    case SDL_CONTROLLER_BUTTON_B: key = KeyCode::C; break;
    case SDL_CONTROLLER_BUTTON_X: key = KeyCode::F; break;
    case SDL_CONTROLLER_BUTTON_Y: key = KeyCode::Alpha1; break;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: key = KeyCode::Q; break;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: key = KeyCode::E; break;
    case SDL_CONTROLLER_BUTTON_LEFTSTICK: key = KeyCode::LeftShift; break;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK: key = KeyCode::V; break;
    case SDL_CONTROLLER_BUTTON_BACK: key = KeyCode::Tab; break;
    case SDL_CONTROLLER_BUTTON_START: key = KeyCode::Escape; break;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: key = KeyCode::F1; break;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: key = KeyCode::F2; break;
    default: break;
  }
  if (key != KeyCode::None) m_pending.push_back(down ? InputAction::KeyDown(key) : InputAction::KeyUp(key));
}

// Polls the sticks and triggers once per Collect instead of following axis events, because a stick
// held still sends no events yet must keep turning the view. All controllers are added together
// and act as one player.
void SdlInputBackend::ControllerAxes(double seconds) {
  float moveX = 0, moveY = 0, lookX = 0, lookY = 0;
  bool trigger[2] = {false, false};
  for (auto& [id, c] : m_controllers) {
    moveX += StickValue(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX));
    // SDL reports a stick pushed up as negative; subtracting makes up positive for both sticks.
    moveY -= StickValue(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
    lookX += StickValue(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX));
    lookY -= StickValue(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
    trigger[0] = trigger[0] || SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) / 32767.0f > kTriggerThreshold;
    trigger[1] = trigger[1] || SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT) / 32767.0f > kTriggerThreshold;
  }
  // The stick owns the movement axes while it is pushed, and hands them back to the keys after.
  if (moveX != 0 || moveY != 0) {
    // Two controllers can add up past full deflection: 0.8 + 0.7 = 1.5 is cut to 1.
    m_pending.push_back(InputAction::SetAxis("Horizontal", std::clamp(moveX, -1.0f, 1.0f)));
    m_pending.push_back(InputAction::SetAxis("Vertical", std::clamp(moveY, -1.0f, 1.0f)));
    m_stickAxes = true;
  } else if (m_stickAxes) {
    // Sent once, on the first poll with the sticks back at rest. Without the m_stickAxes flag the
    // axes would be cleared on every frame.
    m_pending.push_back(InputAction::ClearAxis("Horizontal"));
    m_pending.push_back(InputAction::ClearAxis("Vertical"));
    m_stickAxes = false;
  }
  if ((lookX != 0 || lookY != 0) && seconds > 0) {
    // Scaling by elapsed time keeps the turning speed independent of the frame rate: a full push
    // over 1/60 s moves 15 pixels.
    const float pixels = static_cast<float>(seconds) * kLookPixelsPerSecond;
    m_pending.push_back(InputAction::MouseDelta({lookX * pixels, lookY * pixels}));
  }
  for (int i = 0; i < 2; ++i) {
    // Only a change of state queues an action, so holding a trigger gives one press and, later,
    // one release.
    if (trigger[i] == m_triggerDown[i]) continue;
    m_triggerDown[i] = trigger[i];
    const KeyCode key = i == 0 ? KeyCode::Mouse0 : KeyCode::Mouse1;
    m_pending.push_back(trigger[i] ? InputAction::KeyDown(key) : InputAction::KeyUp(key));
  }
}

void SdlInputBackend::Collect(const InputFrameInfo& frame, std::vector<InputAction>& out) {
  // A negative m_lastCollect means there was no earlier call; the first frame then counts as 0
  // seconds and gives no look motion.
  const double seconds = m_lastCollect < 0 ? 0 : frame.realTime - m_lastCollect;
  m_lastCollect = frame.realTime;
  // Runs before the queue is handed over, so the stick and trigger state of this frame goes out
  // now, behind the events already queued.
  if (!m_controllers.empty()) ControllerAxes(seconds);
  out.insert(out.end(), m_pending.begin(), m_pending.end());
  // Without this the same actions would be delivered again next frame.
  m_pending.clear();
}

}  // namespace sk
