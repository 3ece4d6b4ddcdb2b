// CharacterController: registration and Move — our own move-and-slide on Bullet's convex
// sweeps of an upright capsule.
//
// A move is three passes, each a sweep that stops skinWidth short of what it meets:
//   up    — by the upward part of the motion, plus stepOffset when the controller stood on
//           ground and moves sideways (so that low ledges are cleared),
//   side  — the horizontal part, sliding along what blocks it (up to four planes); a walkable
//           slope is slid along (climbed), anything else is treated as an upright wall,
//   down  — by the downward part plus whatever the up pass added for stepping.
// If the step lands on ground that is not walkable, the move is redone without the step.
// Rounded capsule bottoms make the edge of a ledge look like a slope; a short ray beside the
// contact tells a real slope (surface continues) from an edge (it falls away).
#include "platform/physics/CharacterController.h"

#include <algorithm>

#include "platform/engine/Runtime.h"
#include "platform/physics/PhysicsBackend.h"
#include "platform/physics/Rigidbody.h"

namespace sk {

SKIRMISH_REGISTER(CharacterController, Collider) {
  t.field("height", &CharacterController::height);
  t.field("radius", &CharacterController::radius);
  t.field("center", &CharacterController::center);
  t.field("slopeLimit", &CharacterController::slopeLimit);
  t.field("stepOffset", &CharacterController::stepOffset);
  t.field("skinWidth", &CharacterController::skinWidth);
  t.field("minMoveDistance", &CharacterController::minMoveDistance);
  t.field("detectCollisions", &CharacterController::detectCollisions);
}

Rigidbody* ControllerColliderHit::rigidbody() const { return collider ? collider->attachedRigidbody() : nullptr; }
Transform* ControllerColliderHit::transform() const {
  if (Rigidbody* rb = rigidbody()) return rb->transform();
  return collider ? collider->transform() : nullptr;
}
Entity* ControllerColliderHit::entity() const { return collider ? collider->entity() : nullptr; }

ColliderShape CharacterController::Shape() const {
  ColliderShape s;
  s.kind = ColliderShape::Kind::UprightCapsule;
  s.center = center;
  s.radius = radius;
  s.height = height;
  return s;
}

void CharacterController::Deactivated() {
  Collider::Deactivated();
  m_flags = CollisionFlags::None;
  m_velocity = Vector3();
  m_needsRecovery = true;
}

namespace {

// Surfaces with a normal this close to horizontal count as walls, not floor or ceiling.
constexpr float kSideNormalY = 0.05f;

// What the controller may collide with: non-triggers on a layer its layer collides with,
// outside its own hierarchy.
struct ControllerFilter {
  const PhysicsWorld::Impl& impl;
  const btCollisionObject* self;
  const Transform* selfTransform;
  int layer;

  bool Accepts(const btCollisionObject* o) const {
    if (o == self || (o->getUserIndex2() & kTriggerFlag)) return false;
    const Component* owner = nullptr;
    if (o->getUserIndex() == kColliderObject)
      owner = static_cast<const ColliderRecord*>(o->getUserPointer())->collider;
    else if (o->getUserIndex() == kBodyObject)
      owner = static_cast<const BodyRecord*>(o->getUserPointer())->rb;
    else
      return false;
    return impl.LayersCollide(layer, owner->entity()->layer()) && !IsDescendantOf(owner->transform(), selfTransform);
  }
  bool AcceptsChild(const ColliderRecord* r) const {
    return r && impl.LayersCollide(layer, r->collider->entity()->layer());
  }
};

struct SweepCallback : btCollisionWorld::ConvexResultCallback {
  const ControllerFilter& filter;
  btVector3 dir;
  const ColliderRecord* record = nullptr;
  btVector3 normal, point;

  SweepCallback(const ControllerFilter& f, const btVector3& d) : filter(f), dir(d) {}

  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return filter.Accepts(static_cast<const btCollisionObject*>(proxy->m_clientObject));
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
    const btVector3 n = normalInWorldSpace
                            ? r.m_hitNormalLocal
                            : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    // Surfaces we move along or away from do not block.
    if (n.dot(dir) > -1e-4f) return m_closestHitFraction;
    const int index = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
    const ColliderRecord* rec = filter.impl.RecordOf(r.m_hitCollisionObject, index);
    if (!rec || (r.m_hitCollisionObject->getUserIndex() == kBodyObject && !filter.AcceptsChild(rec)))
      return m_closestHitFraction;
    m_closestHitFraction = r.m_hitFraction;
    record = rec;
    normal = n.length2() > 0 ? n.normalized() : -dir;
    point = r.m_hitPointLocal;
    return r.m_hitFraction;
  }
};

struct ProbeRay : btCollisionWorld::RayResultCallback {
  const ControllerFilter& filter;
  btVector3 normal;
  explicit ProbeRay(const ControllerFilter& f) : filter(f) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return filter.Accepts(static_cast<const btCollisionObject*>(proxy->m_clientObject));
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    m_closestHitFraction = r.m_hitFraction;
    m_collisionObject = r.m_collisionObject;
    normal = normalInWorldSpace ? r.m_hitNormalLocal
                                : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    if (normal.length2() > 0) normal.normalize();
    return r.m_hitFraction;
  }
};

struct PushOut : btCollisionWorld::ContactResultCallback {
  const ControllerFilter& filter;
  btVector3 push{0, 0, 0};
  float deepest = 0;
  explicit PushOut(const ControllerFilter& f) : filter(f) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return filter.Accepts(static_cast<const btCollisionObject*>(proxy->m_clientObject));
  }
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                           const btCollisionObjectWrapper*, int, int) override {
    const float depth = -cp.getDistance();
    if (depth <= deepest) return 0;
    deepest = depth;
    // Bullet's normal points from the second object to the first.
    push = w0->getCollisionObject() == filter.self ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB;
    return 0;
  }
};

}  // namespace

// One Move's working state.
struct CharacterController::Probe {
  PhysicsWorld::Impl& impl;
  CharacterController& cc;
  ColliderRecord& rec;
  ControllerFilter filter;
  const btConvexShape* shape;
  float halfHeight;  // centre to the bottom of the capsule
  float skin, walkableY, tanSlope, edgeProbe, edgeLift;
  Vector3 moveDirection;
  float moved = 0;
  bool stuck = false;
  CollisionFlags flags = CollisionFlags::None;
  std::vector<ControllerColliderHit>& hits;

  struct Hit {
    bool hit = false;
    float distance = 0;
    btVector3 normal, point;
    const ColliderRecord* record = nullptr;
  };

  // Sweeps from `pos` by `delta` and moves `pos` as far as it may go.
  float MoveAlong(btVector3& pos, const btVector3& delta, Hit& hit) {
    hit = Hit();
    const float length = delta.length();
    if (length < 1e-7f) return 0;
    const btVector3 dir = delta / length;
    // Looking skinWidth further finds what the end of the move would come too close to.
    const float reach = length + skin;
    SweepCallback cb(filter, dir);
    const btTransform from(btQuaternion::getIdentity(), pos), to(btQuaternion::getIdentity(), pos + dir * reach);
    impl.world.convexSweepTest(shape, from, to, cb);
    float travel = length;
    if (cb.record) {
      hit.hit = true;
      hit.distance = cb.m_closestHitFraction * reach;
      hit.normal = cb.normal;
      hit.point = cb.point;
      hit.record = cb.record;
      const float facing = std::max(-dir.dot(cb.normal), 0.2f);
      travel = std::clamp(hit.distance - skin / facing, 0.0f, length);
      if (hit.distance < 1e-4f) stuck = true;
    }
    pos += dir * travel;
    moved += travel;
    return travel;
  }

  // A ray along -Y from `origin`, `length` long; the surface normal when it hits something.
  bool Ray(const btVector3& origin, float length, btVector3& normal) {
    ProbeRay cb(filter);
    impl.world.rayTest(origin, origin - btVector3(0, length, 0), cb);
    if (!cb.hasHit()) return false;
    normal = cb.normal;
    return true;
  }

  // Is the surface at this contact walkable ground? `beside` looks back towards the
  // controller: the surface must continue there (a slope, not a ledge's edge). Otherwise it
  // looks just past the contact, onto what the controller would stand on.
  bool Walkable(const Hit& h, bool beside) {
    btVector3 across(h.normal.x(), 0, h.normal.z());
    if (across.length2() < 1e-8f) return h.normal.y() >= walkableY;  // flat
    across.normalize();
    btVector3 n;
    if (beside) {
      if (h.normal.y() < walkableY) return false;
      const btVector3 origin = h.point + across * edgeProbe + btVector3(0, edgeLift, 0);
      return Ray(origin, edgeLift * 2 + edgeProbe * tanSlope, n) && n.y() >= walkableY;
    }
    if (h.normal.y() >= walkableY) return true;
    const float rise = edgeLift + edgeProbe * tanSlope;
    const btVector3 origin = h.point - across * edgeProbe + btVector3(0, rise, 0);
    return Ray(origin, rise * 2, n) && n.y() >= walkableY;
  }

  void Record(const Hit& h) {
    const float ny = h.normal.y();
    flags |= ny > kSideNormalY ? CollisionFlags::Below : ny < -kSideNormalY ? CollisionFlags::Above : CollisionFlags::Sides;
    Collider* c = h.record->collider;
    for (const auto& existing : hits)
      if (existing.collider == c) return;
    ControllerColliderHit hit;
    hit.controller = &cc;
    hit.collider = c;
    hit.point = ToSk(h.point);
    hit.normal = ToSk(h.normal);
    hit.moveDirection = moveDirection;
    hit.moveLength = moved;
    hits.push_back(hit);
  }

  void Slide(btVector3& pos, btVector3 delta) {
    btVector3 planes[4];
    int count = 0;
    for (int iteration = 0; iteration < 4 && delta.length2() > 1e-12f; ++iteration) {
      Hit h;
      const float length = delta.length();
      const btVector3 dir = delta / length;
      const float travel = MoveAlong(pos, delta, h);
      if (!h.hit) break;
      Record(h);
      btVector3 rest = dir * (length - travel);
      btVector3 n = h.normal;
      if (!Walkable(h, true)) {
        // Not ground we can walk up: block like an upright wall.
        const btVector3 flat(n.x(), 0, n.z());
        if (flat.length2() > 1e-8f) n = flat.normalized();
      }
      rest -= n * rest.dot(n);
      for (int k = 0; k < count; ++k) {
        if (rest.dot(planes[k]) >= -1e-6f) continue;
        // Into an earlier plane as well: only the crease between the two is left.
        btVector3 crease = planes[k].cross(n);
        if (crease.length2() < 1e-8f) {
          rest.setZero();
          break;
        }
        crease.normalize();
        rest = crease * rest.dot(crease);
      }
      planes[count++] = n;
      delta = rest;
    }
  }

  // Up, side, down; false when a step had to be taken back: it landed on ground that is not
  // walkable, or higher than `step` above the ground the move started from (the rounded
  // bottom resting on the rim of a higher ledge).
  bool Run(btVector3& pos, const Vector3& motion, float step) {
    const float up = std::max(motion.y, 0.0f), down = std::max(-motion.y, 0.0f);
    const float startGround = pos.y() - halfHeight - skin;
    Hit h;
    float raised = 0;
    if (up + step > 0) {
      const float travel = MoveAlong(pos, btVector3(0, up + step, 0), h);
      if (h.hit && travel < up) Record(h);  // only the real motion hits a ceiling
      raised = std::max(0.0f, travel - up);
    }
    Slide(pos, btVector3(motion.x, 0, motion.z));
    const float drop = raised + down;
    if (drop > 0) {
      MoveAlong(pos, btVector3(0, -drop, 0), h);
      if (h.hit) {
        if (step > 0 && (h.point.y() > startGround + step + 0.01f || !Walkable(h, false))) return false;
        Record(h);
      }
    }
    return true;
  }
};

CollisionFlags CharacterController::Move(const Vector3& motion) {
  if (!m_record || !m_world || !isActiveAndEnabled()) return CollisionFlags::None;
  if (!IsFinite(motion)) return m_flags = CollisionFlags::None;
  PhysicsWorld::Impl& impl = m_world->impl();
  ColliderRecord& rec = *m_record;
  const uint64_t stampBefore = rec.stamp;
  if (impl.SyncCollider(rec) || rec.stamp != stampBefore) m_needsRecovery = true;

  Transform* t = transform();
  const Vector3 startPosition = t->position();
  const float dt = runtime().deltaTime();
  if (motion.magnitude() < std::max(minMoveDistance, 0.0f)) {
    m_velocity = Vector3();
    return m_flags = CollisionFlags::None;
  }

  const auto* shape = static_cast<const btConvexShape*>(rec.shape.get());
  const btVector3 startCenter = rec.object->getWorldTransform().getOrigin();
  const float capsuleRadius = static_cast<const btCapsuleShape*>(shape)->getRadius();
  const float limit = std::clamp(std::isfinite(slopeLimit) ? slopeLimit : 45.0f, 0.0f, 89.0f);
  std::vector<ControllerColliderHit> hits;
  hits.swap(m_spareHits);
  hits.clear();
  Probe probe{impl,
              *this,
              rec,
              ControllerFilter{impl, rec.object.get(), t, entity()->layer()},
              shape,
              capsuleRadius + static_cast<const btCapsuleShape*>(shape)->getHalfHeight(),
              std::clamp(std::isfinite(skinWidth) ? skinWidth : 0.08f, 1e-4f, capsuleRadius),
              std::cos(limit * kDeg2Rad) - 1e-4f,
              std::tan(limit * kDeg2Rad),
              std::max(0.01f, capsuleRadius * 0.05f),
              0.02f,
              motion.normalized(),
              0,
              false,
              CollisionFlags::None,
              hits};

  btVector3 pos = startCenter;
  if (m_needsRecovery) {
    // Started inside something (spawned, teleported, resized): push out first.
    m_needsRecovery = false;
    for (int i = 0; i < 4; ++i) {
      PushOut push(probe.filter);
      rec.object->getWorldTransform().setOrigin(pos);
      impl.world.contactTest(rec.object.get(), push);
      if (push.deepest < 1e-4f) break;
      pos += push.push * (push.deepest + 0.01f);
    }
  }

  const float height = std::isfinite(stepOffset) ? std::max(stepOffset, 0.0f) : 0.0f;
  const bool sideways = motion.x * motion.x + motion.z * motion.z > 1e-12f;
  const float step = isGrounded() && sideways ? height : 0.0f;
  btVector3 end = pos;
  if (!probe.Run(end, motion, step)) {
    end = pos;
    hits.clear();
    probe.flags = CollisionFlags::None;
    probe.moved = 0;
    probe.Run(end, motion, 0);
  }
  m_needsRecovery = probe.stuck;

  const Vector3 newPosition = startPosition + ToSk(end - startCenter);
  // A controller that stays where it is (standing on the ground) touches nothing: its
  // transform, bounds and the pairs that Bullet already knows keep their state.
  if (!(end == startCenter)) t->SetPosition(newPosition);
  btTransform placed = rec.object->getWorldTransform();
  placed.setOrigin(end);
  if (placed == rec.object->getInterpolationWorldTransform()) {
    rec.object->getWorldTransform() = placed;  // only undoes the push-out probes
  } else {
    rec.object->setWorldTransform(placed);
    rec.object->setInterpolationWorldTransform(placed);
    if (rec.inWorld) impl.world.updateSingleAabb(rec.object.get());
  }
  rec.stamp = ChainStamp(t);

  m_flags = probe.flags;
  m_velocity = dt > 0 ? (newPosition - startPosition) / dt : Vector3();
  m_hits.swap(hits);
  m_spareHits.swap(hits);

  if (!m_hits.empty()) {
    // Hooks may move the controller again (or end it); they see this move's hits from a copy,
    // kept in a buffer of this thread's rather than of the controller.
    thread_local std::vector<ControllerColliderHit> spare;
    std::vector<ControllerColliderHit> delivered;
    delivered.swap(spare);
    delivered.assign(m_hits.begin(), m_hits.end());
    Runtime::Scope scope(runtime());
    const Ref<Entity> self(entity());
    for (const ControllerColliderHit& hit : delivered)
      for (std::size_t i = 0; self && i < self->components().size(); ++i)
        if (Component* c = self->components()[i].get(); c && c->isActiveAndEnabled()) c->ControllerHit(hit);
    delivered.clear();
    if (delivered.capacity() > spare.capacity()) spare.swap(delivered);
  }
  return m_flags;
}

}  // namespace sk
