// FourWheeled_Movement: the drive of the four-wheeled vehicle, a seat behaviour of its driver
// seat. Wheels 0 and 1 steer; wheels 0 to 3 are driven and braked. Disabled, it parks the vehicle.
#pragma once

#include <vector>

#include "platform/engine/Behaviour.h"

namespace sk {

class PlayerInputManager;
class WheelCollider;

class FourWheeled_Movement : public Behaviour {
  SKIRMISH_COMPONENT(FourWheeled_Movement)
 public:
  std::vector<Ref<WheelCollider>> WheelColliders;
  float MaxTorque = 2000;
  float MaxBrakeTorque = 4000;

  // Every copy starts parked: an empty vehicle stands wherever it is simulated.
  void Created() override;
  void PhysicsStep() override;
  void Deactivated() override;
  void DisableInput();

 private:
  WheelCollider* Wheel(std::size_t i) const;

  float SteerAngle = 0;
  float Acceleration = 0;
  Ref<PlayerInputManager> m_input;
};

}  // namespace sk
