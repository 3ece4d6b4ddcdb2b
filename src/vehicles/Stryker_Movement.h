// Stryker_Movement: the armoured vehicle's drive, a seat behaviour of its driver seat. Every
// physics step the driver's input becomes the steering angle of the steering wheels and the motor
// and brake torque of the powered ones; disabled, it parks the vehicle.
#pragma once

#include <vector>

#include "platform/engine/Behaviour.h"

namespace sk {

class PlayerInputManager;
class WheelCollider;

class Stryker_Movement : public Behaviour {
  SKIRMISH_COMPONENT(Stryker_Movement)
 public:
  std::vector<Ref<WheelCollider>> PoweredWheels;
  std::vector<Ref<WheelCollider>> SteeringWheels;
  float MaxTorque = 2000;
  float MaxBrakeTorque = 4000;

  // Every copy starts parked: an empty vehicle stands wherever it is simulated.
  void Created() override;
  void PhysicsStep() override;
  void Deactivated() override;
  // Motor off and brakes on, so an empty vehicle stands.
  void DisableInput();

 private:
  float SteerAngle = 0;
  float Acceleration = 0;
  Ref<PlayerInputManager> m_input;
};

}  // namespace sk
