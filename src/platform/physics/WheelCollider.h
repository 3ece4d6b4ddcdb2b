// WheelCollider: one wheel of a vehicle. The wheels under one Rigidbody (on its entity or its
// children) make up one raycast vehicle: each wheel casts its suspension ray down the body's
// local -Y from its entity's position (+ center), pushes the body up with a spring and a damper,
// drives it along the body's +Z with motorTorque, brakes with brakeTorque and steers by
// steerAngle degrees about the body's up axis (positive turns towards +X, to the right).
#pragma once

#include "platform/core/Math.h"
#include "platform/engine/Behaviour.h"
#include "platform/engine/TypeInfo.h"

namespace sk {

class PhysicsWorld;
class Rigidbody;
struct BodyRecord;

// The suspension's spring (newtons per metre), damper (newton-seconds per metre) and the
// point of its travel where the spring is relaxed (1 = fully extended, 0 = fully compressed).
struct JointSpring {
  float spring = 35000;
  float damper = 4500;
  float targetPosition = 0.5f;
  static void Reflect(Fields<JointSpring>& f);
};

class WheelCollider : public Behaviour {
  SKIRMISH_COMPONENT(WheelCollider)
 public:
  ~WheelCollider() override;

  // Designer fields, read at every physics step.
  Vector3 center;
  float radius = 0.5f;
  float suspensionDistance = 0.3f;  // travel of the suspension, metres
  JointSpring suspensionSpring;
  float mass = 20;      // kept for content; the raycast model treats wheels as massless
  float friction = 1.5f;  // tyre grip: the largest friction force as a multiple of the wheel's load
  // Set by the drive every physics step.
  float motorTorque = 0;  // newton-metres, positive drives forwards
  float brakeTorque = 0;  // newton-metres, never negative
  float steerAngle = 0;   // degrees

  bool isGrounded() const;
  // Revolutions per minute over the last step, positive when rolling forwards.
  float rpm() const;
  // Where the wheel's centre is and how it is turned (steering and rolling), as of the last
  // physics step. Without a body it is the entity's own pose.
  void GetWorldPose(Vector3& position, Quaternion& rotation) const;
  Rigidbody* attachedRigidbody() const;

  void Activated() override;
  void Deactivated() override;

 private:
  friend class PhysicsWorld;
  PhysicsWorld* m_world = nullptr;
  BodyRecord* m_body = nullptr;  // the body whose vehicle has this wheel
  int m_index = -1;              // its wheel index in that vehicle
};

}  // namespace sk
