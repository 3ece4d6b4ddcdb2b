// BotMotor: intents to input actions, and the learnt mouse gain.
#include "bots/BotMotor.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Entity.h"
#include "platform/engine/Runtime.h"
#include "platform/engine/Transform.h"
#include "platform/input/InputSystem.h"
#include "player/FixedButton.h"
#include "player/InputMobile.h"
#include "player/PlayerInputManager.h"

namespace sk {

namespace {
// The eye's yaw and pitch in degrees (pitch up positive).
void Angles(const Transform& eye, float& yaw, float& pitch) {
  const Vector3 f = eye.forward();
  yaw = std::atan2(f.x, f.z) * 57.2957795f;
  pitch = std::asin(std::clamp(f.y, -1.0f, 1.0f)) * 57.2957795f;
}
float Wrap(float degrees) {
  while (degrees > 180) degrees -= 360;
  while (degrees < -180) degrees += 360;
  return degrees;
}
}  // namespace

void BotMotor::SetKey(Runtime& runtime, KeyCode key, bool down, bool& held) {
  if (down == held) return;
  InputSystem& input = runtime.Service<InputSystem>();
  if (down) input.PressKey(key);
  else input.ReleaseKey(key);
  held = down;
}

void BotMotor::Learn(bool seen, float yaw, float pitch) {
  if (!seen) return;
  if (m_haveLast) {
    Sample& s = m_window[m_samples++ % kWindow];
    s.sentX = m_sentX;
    s.sentY = m_sentY;
    s.turned = Wrap(yaw - m_lastYaw);
    s.raised = std::fabs(pitch) < 80 ? pitch - m_lastPitch : 0;
    if (m_samples >= kWindow) {
      Sample sum;
      for (const Sample& w : m_window) {
        sum.sentX += w.sentX;
        sum.sentY += w.sentY;
        sum.turned += w.turned;
        sum.raised += w.raised;
      }
      // Only a clear turn in one direction tells the gain; the edges of the window (motion sent
      // but not yet shown) are small against it.
      if (std::fabs(sum.sentX) >= 40 && std::fabs(sum.turned) > 2) {
        const float observed = std::clamp(sum.turned / sum.sentX, -50.0f, 50.0f);
        m_yawGain += (observed - m_yawGain) * 0.2f;
      }
      if (std::fabs(sum.sentY) >= 40 && std::fabs(sum.raised) > 2) {
        const float observed = std::clamp(sum.raised / sum.sentY, -50.0f, 50.0f);
        m_pitchGain += (observed - m_pitchGain) * 0.2f;
      }
    }
  }
  m_lastYaw = yaw;
  m_lastPitch = pitch;
  m_haveLast = true;
}

void BotMotor::Apply(Runtime& runtime, const BotIntent& intent, const Transform* eye) {
  float yaw = 0, pitch = 0;
  if (eye) Angles(*eye, yaw, pitch);
  Learn(eye != nullptr, yaw, pitch);
  Queue(runtime, intent);
}

void BotMotor::Apply(Runtime& runtime, const BotIntent& intent, float yaw, float pitch) {
  Learn(true, yaw, pitch);
  Queue(runtime, intent);
}

void BotMotor::Queue(Runtime& runtime, const BotIntent& intent) {
  InputSystem& input = runtime.Service<InputSystem>();
  const Vector2 move(std::clamp(intent.move.x, -1.0f, 1.0f), std::clamp(intent.move.y, -1.0f, 1.0f));
  if (move.x != m_lastMove.x) input.SetAxis("Horizontal", move.x);
  if (move.y != m_lastMove.y) input.SetAxis("Vertical", move.y);
  m_lastMove = move;

  // Whole pixels, as a mouse reports them.
  // A turn smaller than a pixel adds up over the frames until it is one: slow, fine turns (a
  // turret's) still happen.
  m_restX = std::clamp(m_restX + intent.turnYaw / (std::fabs(m_yawGain) < 1e-3f ? 1.0f : m_yawGain), -2000.0f, 2000.0f);
  m_restY =
      std::clamp(m_restY + intent.turnPitch / (std::fabs(m_pitchGain) < 1e-3f ? 1.0f : m_pitchGain), -2000.0f, 2000.0f);
  if (intent.turnYaw == 0) m_restX = 0;
  if (intent.turnPitch == 0) m_restY = 0;
  m_sentX = std::round(m_restX);
  m_sentY = std::round(m_restY);
  m_restX -= m_sentX;
  m_restY -= m_sentY;
  if (m_sentX != 0 || m_sentY != 0) input.MoveMouseBy(Vector2(m_sentX, m_sentY));

  SetKey(runtime, KeyCode::Mouse0, intent.fire, m_fire);
  SetKey(runtime, KeyCode::Mouse1, intent.aim, m_aim);
  SetKey(runtime, KeyCode::C, intent.crouch, m_crouch);
  SetKey(runtime, KeyCode::Space, intent.jump, m_jump);
  SetKey(runtime, KeyCode::LeftShift, intent.sprint, m_sprint);
  SetKey(runtime, KeyCode::Alpha1, intent.nextWeapon, m_weaponKey);
  SetKey(runtime, KeyCode::F, intent.use, m_use);
  SetKey(runtime, KeyCode::F1, intent.seatKey == 1, m_seat1);
  SetKey(runtime, KeyCode::F2, intent.seatKey == 2, m_seat2);

  // The reload button is on the screen, in every input mode.
  if (intent.reload != m_reloadHeld) {
    if (intent.reload) {
      PlayerInputManager* pim = PlayerInputManager::instance();
      FixedButton* button = pim && pim->inputMobile ? pim->inputMobile->reload.get() : nullptr;
      if (button) {
        m_reloadPath = button->entity()->Path();
        input.Queue(InputAction::PointerDown(m_reloadPath, 5));
        m_reloadHeld = true;
      }
    } else {
      input.Queue(InputAction::PointerUp(m_reloadPath, 5));
      m_reloadHeld = false;
    }
  }
}

void BotMotor::Release(Runtime& runtime) {
  BotIntent idle;
  idle.reload = false;
  Apply(runtime, idle, nullptr);
  m_haveLast = false;
  m_restX = m_restY = 0;
}

}  // namespace sk
