// Rigidbody: registration, joining the world with the component's activation, and the calls
// that act on the Bullet body at once (velocities, forces, kinematic moves).
#include "platform/physics/Rigidbody.h"

#include <algorithm>

#include "platform/engine/Runtime.h"
#include "platform/physics/PhysicsBackend.h"
#include "platform/physics/PhysicsWorld.h"

namespace sk {

// Turns calls on the component into changes to the Bullet body in m_record, the state they share.
// Activated and Deactivated hand the component to the world's Impl and take it back. Without a
// record, reads fall back to the transform, zero or false, and writes do nothing. The velocity and
// force calls run Refresh, skip kinematic bodies and non-finite input, then change the body and
// wake it. MovePosition and MoveRotation only store a target pose in the record.
SKIRMISH_REGISTER(Rigidbody, Component) {
  t.field("mass", &Rigidbody::mass);
  t.field("drag", &Rigidbody::drag);
  t.field("angularDrag", &Rigidbody::angularDrag);
  t.field("useGravity", &Rigidbody::useGravity);
  t.field("isKinematic", &Rigidbody::isKinematic);
  t.field("constraints", &Rigidbody::constraints);
  t.field("centerOfMass", &Rigidbody::centerOfMass);
}

Rigidbody::~Rigidbody() {
  // The record points back to this component through rb, so the world has to drop it before the
  // component's memory goes.
  if (m_record && m_world) m_world->impl().ForgetBody(this);
}

void Rigidbody::Activated() { runtime().Service<PhysicsWorld>().impl().AddBody(this); }

void Rigidbody::Deactivated() {
  if (m_world) m_world->impl().RemoveBody(this);
}

void Rigidbody::Refresh() {
  if (m_record && m_world) m_world->impl().RefreshBodySettings(*m_record);
}

Vector3 Rigidbody::velocity() const { return m_record ? ToSk(m_record->body->getLinearVelocity()) : Vector3(); }

void Rigidbody::SetVelocity(const Vector3& v) {
  // Refresh comes before the test so that kinematic is read after fields set since the last step
  // have reached the body.
  Refresh();
  if (!m_record || !IsFinite(v) || m_record->kinematic) return;
  m_record->body->setLinearVelocity(ToBt(v));
  m_record->body->activate(true);
}

Vector3 Rigidbody::angularVelocity() const {
  return m_record ? ToSk(m_record->body->getAngularVelocity()) : Vector3();
}

void Rigidbody::SetAngularVelocity(const Vector3& w) {
  Refresh();
  if (!m_record || !IsFinite(w) || m_record->kinematic) return;
  m_record->body->setAngularVelocity(ToBt(w));
  m_record->body->activate(true);
}

Vector3 Rigidbody::position() const {
  if (!m_record) return transform()->position();
  const btTransform& f = m_record->body->getWorldTransform();
  const Quaternion rot = ToSk(f.getRotation());
  // Bullet's origin is the centre of mass, so the entity's position lies back along the rotated,
  // scaled offset: with centerOfMass (0, 1, 0), scale 2, no rotation and the origin at y = 5, it
  // is y = 3.
  return ToSk(f.getOrigin()) - rot * Vector3::Scale(centerOfMass, transform()->lossyScale());
}

Quaternion Rigidbody::rotation() const {
  return m_record ? ToSk(m_record->body->getWorldTransform().getRotation()) : transform()->rotation();
}

Vector3 Rigidbody::worldCenterOfMass() const {
  return m_record ? ToSk(m_record->body->getWorldTransform().getOrigin()) : transform()->TransformPoint(centerOfMass);
}

void Rigidbody::AddForce(const Vector3& force, ForceMode mode) {
  Refresh();
  if (!m_record || m_record->kinematic || !IsFinite(force)) return;
  btRigidBody& b = *m_record->body;
  const btVector3 f = ToBt(force);
  switch (mode) {
    case ForceMode::Force:
      b.applyCentralForce(f);
      break;
    case ForceMode::Acceleration:
      // Multiplies by the mass, which Bullet divides out again: at mass 4 an acceleration of 3
      // becomes a force of 12. An inverse mass of 0 would divide by zero.
      if (b.getInvMass() > 0) b.applyCentralForce(f / b.getInvMass());
      break;
    case ForceMode::Impulse:
      b.applyCentralImpulse(f);
      break;
    case ForceMode::VelocityChange:
      // setLinearVelocity does not apply the linear factor as Bullet's force and impulse calls do,
      // so it is multiplied in here; an axis with factor 0 gains no speed.
      b.setLinearVelocity(b.getLinearVelocity() + f * b.getLinearFactor());
      break;
  }
  b.activate(true);
}

void Rigidbody::AddTorque(const Vector3& torque, ForceMode mode) {
  Refresh();
  if (!m_record || m_record->kinematic || !IsFinite(torque)) return;
  btRigidBody& b = *m_record->body;
  const btVector3 t = ToBt(torque);
  const float dt = runtime().fixedDeltaTime();
  switch (mode) {
    case ForceMode::Force:
      b.applyTorque(t);
      break;
    case ForceMode::Impulse:
      b.applyTorqueImpulse(t);
      break;
    case ForceMode::Acceleration:  // the step's worth of angular acceleration, whatever the inertia
      // At a step of 0.02 s, 10 rad/s² adds 0.2 rad/s.
      b.setAngularVelocity(b.getAngularVelocity() + t * dt * b.getAngularFactor());
      break;
    case ForceMode::VelocityChange:
      b.setAngularVelocity(b.getAngularVelocity() + t * b.getAngularFactor());
      break;
  }
  b.activate(true);
}

void Rigidbody::AddExplosionForce(float explosionForce, const Vector3& explosionPosition, float explosionRadius,
                                  float upwardsModifier, ForceMode mode) {
  Refresh();
  if (!m_record || m_record->kinematic || !std::isfinite(explosionForce) || !IsFinite(explosionPosition) ||
      !std::isfinite(explosionRadius) || !std::isfinite(upwardsModifier))
    return;
  btRigidBody& b = *m_record->body;
  // Distance to the body's nearest point (its bounds), so that a large body near the blast feels it.
  btVector3 lo, hi;
  b.getAabb(lo, hi);
  const btVector3 p = ToBt(explosionPosition);
  // A blast inside the bounds clamps to itself, giving distance 0 and the full force.
  const btVector3 nearest(std::clamp(p.x(), lo.x(), hi.x()), std::clamp(p.y(), lo.y(), hi.y()),
                          std::clamp(p.z(), lo.z(), hi.z()));
  const float distance = (nearest - p).length();
  if (explosionRadius > 0 && distance > explosionRadius) return;
  // At radius 10 and distance 4 the factor is 0.6, so a force of 500 pushes with 300.
  const float falloff = explosionRadius > 0 ? 1 - distance / explosionRadius : 1;
  const Vector3 center = explosionPosition - Vector3(0, upwardsModifier, 0);
  // The lowered centre changes only the direction; the falloff above uses the real blast point.
  Vector3 away = worldCenterOfMass() - center;
  // A blast right at the centre of mass has no direction to normalize, so it pushes straight up.
  away = away.sqrMagnitude() > 1e-12f ? away.normalized() : Vector3::up();
  AddForce(away * (explosionForce * falloff), mode);
}

void Rigidbody::MovePosition(const Vector3& p) {
  if (!m_record || !IsFinite(p)) return;
  // The first call of a pair fills the other half of the target from the transform; a later one
  // keeps the half already set, so position and rotation can be given in either order.
  if (!m_record->hasTarget) m_record->targetRotation = transform()->rotation();
  m_record->targetPosition = p;
  m_record->hasTarget = true;
}

void Rigidbody::MoveRotation(const Quaternion& q) {
  if (!m_record || !std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || !std::isfinite(q.w)) return;
  if (!m_record->hasTarget) m_record->targetPosition = transform()->position();
  m_record->targetRotation = q.normalized();
  m_record->hasTarget = true;
}

bool Rigidbody::IsSleeping() const { return m_record && !m_record->body->isActive(); }

void Rigidbody::WakeUp() {
  if (m_record) m_record->body->activate(true);
}

}  // namespace sk
