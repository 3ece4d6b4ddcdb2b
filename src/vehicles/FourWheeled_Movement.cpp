// FourWheeled_Movement: the drive and the parking brake on fixed wheels.
#include "vehicles/FourWheeled_Movement.h"

#include "platform/engine/Runtime.h"
#include "platform/physics/WheelCollider.h"
#include "player/PlayerInputManager.h"

namespace sk {

// Turns the driver's input into steering angle, motor torque and brake torque on a list of wheels
// whose order decides their role. PhysicsStep rewrites these values on every step while the
// behaviour runs. DisableInput replaces the torques with a parking brake, both at creation and on
// deactivation.
SKIRMISH_REGISTER(FourWheeled_Movement, Behaviour) {
  t.field("WheelColliders", &FourWheeled_Movement::WheelColliders);
  t.field("MaxTorque", &FourWheeled_Movement::MaxTorque);
  t.field("MaxBrakeTorque", &FourWheeled_Movement::MaxBrakeTorque);
  t.method("DisableInput", &FourWheeled_Movement::DisableInput);
}

namespace {
constexpr float kSteerDegrees = 35;
constexpr float kParkingBrake = 2000;
constexpr std::size_t kSteered = 2, kDriven = 4;
}  // namespace

// Null for a list that is too short as well as for an empty slot, so callers need a single test.
WheelCollider* FourWheeled_Movement::Wheel(std::size_t i) const {
  return i < WheelColliders.size() ? WheelColliders[i].get() : nullptr;
}

void FourWheeled_Movement::PhysicsStep() {
  if (!m_input) m_input = runtime().Singleton<PlayerInputManager>();
  if (!m_input) {
    runtime().log().Error("FourWheeled_Movement on \"" + entity()->Path() + "\": there is no PlayerInputManager");
    // Switching itself off keeps the error from being logged again on every step.
    SetEnabled(false);
    return;
  }
  SteerAngle = m_input->InputX;
  Acceleration = m_input->InputY;
  // Input scales the full lock: 0.5 gives 17.5 degrees.
  for (std::size_t i = 0; i < kSteered; ++i)
    if (WheelCollider* w = Wheel(i)) w->steerAngle = SteerAngle * kSteerDegrees;
  for (std::size_t i = 0; i < kDriven; ++i) {
    WheelCollider* w = Wheel(i);
    if (!w) continue;
    w->motorTorque = Acceleration * MaxTorque;
    // Writing 0 when Jump is not held also releases the parking brake left by DisableInput.
    w->brakeTorque = m_input->Jump ? MaxBrakeTorque : 0;
  }
}

void FourWheeled_Movement::Created() { DisableInput(); }

void FourWheeled_Movement::Deactivated() { DisableInput(); }

void FourWheeled_Movement::DisableInput() {
  for (std::size_t i = 0; i < kDriven; ++i) {
    WheelCollider* w = Wheel(i);
    if (!w) continue;
    w->motorTorque = 0;
    w->brakeTorque = kParkingBrake;
  }
}

}  // namespace sk
