// WheelCollider: registration, and the world's vehicles — one btRaycastVehicle per body with
// wheels, its suspension rays cast through our filters (not the body itself, no triggers, the
// layer matrix), the per-step transfer of the wheels' fields into Bullet, and the vehicle's
// update, which the world runs itself just before each step.
#include "platform/physics/WheelCollider.h"

#include <algorithm>

#include "platform/engine/Runtime.h"
#include "platform/physics/PhysicsBackend.h"
#include "platform/physics/Rigidbody.h"

namespace sk {

// Ties wheel components to Bullet's vehicle and reads their state back. Activation leads to
// AddWheel, which finds the body above the wheel and has RebuildVehicle make a new vehicle from
// the body's wheel list. SyncVehicle then copies the fields in, and UpdateWheelPoses places the
// wheels. The getters reach Bullet's data through m_body and m_index, so an index must match the
// wheel's place in the list: whoever changes the list has to rebuild.
void JointSpring::Reflect(Fields<JointSpring>& f) {
  f.field("spring", &JointSpring::spring);
  f.field("damper", &JointSpring::damper);
  f.field("targetPosition", &JointSpring::targetPosition);
}

SKIRMISH_REGISTER(WheelCollider, Behaviour) {
  t.field("center", &WheelCollider::center);
  t.field("radius", &WheelCollider::radius);
  t.field("suspensionDistance", &WheelCollider::suspensionDistance);
  t.field("suspensionSpring", &WheelCollider::suspensionSpring);
  t.field("mass", &WheelCollider::mass);
  t.field("friction", &WheelCollider::friction);
  t.field("motorTorque", &WheelCollider::motorTorque);
  t.field("brakeTorque", &WheelCollider::brakeTorque);
  t.field("steerAngle", &WheelCollider::steerAngle);
}

namespace {

// Zero, negative, infinite and NaN values all give the fallback, so a radius of 0 becomes 0.5 and
// later divisions by it stay defined.
float Positive(float v, float fallback) { return std::isfinite(v) && v > 0 ? v : fallback; }

class VehicleRaycaster : public btVehicleRaycaster {
 public:
  VehicleRaycaster(const PhysicsWorld::Impl& impl, const BodyRecord& body) : m_impl(impl), m_body(body) {}

  void* castRay(const btVector3& from, const btVector3& to, btVehicleRaycasterResult& result) override {
    Callback cb(m_impl, m_body);
    m_impl.world.rayTest(from, to, cb);
    // Null tells Bullet that the wheel has no ground under it.
    if (!cb.hasHit()) return nullptr;
    // The fraction runs from 0 at `from` to 1 at `to`: a ray from y = 1 down to y = 0 with
    // fraction 0.25 hits at y = 0.75.
    result.m_hitPointInWorld = from.lerp(to, cb.m_closestHitFraction);
    btVector3 n = cb.normal;
    if (n.length2() > 0) n.normalize();
    result.m_hitNormalInWorld = n;
    result.m_distFraction = cb.m_closestHitFraction;
    return const_cast<btCollisionObject*>(cb.m_collisionObject);
  }

 private:
  struct Callback : btCollisionWorld::RayResultCallback {
    const PhysicsWorld::Impl& impl;
    const BodyRecord& body;
    btVector3 normal;
    Callback(const PhysicsWorld::Impl& i, const BodyRecord& b) : impl(i), body(b) {}

    // The user index tells which record type the user pointer holds. The second cast relies on
    // needsCollision having let through only collider and body objects.
    int LayerOf(const btCollisionObject* o) const {
      if (o->getUserIndex() == kColliderObject)
        return static_cast<const ColliderRecord*>(o->getUserPointer())->collider->entity()->layer();
      return static_cast<const BodyRecord*>(o->getUserPointer())->rb->entity()->layer();
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override {
      auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
      if (o->getUserIndex() != kColliderObject && o->getUserIndex() != kBodyObject) return false;
      // The ray starts at the chassis, so without the key test it could hit the vehicle's own
      // shape.
      if (o->getUserIndex3() == body.key || (o->getUserIndex2() & kTriggerFlag)) return false;
      // The layer tested is that of the body's entity, not the wheel's.
      return impl.LayersCollide(body.rb->entity()->layer(), LayerOf(o));
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
      // Storing and returning the fraction shortens the ray, so Bullet goes on to report only
      // nearer hits and the last one kept is the closest.
      m_closestHitFraction = r.m_hitFraction;
      m_collisionObject = r.m_collisionObject;
      normal = normalInWorldSpace ? r.m_hitNormalLocal
                                  : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
      return r.m_hitFraction;
    }
  };
  const PhysicsWorld::Impl& m_impl;
  const BodyRecord& m_body;
};

}  // namespace

// ---- The world's vehicles ---------------------------------------------------------------

void PhysicsWorld::Impl::AddWheel(WheelCollider* w) {
  // A wheel that already has a body is left alone, so a repeated call cannot list it twice.
  if (w->m_body) return;
  w->m_world = &owner;
  BodyRecord* body = nullptr;
  // The search starts at the wheel's own entity and stops at the nearest ancestor whose Rigidbody
  // has a record.
  for (const Entity* e = w->entity(); e && !body; e = e->Parent())
    if (auto* rb = e->GetComponent<Rigidbody>(); rb && rb->m_record) body = rb->m_record;
  if (!body) {
    // With no such body yet, the wheel is parked here once, and its getters give their fallback
    // values.
    if (std::find(waitingWheels.begin(), waitingWheels.end(), w) == waitingWheels.end()) waitingWheels.push_back(w);
    return;
  }
  std::erase(waitingWheels, w);
  if (!body->vehicle) body->vehicle = std::make_unique<VehicleRecord>();
  body->vehicle->wheels.push_back(w);
  RebuildVehicle(*body);
}

void PhysicsWorld::Impl::RemoveWheel(WheelCollider* w) {
  std::erase(waitingWheels, w);
  BodyRecord* body = w->m_body;
  // Both are cleared before the early return, so a second call, as from the destructor after
  // Deactivated, finds no body and does nothing more.
  w->m_body = nullptr;
  w->m_index = -1;
  if (!body || !body->vehicle) return;
  std::erase(body->vehicle->wheels, w);
  // The wheels left are renumbered: when wheel 1 of four goes, the old 2 and 3 become 1 and 2.
  RebuildVehicle(*body);
}

void PhysicsWorld::Impl::RebuildVehicle(BodyRecord& b) {
  VehicleRecord& v = *b.vehicle;
  // The vehicle holds a plain pointer to the raycaster, so it is destroyed first.
  v.vehicle.reset();
  v.raycaster.reset();
  if (v.wheels.empty()) {
    // This destroys the record that v refers to; v must not be used afterwards.
    b.vehicle.reset();
    // Forced, because setActivationState does not leave DISABLE_DEACTIVATION, which a body with
    // wheels was given below.
    if (b.inWorld && !b.kinematic) b.body->forceActivationState(ACTIVE_TAG);
    return;
  }
  v.raycaster = std::make_unique<VehicleRaycaster>(*this, b);
  v.vehicle = std::make_unique<btRaycastVehicle>(v.tuning, b.body.get(), v.raycaster.get());
  // Our axes: X right, Y up, Z forward. The axle points to -X so that Bullet's forward
  // (contact normal x axle) is +Z.
  v.vehicle->setCoordinateSystem(0, 1, 2);
  for (std::size_t i = 0; i < v.wheels.size(); ++i) {
    WheelCollider* w = v.wheels[i];
    w->m_body = &b;
    w->m_index = static_cast<int>(i);
    // The mount point, rest length and radius are placeholders that SyncVehicle overwrites just
    // below; the down and axle directions stay.
    v.vehicle->addWheel(btVector3(0, 0, 0), btVector3(0, -1, 0), btVector3(-1, 0, 0), 0.1f, 0.5f, v.tuning, false);
  }
  SyncVehicle(b, runtime.fixedDeltaTime());
  // Setting an engine force does not wake a body, so a chassis with wheels is kept from falling
  // asleep.
  if (b.inWorld && !b.kinematic) b.body->forceActivationState(DISABLE_DEACTIVATION);
  UpdateWheelPoses(b);
}

void PhysicsWorld::Impl::SyncVehicle(BodyRecord& b, float dt) {
  VehicleRecord& v = *b.vehicle;
  if (!v.vehicle) return;
  const btTransform toChassis = BodyFrame(b).inverse();
  // The floor on the inverse mass avoids a division by zero and caps the mass used at 1,000,000.
  const float chassisMass = b.kinematic ? 1.0f : 1.0f / std::max(b.body->getInvMass(), 1e-6f);
  for (std::size_t i = 0; i < v.wheels.size(); ++i) {
    const WheelCollider& w = *v.wheels[i];
    btWheelInfo& info = v.vehicle->getWheelInfo(static_cast<int>(i));
    const btVector3 mount = toChassis * ToBt(w.transform()->TransformPoint(w.center));
    // A non-finite mount is dropped and the last good one stays in use.
    if (std::isfinite(mount.x()) && std::isfinite(mount.y()) && std::isfinite(mount.z()))
      info.m_chassisConnectionPointCS = mount;
    const float radius = Positive(w.radius, 0.5f);
    // Bullet's spring is relaxed at the end of the ray; ours at targetPosition of the travel,
    // so the ray ends there and the wheel hangs no lower.
    const float travel = Positive(w.suspensionDistance, 0.001f);
    const float target = std::clamp(std::isfinite(w.suspensionSpring.targetPosition) ? w.suspensionSpring.targetPosition
                                                                                     : 0.5f,
                                    0.05f, 1.0f);
    // A distance of 0.3 with a target of 0.5 gives a rest length of 0.15, and 15 in the next
    // field, which Bullet keeps in centimetres.
    info.m_suspensionRestLength1 = travel * target;
    info.m_maxSuspensionTravelCm = travel * target * 100;
    info.m_wheelsRadius = radius;
    // Bullet scales spring and damper by the chassis mass.
    info.m_suspensionStiffness = std::max(0.0f, std::isfinite(w.suspensionSpring.spring) ? w.suspensionSpring.spring : 0) /
                                 chassisMass;
    // A damper of 4500 on a chassis of mass 1500 is passed as 3, and Bullet multiplies the mass
    // back in.
    const float damping =
        std::max(0.0f, std::isfinite(w.suspensionSpring.damper) ? w.suspensionSpring.damper : 0) / chassisMass;
    info.m_wheelsDampingCompression = damping;
    info.m_wheelsDampingRelaxation = damping;
    info.m_frictionSlip = std::max(0.0f, std::isfinite(w.friction) ? w.friction : 0);
    // High enough that Bullet's limit on the suspension force does not come into play.
    info.m_maxSuspensionForce = 1e9f;
    info.m_rollInfluence = 0.1f;  // damps the roll that friction at the contact gives

    const float steer = std::isfinite(w.steerAngle) ? std::clamp(w.steerAngle, -89.0f, 89.0f) : 0;
    v.vehicle->setSteeringValue(steer * kDeg2Rad, static_cast<int>(i));
    // Bullet ignores the brake while the engine pushes: the two are netted here.
    const float motor = std::isfinite(w.motorTorque) ? w.motorTorque / radius : 0;
    // Torque over radius is the force at the tread: 200 at radius 0.5 gives 400.
    const float brake = std::isfinite(w.brakeTorque) ? std::max(0.0f, w.brakeTorque) / radius : 0;
    float engine = motor, brakeImpulse = 0;
    if (brake > 0) {
      // Motor 400 against brake 100 leaves engine 300, and -400 leaves -300. Motor 100 against
      // brake 400 leaves no engine force and, at a step of 0.02 s, a brake impulse of 300 * 0.02 =
      // 6.
      if (std::fabs(motor) > brake) {
        engine = motor > 0 ? motor - brake : motor + brake;
      } else {
        engine = 0;
        brakeImpulse = (brake - std::fabs(motor)) * dt;
      }
    }
    v.vehicle->applyEngineForce(engine, static_cast<int>(i));
    v.vehicle->setBrake(brakeImpulse, static_cast<int>(i));
  }
}

void PhysicsWorld::Impl::UpdateWheelPoses(BodyRecord& b) {
  if (!b.vehicle || !b.vehicle->vehicle) return;
  btRaycastVehicle& v = *b.vehicle->vehicle;
  for (int i = 0; i < v.getNumWheels(); ++i) {
    // Placing the wheel clears its contact flag (Bullet expects a ray cast next); keep it.
    btWheelInfo::RaycastInfo& info = v.getWheelInfo(i).m_raycastInfo;
    const bool contact = info.m_isInContact;
    v.updateWheelTransform(i, true);
    // isGrounded reads this flag and would otherwise report false after every placing.
    info.m_isInContact = contact;
  }
}

// ---- WheelCollider ----------------------------------------------------------------------

WheelCollider::~WheelCollider() {
  if (m_world) m_world->impl().RemoveWheel(this);
}

void WheelCollider::Activated() { runtime().Service<PhysicsWorld>().impl().AddWheel(this); }

void WheelCollider::Deactivated() {
  if (m_world) m_world->impl().RemoveWheel(this);
}

bool WheelCollider::isGrounded() const {
  // Must come before getWheelInfo, since m_index is -1 once a wheel has been removed.
  if (!m_body || !m_body->vehicle || !m_body->vehicle->vehicle) return false;
  return m_body->vehicle->vehicle->getWheelInfo(m_index).m_raycastInfo.m_isInContact;
}

float WheelCollider::rpm() const {
  if (!m_body || !m_body->vehicle || !m_body->vehicle->vehicle) return 0;
  const float dt = runtime().fixedDeltaTime();
  if (!(dt > 0)) return 0;
  const btWheelInfo& info = m_body->vehicle->vehicle->getWheelInfo(m_index);
  // m_deltaRotation is the turn of the last update in radians: 0.2 in 0.02 s is 10 rad/s, about
  // 95.5 rpm.
  return info.m_deltaRotation / dt * 60.0f / (2 * kPi);
}

void WheelCollider::GetWorldPose(Vector3& position, Quaternion& rotation) const {
  // Without a vehicle the pose is the mount point with the entity's rotation, showing no
  // suspension travel, steering or spin.
  if (!m_body || !m_body->vehicle || !m_body->vehicle->vehicle) {
    position = transform()->TransformPoint(center);
    rotation = transform()->rotation();
    return;
  }
  const btTransform& t = m_body->vehicle->vehicle->getWheelInfo(m_index).m_worldTransform;
  position = ToSk(t.getOrigin());
  rotation = ToSk(t.getRotation()).normalized();
}

Rigidbody* WheelCollider::attachedRigidbody() const { return m_body ? m_body->rb : nullptr; }

}  // namespace sk
