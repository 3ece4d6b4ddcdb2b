// BotMotor: a bot's hands. The brain says what it wants this frame (a walking direction, how
// far to turn, fire, aim, crouch, jump, sprint, reload, switch weapon) and the motor does it
// through the Runtime's input as a player would: the movement axes as a stick gives them,
// mouse motion for the look, the mouse buttons, the keys (Space, C, Left Shift, 1), and the
// on-screen reload button pressed through the input layer. It only queues input; what the
// soldier does with it is the game's business.
//
// The turn is asked in degrees; how many pixels of mouse motion that takes depends on the
// sensitivity settings, so the motor learns it from how far its view actually turned, the way
// a player gets used to a mouse. Motion shows a frame or two after it was made, so it compares
// sums over the last half second rather than single frames.
#pragma once

#include <string>

#include "platform/core/Math.h"
#include "platform/input/KeyCode.h"

namespace sk {

class Runtime;
class Transform;

struct BotIntent {
  Vector2 move;          // x strafe right, y forward; each in [-1, 1]
  float turnYaw = 0;     // degrees to turn right this frame
  float turnPitch = 0;   // degrees to look up this frame
  bool fire = false, aim = false, crouch = false, jump = false, sprint = false;
  bool reload = false;      // press the reload button (one press per rising edge)
  bool nextWeapon = false;  // one press of the weapon key per rising edge
  bool use = false;         // the use key (enter and leave a vehicle), one press per rising edge
  int seatKey = 0;          // 1 or 2: the key of that vehicle seat (F1, F2) pressed; 0 none
};

class BotMotor {
 public:
  // Queues this frame's input on `runtime`; `eye` is the view that turns (to learn the mouse).
  void Apply(Runtime& runtime, const BotIntent& intent, const Transform* eye);
  // The same, with the yaw and pitch (degrees) of what the mouse turns given directly: a turret
  // measured against its own hull, which may itself be turning.
  void Apply(Runtime& runtime, const BotIntent& intent, float yaw, float pitch);
  // Lets go of everything (death, menus).
  void Release(Runtime& runtime);

  float yawPerPixel() const { return m_yawGain; }
  float pitchPerPixel() const { return m_pitchGain; }

 private:
  void SetKey(Runtime& runtime, KeyCode key, bool down, bool& held);
  void Learn(bool seen, float yaw, float pitch);
  void Queue(Runtime& runtime, const BotIntent& intent);

  bool m_fire = false, m_aim = false, m_crouch = false, m_jump = false, m_sprint = false;
  bool m_weaponKey = false, m_use = false, m_seat1 = false, m_seat2 = false;
  bool m_reloadHeld = false;
  std::string m_reloadPath;
  Vector2 m_lastMove{2, 2};  // never a real value: the first frame sets the axes
  // Degrees per pixel of mouse motion; the sign as well (an inverted mouse is learnt too).
  float m_yawGain = 1.0f, m_pitchGain = 1.0f;
  float m_sentX = 0, m_sentY = 0;
  float m_restX = 0, m_restY = 0;  // pixels asked for but not sent yet
  bool m_haveLast = false;
  float m_lastYaw = 0, m_lastPitch = 0;
  static constexpr int kWindow = 16;
  struct Sample {
    float sentX = 0, sentY = 0, turned = 0, raised = 0;
  };
  Sample m_window[kWindow];
  int m_samples = 0;
};

}  // namespace sk
