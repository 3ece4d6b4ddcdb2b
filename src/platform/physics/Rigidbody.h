// Rigidbody: makes its entity a simulated body. The colliders on its entity and on children
// without a body of their own make up its shape. Dynamic bodies move under gravity, forces and
// contacts, and the world writes their pose back to the transform after every physics step;
// kinematic bodies follow their transform (or MovePosition/MoveRotation) and push dynamic ones.
#pragma once

#include <cstdint>

#include "platform/core/Math.h"
#include "platform/engine/Component.h"
#include "platform/engine/TypeInfo.h"

namespace sk {

class PhysicsWorld;
struct BodyRecord;

// How AddForce's vector is read.
enum class ForceMode {
  Force = 0,           // newtons, over the next step (mass matters)
  Impulse = 1,         // newton-seconds, at once (mass matters)
  VelocityChange = 2,  // metres per second, at once (mass ignored)
  Acceleration = 5,    // metres per second squared, over the next step (mass ignored)
};
SKIRMISH_ENUM(ForceMode, "Force=0 Impulse=1 VelocityChange=2 Acceleration=5")

// Bits of Rigidbody::constraints (world axes).
struct RigidbodyConstraints {
  static constexpr int None = 0;
  static constexpr int FreezePositionX = 1 << 1;
  static constexpr int FreezePositionY = 1 << 2;
  static constexpr int FreezePositionZ = 1 << 3;
  static constexpr int FreezeRotationX = 1 << 4;
  static constexpr int FreezeRotationY = 1 << 5;
  static constexpr int FreezeRotationZ = 1 << 6;
  static constexpr int FreezePosition = FreezePositionX | FreezePositionY | FreezePositionZ;
  static constexpr int FreezeRotation = FreezeRotationX | FreezeRotationY | FreezeRotationZ;
  static constexpr int FreezeAll = FreezePosition | FreezeRotation;
};

class Rigidbody : public Component {
  SKIRMISH_COMPONENT(Rigidbody)
 public:
  ~Rigidbody() override;

  // Designer fields. Changes made at run time take effect at the next physics step.
  float mass = 1;
  float drag = 0;            // linear damping per second
  float angularDrag = 0.05f; // angular damping per second
  bool useGravity = true;
  bool isKinematic = false;
  int constraints = RigidbodyConstraints::None;
  Vector3 centerOfMass;      // local to the entity

  // Velocities act at once. Angular velocity is in radians per second.
  Vector3 velocity() const;
  void SetVelocity(const Vector3& v);
  Vector3 angularVelocity() const;
  void SetAngularVelocity(const Vector3& w);

  // The body's pose as of the last physics step (the entity's pose for a kinematic body).
  Vector3 position() const;
  Quaternion rotation() const;
  Vector3 worldCenterOfMass() const;

  // At the centre of mass. Kinematic bodies ignore forces.
  void AddForce(const Vector3& force, ForceMode mode = ForceMode::Force);
  void AddTorque(const Vector3& torque, ForceMode mode = ForceMode::Force);
  // A push away from `explosionPosition`, fading linearly to nothing at `explosionRadius` (a
  // radius of 0 does not fade). `upwardsModifier` moves the apparent centre of the explosion
  // down by that much, so that bodies are thrown upwards as well.
  void AddExplosionForce(float explosionForce, const Vector3& explosionPosition, float explosionRadius,
                         float upwardsModifier = 0, ForceMode mode = ForceMode::Force);

  // Kinematic bodies travel to the pose at the next step, pushing what is in the way; a
  // dynamic body is placed there.
  void MovePosition(const Vector3& position);
  void MoveRotation(const Quaternion& rotation);

  bool IsSleeping() const;
  void WakeUp();

  void Activated() override;
  void Deactivated() override;

 private:
  friend class PhysicsWorld;
  void Refresh();  // fields set since the last step, into the body
  PhysicsWorld* m_world = nullptr;
  BodyRecord* m_record = nullptr;
};

}  // namespace sk
