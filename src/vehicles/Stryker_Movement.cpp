// Stryker_Movement: the drive and the parking brake.
#include "vehicles/Stryker_Movement.h"

#include "platform/engine/Runtime.h"
#include "platform/physics/WheelCollider.h"
#include "player/PlayerInputManager.h"

namespace sk {

// Applies the driver's input to two separately assigned wheel lists, one for steering and one for
// drive and brakes. PhysicsStep fetches the input singleton on first use and then rewrites the
// wheels on every step. DisableInput parks the vehicle at creation and whenever the behaviour is
// deactivated.
SKIRMISH_REGISTER(Stryker_Movement, Behaviour) {
  t.field("PoweredWheels", &Stryker_Movement::PoweredWheels);
  t.field("SteeringWheels", &Stryker_Movement::SteeringWheels);
  t.field("MaxTorque", &Stryker_Movement::MaxTorque);
  t.field("MaxBrakeTorque", &Stryker_Movement::MaxBrakeTorque);
  t.method("DisableInput", &Stryker_Movement::DisableInput);
}

namespace {
constexpr float kSteerDegrees = 35;
constexpr float kParkingBrake = 2000;
}  // namespace

void Stryker_Movement::PhysicsStep() {
  if (!m_input) m_input = runtime().Singleton<PlayerInputManager>();
  if (!m_input) {
    runtime().log().Error("Stryker_Movement on \"" + entity()->Path() + "\": there is no PlayerInputManager");
    // Disabled after the first failure, so the error is not repeated on each step.
    SetEnabled(false);
    return;
  }
  SteerAngle = m_input->InputX;
  Acceleration = m_input->InputY;
  for (const Ref<WheelCollider>& w : SteeringWheels)
    if (w) w->steerAngle = m_input->InputX * kSteerDegrees;
  // A wheel that should both steer and drive has to be in both lists. Full forward input with the
  // default MaxTorque gives 2000.
  for (const Ref<WheelCollider>& w : PoweredWheels) {
    if (!w) continue;
    w->motorTorque = Acceleration * MaxTorque;
    w->brakeTorque = m_input->Jump ? MaxBrakeTorque : 0;
  }
}

void Stryker_Movement::Created() { DisableInput(); }

void Stryker_Movement::Deactivated() { DisableInput(); }

// Only the torques change; the steering wheels keep their last angle.
void Stryker_Movement::DisableInput() {
  for (const Ref<WheelCollider>& w : PoweredWheels) {
    if (!w) continue;
    w->motorTorque = 0;
    w->brakeTorque = kParkingBrake;
  }
}

}  // namespace sk
