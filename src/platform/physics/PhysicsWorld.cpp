// PhysicsWorld: the Bullet world of one Runtime — membership of colliders and bodies, their
// placement in Bullet, the per-step sync, the step itself and the write-back. Queries live in
// PhysicsQueries.cpp, contact events in PhysicsEvents.cpp, vehicles in WheelCollider.cpp and the
// character controller's sweeps in CharacterController.cpp.
#include "platform/physics/PhysicsWorld.h"

#include <algorithm>
#include <cstring>

#include "platform/engine/ContentLibrary.h"
#include "platform/physics/CharacterController.h"
#include "platform/physics/PhysicsBackend.h"
#include "platform/physics/Rigidbody.h"
#include "platform/physics/WheelCollider.h"

namespace sk {

namespace {

constexpr float kMinExtent = 1e-3f;

Vector3 Abs(const Vector3& v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }

bool IsFiniteTransform(const btTransform& t) {
  const btVector3& o = t.getOrigin();
  const btQuaternion q = t.getRotation();
  return std::isfinite(o.x()) && std::isfinite(o.y()) && std::isfinite(o.z()) && std::isfinite(q.x()) &&
         std::isfinite(q.y()) && std::isfinite(q.z()) && std::isfinite(q.w());
}

// Unity-style drag (v /= 1 + drag * dt each step) as Bullet's damping (v *= (1 - d)^dt).
float DampingFor(float drag, float dt) {
  if (!(drag > 0) || !(dt > 0)) return 0;
  const double keep = std::pow(1.0 / (1.0 + double(drag) * dt), 1.0 / dt);
  return static_cast<float>(std::clamp(1.0 - keep, 0.0, 1.0));
}

}  // namespace

uint64_t ChainStamp(const Transform* t, const Transform* stopAt) {
  uint64_t h = 1469598103934665603ull;
  for (; t && t != stopAt; t = t->parent()) {
    h ^= reinterpret_cast<uintptr_t>(t);
    h *= 1099511628211ull;
    h ^= t->version();
    h *= 1099511628211ull;
  }
  return h;
}

bool IsDescendantOf(const Transform* t, const Transform* ancestor) {
  for (; t; t = t->parent())
    if (t == ancestor) return true;
  return false;
}

namespace {

uint64_t CharacterOfObject(const btCollisionObject* o) {
  switch (o->getUserIndex()) {
    case kColliderObject:
      return static_cast<const ColliderRecord*>(o->getUserPointer())->character;
    case kBodyObject:
      return static_cast<const BodyRecord*>(o->getUserPointer())->character;
    default:
      return 0;
  }
}

}  // namespace

bool PairFilter::needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const {
  if (!(a->m_collisionFilterGroup & b->m_collisionFilterMask) || !(b->m_collisionFilterGroup & a->m_collisionFilterMask))
    return false;
  auto* oa = static_cast<const btCollisionObject*>(a->m_clientObject);
  auto* ob = static_cast<const btCollisionObject*>(b->m_clientObject);
  if (!oa || !ob) return true;
  const int fa = oa->getUserIndex2(), fb = ob->getUserIndex2();
  // Nothing to report between two static colliders, nor between non-triggers unless one moves
  // under the simulation.
  if ((fa & kPassiveFlag) && (fb & kPassiveFlag)) return false;
  if (!((fa | fb) & kTriggerFlag) && !((fa | fb) & kDynamicFlag)) return false;
  if (!((fa | fb) & kDynamicFlag)) {
    const uint64_t ca = CharacterOfObject(oa);
    if (ca != 0 && ca == CharacterOfObject(ob)) return false;
  }
  const int ka = oa->getUserIndex3();
  return ka == 0 || ka != ob->getUserIndex3();
}

// The narrowphase of a pair, skipped when it cannot have changed: neither side is a simulated
// body and neither has been placed or reshaped (Bullet's update revision) since the pair was
// last processed. Such pairs (triggers against controllers, kinematic bodies and other
// triggers) have no contact response, so their manifold from then is still the answer.
static void NearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info) {
  auto* o0 = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
  auto* o1 = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
  if ((o0->getUserIndex2() | o1->getUserIndex2()) & kDynamicFlag) {
    pair.m_internalInfo1 = nullptr;
    btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
    return;
  }
  const uintptr_t revisions = (uintptr_t(uint32_t(o0->getUpdateRevisionInternal())) << 32) |
                              uintptr_t(uint32_t(o1->getUpdateRevisionInternal()));
  void* const stamp = reinterpret_cast<void*>(revisions);  // null: not recorded
  if (pair.m_algorithm && stamp && pair.m_internalInfo1 == stamp) return;
  btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
  pair.m_internalInfo1 = pair.m_algorithm ? stamp : nullptr;
}

// ---- SimulationWorld ------------------------------------------------------------------

void SimulationWorld::updateAabbs() {
  if (getForceUpdateAllAabbs()) {
    btDiscreteDynamicsWorld::updateAabbs();
    return;
  }
  for (const auto& b : impl.bodies) {
    btRigidBody* body = b->body.get();
    if (b->inWorld && !body->isStaticOrKinematicObject() && body->isActive()) updateSingleAabb(body);
  }
}

void SimulationWorld::saveKinematicState(btScalar timeStep) {
  for (const auto& b : impl.bodies) {
    if (!b->kinematicMove) continue;
    btRigidBody* body = b->body.get();
    if (!b->inWorld || !body->isKinematicObject()) {
      b->kinematicMove = false;
      continue;
    }
    if (body->getActivationState() == ISLAND_SLEEPING) continue;
    body->saveKinematicState(timeStep);
    // The step after its last move it comes to rest: velocity zero, nothing left to derive.
    if (body->getLinearVelocity().isZero() && body->getAngularVelocity().isZero()) b->kinematicMove = false;
  }
}

// ---- Impl -----------------------------------------------------------------------------

PhysicsWorld::Impl::Impl(PhysicsWorld& o)
    : owner(o),
      runtime(o.runtime()),
      dispatcher(&config),
      world(*this, &dispatcher, &broadphase, &solver, &config) {
  world.setGravity(btVector3(0, -9.81f, 0));
  // Only what moved gets its bounds refreshed; static colliders are refreshed when they move.
  world.setForceUpdateAllAabbs(false);
  // New pairs are looked for once a step, moving tree against itself and against the static
  // tree, instead of one tree query per object each time it leaves its margin: a room of
  // soldiers moves some hundred hit zones a step, each query mostly finding the same soldier's
  // other parts (measured 12-14 % of a 12-soldier peer frame). Pairs still exist before the
  // step's narrowphase; queries read the trees' bounds, which stay up to date either way.
  broadphase.m_deferedcollide = true;
  // No velocity prediction (bounds reaching ahead of a moving object): in a room of soldiers it
  // saved tree updates but cost more in pair finding and ray tests than it saved.
  world.getPairCache()->setOverlapFilterCallback(&pairFilter);
  dispatcher.setNearCallback(&NearCallback);
  for (auto& row : layerCollides) row = 0xffffffffu;
  queryObject.setCollisionShape(&querySphere);
}

PhysicsWorld::Impl::~Impl() {
  for (auto& b : bodies) {
    if (b->inWorld) world.removeRigidBody(b->body.get());
    if (b->rb) b->rb->m_record = nullptr, b->rb->m_world = nullptr;
    if (b->vehicle)
      for (WheelCollider* w : b->vehicle->wheels) w->m_body = nullptr, w->m_world = nullptr;
  }
  for (auto& r : colliders) {
    if (r->inWorld) world.removeCollisionObject(r->object.get());
    if (r->collider) r->collider->m_record = nullptr, r->collider->m_world = nullptr;
  }
  for (WheelCollider* w : waitingWheels) w->m_world = nullptr;
  bodies.clear();
  colliders.clear();
}

ColliderRecord* PhysicsWorld::Impl::RecordOf(const btCollisionObject* o, int childIndex) const {
  switch (o->getUserIndex()) {
    case kColliderObject:
      return static_cast<ColliderRecord*>(o->getUserPointer());
    case kBodyObject: {
      auto* b = static_cast<BodyRecord*>(o->getUserPointer());
      const auto n = b->children.size();
      if (n == 0) return nullptr;
      // A triangle mesh inside a compound reports triangle indices, not child indices; with
      // one child there is nothing to tell apart.
      if (n == 1 || childIndex < 0 || static_cast<std::size_t>(childIndex) >= n) return b->children[0];
      return b->children[childIndex];
    }
    default:
      return nullptr;
  }
}

// ---- Frames ---------------------------------------------------------------------------

btTransform PhysicsWorld::Impl::ColliderFrame(const ColliderRecord& r) const {
  const Transform* t = r.transform;
  const Vector3 pos = t->TransformPoint(r.desc.center);
  const Quaternion rot = r.desc.kind == ColliderShape::Kind::UprightCapsule ? Quaternion::identity()
                                                                           : t->rotation().normalized();
  return btTransform(ToBt(rot), ToBt(pos));
}

btTransform PhysicsWorld::Impl::BodyFrame(const BodyRecord& b) const {
  // Transform::rotation() and TransformPoint() in one walk up the parents (every body, every
  // step), with the same operations in the same order.
  const Transform* t = b.transform;
  Quaternion q = t->localRotation();
  Vector3 p = q * Vector3::Scale(t->localScale(), b.rb->centerOfMass) + t->localPosition();
  for (const Transform* up = t->parent(); up; up = up->parent()) {
    const Quaternion r = up->localRotation();
    q = r * q;
    p = r * Vector3::Scale(up->localScale(), p) + up->localPosition();
  }
  return btTransform(ToBt(q.normalized()), ToBt(p));
}

// ---- Shapes ---------------------------------------------------------------------------

bool PhysicsWorld::Impl::BuildShape(ColliderRecord& r) {
  const ColliderShape& d = r.desc;
  const Vector3 s = Abs(r.transform->lossyScale());
  r.scale = s;
  r.mesh.reset();
  std::unique_ptr<btCollisionShape> shape;
  auto positive = [](float v) { return std::isfinite(v) && v > kMinExtent ? v : kMinExtent; };
  switch (d.kind) {
    case ColliderShape::Kind::Box: {
      const btVector3 half(positive(std::fabs(d.size.x) * s.x * 0.5f), positive(std::fabs(d.size.y) * s.y * 0.5f),
                           positive(std::fabs(d.size.z) * s.z * 0.5f));
      auto box = std::make_unique<btBoxShape>(half);
      // Bullet keeps the margin inside the box; thin boxes need a thinner one.
      const float margin = 0.2f * std::min({half.x(), half.y(), half.z()});
      if (margin < box->getMargin()) box->setMargin(margin);
      shape = std::move(box);
      break;
    }
    case ColliderShape::Kind::Sphere:
      shape = std::make_unique<btSphereShape>(positive(d.radius * std::max({s.x, s.y, s.z})));
      break;
    case ColliderShape::Kind::Capsule:
    case ColliderShape::Kind::UprightCapsule: {
      const int axis = d.kind == ColliderShape::Kind::UprightCapsule ? 1 : std::clamp(d.direction, 0, 2);
      const float along = s[axis];
      const float across = d.kind == ColliderShape::Kind::UprightCapsule ? std::max(s.x, s.z)
                           : axis == 0                                 ? std::max(s.y, s.z)
                           : axis == 1                                 ? std::max(s.x, s.z)
                                                                       : std::max(s.x, s.y);
      const float radius = positive(d.radius * across);
      const float cylinder = std::max(0.0f, positive(d.height * along) - 2 * radius);
      if (axis == 0)
        shape = std::make_unique<btCapsuleShapeX>(radius, cylinder);
      else if (axis == 1)
        shape = std::make_unique<btCapsuleShape>(radius, cylinder);
      else
        shape = std::make_unique<btCapsuleShapeZ>(radius, cylinder);
      break;
    }
    case ColliderShape::Kind::Mesh: {
      const auto& verts = d.vertices ? *d.vertices : std::vector<Vector3>{};
      const auto& tris = d.triangles ? *d.triangles : std::vector<int>{};
      const bool onMovingBody = r.body && r.child >= 0 && !r.body->kinematic;
      std::size_t badTriangles = 0;
      if (d.convex || onMovingBody) {
        auto hull = std::make_unique<btConvexHullShape>();
        for (const Vector3& v : verts)
          if (IsFinite(v)) hull->addPoint(ToBt(Vector3::Scale(v, s)), false);
        if (hull->getNumPoints() > 0) {
          hull->recalcLocalAabb();
          shape = std::move(hull);
        }
      } else {
        auto mesh = std::make_unique<btTriangleMesh>();
        const int n = static_cast<int>(verts.size());
        for (std::size_t i = 0; i + 2 < tris.size(); i += 3) {
          const int a = tris[i], b = tris[i + 1], c = tris[i + 2];
          if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n || !IsFinite(verts[a]) || !IsFinite(verts[b]) ||
              !IsFinite(verts[c])) {
            ++badTriangles;
            continue;
          }
          mesh->addTriangle(ToBt(Vector3::Scale(verts[a], s)), ToBt(Vector3::Scale(verts[b], s)),
                            ToBt(Vector3::Scale(verts[c], s)), true);
        }
        if (tris.size() % 3) ++badTriangles;
        if (mesh->getNumTriangles() > 0) {
          shape = std::make_unique<btBvhTriangleMeshShape>(mesh.get(), true);
          r.mesh = std::move(mesh);
        }
      }
      if (badTriangles)
        runtime.log().Error("MeshCollider on \"" + r.collider->entity()->Path() + "\": " +
                            std::to_string(badTriangles) + " triangle(s) with indices outside the vertex list skipped");
      break;
    }
    case ColliderShape::Kind::None:
      break;
  }
  if (!shape) shape = std::make_unique<btEmptyShape>();
  r.shape = std::move(shape);
  return true;
}

// ---- Standalone objects ---------------------------------------------------------------

void PhysicsWorld::Impl::MakeObject(ColliderRecord& r) {
  r.object = std::make_unique<btCollisionObject>();
  btCollisionObject* o = r.object.get();
  o->setCollisionShape(r.shape.get());
  o->setUserPointer(&r);
  o->setUserIndex(kColliderObject);
  r.trigger = r.desc.isTrigger && !r.isController;
  int flags = 0, bulletFlags = 0;
  if (r.trigger) {
    flags |= kTriggerFlag;
    bulletFlags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  }
  if (r.isController || r.body) {
    bulletFlags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    o->setActivationState(DISABLE_DEACTIVATION);
  } else {
    // Static colliders never wake up: only something that moves makes them take part.
    bulletFlags |= btCollisionObject::CF_STATIC_OBJECT;
    flags |= kPassiveFlag;
    o->setActivationState(ISLAND_SLEEPING);
  }
  o->setCollisionFlags(bulletFlags);
  o->setUserIndex2(flags);
  o->setUserIndex3(r.body ? r.body->key : r.key);
  PlaceObject(r);
}

void PhysicsWorld::Impl::PlaceObject(ColliderRecord& r) {
  if (!r.object) return;
  const btTransform frame = ColliderFrame(r);
  if (!IsFiniteTransform(frame)) return;  // a broken transform keeps the last good pose
  // Set again where it already is (its transform was touched, not moved): nothing to update.
  if (frame == r.object->getWorldTransform() && frame == r.object->getInterpolationWorldTransform()) return;
  r.object->setWorldTransform(frame);
  r.object->setInterpolationWorldTransform(frame);
  if (r.inWorld) world.updateSingleAabb(r.object.get());
}

void PhysicsWorld::Impl::AddObject(ColliderRecord& r) {
  if (!r.object || r.inWorld) return;
  if (r.isController && !static_cast<CharacterController*>(r.collider)->detectCollisions) return;
  r.layer = r.collider->entity()->layer() & 31;
  r.character = CharacterOf(r.collider->entity());
  world.addCollisionObject(r.object.get(), FilterGroup(r.layer), FilterMask(r.layer));
  r.inWorld = true;
}

void PhysicsWorld::Impl::RemoveObject(ColliderRecord& r) {
  if (!r.inWorld) return;
  world.removeCollisionObject(r.object.get());
  r.inWorld = false;
}

uint64_t PhysicsWorld::Impl::CharacterOf(const Entity* e) {
  for (; e; e = e->Parent())
    if (auto* cc = e->GetComponent<CharacterController>()) return cc->creationOrder();
  return 0;
}

// ---- Attachment to bodies -------------------------------------------------------------

BodyRecord* PhysicsWorld::Impl::FindBodyFor(const Collider* c) const {
  if (dynamic_cast<const CharacterController*>(c)) return nullptr;
  for (const Entity* e = c->entity(); e; e = e->Parent())
    if (auto* rb = e->GetComponent<Rigidbody>(); rb && rb->m_record) return rb->m_record;
  return nullptr;
}

void PhysicsWorld::Impl::Attach(ColliderRecord& r, BodyRecord* body) {
  r.body = body;
  r.child = -1;
  if (body && !r.desc.isTrigger) {
    r.child = static_cast<int>(body->children.size());
    body->children.push_back(&r);
    r.stamp = ChainStamp(r.transform, body->transform);
    BuildShape(r);
    RebuildCompound(*body);
    return;
  }
  if (body) body->followers.push_back(&r);
  BuildShape(r);
  MakeObject(r);
  AddObject(r);
  r.stamp = ChainStamp(r.transform);
}

void PhysicsWorld::Impl::Detach(ColliderRecord& r) {
  RemoveObject(r);
  r.object.reset();
  if (BodyRecord* b = r.body) {
    if (r.child >= 0) {
      b->children.erase(std::remove(b->children.begin(), b->children.end(), &r), b->children.end());
      RebuildCompound(*b);
    } else {
      b->followers.erase(std::remove(b->followers.begin(), b->followers.end(), &r), b->followers.end());
    }
  }
  r.body = nullptr;
  r.child = -1;
}

// ---- Bodies ---------------------------------------------------------------------------

bool PhysicsWorld::Impl::Parkable(const BodyRecord& b) { return b.kinematic && b.children.empty() && !b.vehicle; }

void PhysicsWorld::Impl::AddBodyToWorld(BodyRecord& b) {
  if (b.inWorld) return;
  b.parked = Parkable(b);
  if (!b.parked) {
    b.layer = b.rb->entity()->layer() & 31;
    b.character = CharacterOf(b.rb->entity());
    world.addRigidBody(b.body.get(), FilterGroup(b.layer), FilterMask(b.layer));
    b.inWorld = true;
  }
  if (b.kinematic)
    b.body->forceActivationState(DISABLE_DEACTIVATION);
  else if (b.vehicle && b.vehicle->vehicle)
    b.body->forceActivationState(DISABLE_DEACTIVATION);  // a parked car still answers its wheels
  else
    b.body->activate(true);
}

void PhysicsWorld::Impl::RemoveBodyFromWorld(BodyRecord& b) {
  b.parked = false;
  if (!b.inWorld) return;
  world.removeRigidBody(b.body.get());
  b.inWorld = false;
}

void PhysicsWorld::Impl::RebuildCompound(BodyRecord& b) {
  b.compoundDirty = false;
  const bool wasIn = b.inWorld || b.parked;
  RemoveBodyFromWorld(b);
  auto compound = std::make_unique<btCompoundShape>(b.children.size() > 8);
  const btTransform frame = BodyFrame(b);
  const btTransform toBody = frame.inverse();
  const Transform* bodyTransform = b.transform;
  for (std::size_t i = 0; i < b.children.size(); ++i) {
    ColliderRecord& r = *b.children[i];
    r.child = static_cast<int>(i);
    const bool hullNow = r.desc.kind == ColliderShape::Kind::Mesh && !r.desc.convex;
    if (!r.shape || Abs(r.transform->lossyScale()) != r.scale || hullNow) BuildShape(r);
    btTransform local = toBody * ColliderFrame(r);
    if (!IsFiniteTransform(local)) local.setIdentity();
    compound->addChildShape(local, r.shape.get());
    r.stamp = ChainStamp(r.transform, bodyTransform);
  }
  if (IsFiniteTransform(frame)) {
    b.body->setWorldTransform(frame);
    b.body->setInterpolationWorldTransform(frame);
  }
  b.body->setCollisionShape(compound.get());
  b.compound = std::move(compound);
  ApplyBodySettings(b);
  if (wasIn) AddBodyToWorld(b);
}

void PhysicsWorld::Impl::ApplyBodySettings(BodyRecord& b) {
  const Rigidbody& rb = *b.rb;
  const float dt = runtime.fixedDeltaTime();
  b.mass = rb.mass;
  b.drag = rb.drag;
  b.angularDrag = rb.angularDrag;
  b.gravity = rb.useGravity;
  b.constraints = rb.constraints;
  b.centerOfMass = rb.centerOfMass;
  btRigidBody* body = b.body.get();
  int flags = body->getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT;
  if (b.kinematic) {
    body->setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
    body->setMassProps(0, btVector3(0, 0, 0));
    body->setUserIndex2(0);
  } else {
    body->setCollisionFlags(flags);
    const float mass = std::isfinite(rb.mass) && rb.mass > 1e-4f ? rb.mass : 1e-4f;
    btVector3 inertia(0, 0, 0);
    if (!b.children.empty()) b.compound->calculateLocalInertia(mass, inertia);
    if (!(inertia.x() > 0 && inertia.y() > 0 && inertia.z() > 0)) inertia.setValue(mass * 0.1f, mass * 0.1f, mass * 0.1f);
    body->setMassProps(mass, inertia);
    body->setUserIndex2(kDynamicFlag);
  }
  body->updateInertiaTensor();
  body->setDamping(DampingFor(rb.drag, dt), DampingFor(rb.angularDrag, dt));
  const int c = rb.constraints;
  body->setLinearFactor(btVector3(c & RigidbodyConstraints::FreezePositionX ? 0 : 1,
                                  c & RigidbodyConstraints::FreezePositionY ? 0 : 1,
                                  c & RigidbodyConstraints::FreezePositionZ ? 0 : 1));
  body->setAngularFactor(btVector3(c & RigidbodyConstraints::FreezeRotationX ? 0 : 1,
                                   c & RigidbodyConstraints::FreezeRotationY ? 0 : 1,
                                   c & RigidbodyConstraints::FreezeRotationZ ? 0 : 1));
  if (b.gravity && !b.kinematic) {
    body->setFlags(body->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
    body->setGravity(world.getGravity());
  } else {
    body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    body->setGravity(btVector3(0, 0, 0));
  }
  // Fast small bodies (projectiles) would pass through walls in one step.
  if (!b.kinematic && !b.children.empty()) {
    btVector3 lo, hi;
    b.compound->getAabb(btTransform::getIdentity(), lo, hi);
    const btVector3 ext = (hi - lo) * 0.5f;
    const float minHalf = std::max(kMinExtent, std::min({ext.x(), ext.y(), ext.z()}));
    body->setCcdMotionThreshold(minHalf);
    body->setCcdSweptSphereRadius(minHalf * 0.8f);
  }
}

// ---- Membership -----------------------------------------------------------------------

void PhysicsWorld::Impl::AddCollider(Collider* c) {
  if (c->m_record) return;
  auto owned = std::make_unique<ColliderRecord>();
  ColliderRecord& r = *owned;
  r.collider = c;
  r.transform = c->transform();
  r.desc = c->Shape();
  r.isController = dynamic_cast<CharacterController*>(c) != nullptr;
  if (r.isController) {
    r.key = nextKey++;
  } else if (const Entity* e = c->entity(); e) {
    // A collider inside a controller's hierarchy does not trigger against that controller.
    for (const Entity* p = e; p; p = p->Parent())
      if (auto* cc = p->GetComponent<CharacterController>(); cc && cc->m_record) {
        r.key = cc->m_record->key;
        break;
      }
  }
  r.slot = colliders.size();
  colliders.push_back(std::move(owned));
  c->m_record = &r;
  c->m_world = &owner;
  if (r.isController) {
    // Colliders already below it (added while it was disabled, or before a respawn re-enabled
    // it) take its key too, before its object meets them in the broadphase.
    for (auto& qp : colliders) {
      ColliderRecord& q = *qp;
      if (q.isController || q.key == r.key || !q.collider->entity()) continue;
      const CharacterController* nearest = nullptr;
      for (const Entity* p = q.collider->entity(); p && !nearest; p = p->Parent())
        if (auto* cc = p->GetComponent<CharacterController>(); cc && cc->m_record) nearest = cc;
      if (nearest != c) continue;
      q.key = r.key;
      if (q.object && !q.body) q.object->setUserIndex3(r.key);
    }
  }
  Attach(r, FindBodyFor(c));
}

void PhysicsWorld::Impl::RemoveCollider(Collider* c) {
  ColliderRecord* r = c->m_record;
  if (!r) return;
  const uint64_t order = c->creationOrder();

  // Pairs with this collider end now; triggers hear of it at once (or later in this dispatch).
  std::vector<PhysicsEvent> exits;
  auto involves = [&](const ColliderPair& p) { return p.lo == order || p.hi == order; };
  for (const ColliderPair& p : triggerPairs) {
    if (!involves(p)) continue;
    bool enterPending = false;
    if (dispatching)
      for (std::size_t i = dispatchIndex + 1; i < events.size(); ++i) {
        PhysicsEvent& e = events[i];
        if (!e.cancelled && e.type == PhysicsEvent::Type::TriggerEnter && e.lo == p.lo && e.hi == p.hi) {
          e.cancelled = true;
          enterPending = true;
        }
      }
    if (enterPending) continue;
    PhysicsEvent e;
    e.type = PhysicsEvent::Type::TriggerExit;
    e.a = p.a;
    e.b = p.b;
    e.lo = p.lo;
    e.hi = p.hi;
    exits.push_back(std::move(e));
  }
  std::erase_if(triggerPairs, involves);
  std::erase_if(collisionPairs, involves);
  if (dispatching)
    for (std::size_t i = dispatchIndex + 1; i < events.size(); ++i)
      if (events[i].type == PhysicsEvent::Type::CollisionEnter && (events[i].lo == order || events[i].hi == order))
        events[i].cancelled = true;

  Detach(*r);
  // Swap-remove the record.
  const std::size_t slot = r->slot;
  if (slot + 1 != colliders.size()) {
    std::swap(colliders[slot], colliders.back());
    colliders[slot]->slot = slot;
  }
  colliders.pop_back();
  c->m_record = nullptr;

  if (dispatching) {
    for (auto& e : exits) events.push_back(std::move(e));
  } else {
    for (auto& e : exits) Deliver(e);
  }
}

void PhysicsWorld::Impl::AddBody(Rigidbody* rb) {
  if (rb->m_record) return;
  auto owned = std::make_unique<BodyRecord>();
  BodyRecord& b = *owned;
  b.rb = rb;
  b.transform = rb->transform();
  b.key = nextKey++;
  b.kinematic = rb->isKinematic;
  b.compound = std::make_unique<btCompoundShape>(false);
  btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, b.compound.get());
  b.body = std::make_unique<btRigidBody>(info);
  b.body->setUserPointer(&b);
  b.body->setUserIndex(kBodyObject);
  b.body->setUserIndex3(b.key);
  b.body->setSleepingThresholds(0.2f, 0.2f);
  b.slot = bodies.size();
  bodies.push_back(std::move(owned));
  rb->m_record = &b;
  rb->m_world = &owner;

  // Colliders below this body whose nearest body is now this one move into it.
  const Transform* t = rb->transform();
  for (auto& rp : colliders) {
    ColliderRecord& r = *rp;
    if (r.isController || !IsDescendantOf(r.transform, t)) continue;
    if (FindBodyFor(r.collider) != &b) continue;
    Detach(r);
    r.body = &b;
    if (!r.desc.isTrigger) {
      r.child = static_cast<int>(b.children.size());
      b.children.push_back(&r);
    } else {
      b.followers.push_back(&r);
      BuildShape(r);
      MakeObject(r);
      AddObject(r);
      r.stamp = ChainStamp(r.transform);
    }
  }
  b.scale = Abs(t->lossyScale());
  RebuildCompound(b);  // also applies the settings
  AddBodyToWorld(b);
  b.stamp = ChainStamp(t);

  // Wheels that were waiting for a body.
  std::vector<WheelCollider*> waiting;
  waiting.swap(waitingWheels);
  for (WheelCollider* w : waiting) AddWheel(w);
}

void PhysicsWorld::Impl::RemoveBody(Rigidbody* rb) {
  BodyRecord* bp = rb->m_record;
  if (!bp) return;
  BodyRecord& b = *bp;
  std::vector<WheelCollider*> wheels;
  if (b.vehicle) wheels = b.vehicle->wheels;
  for (WheelCollider* w : wheels) RemoveWheel(w);
  RemoveBodyFromWorld(b);
  rb->m_record = nullptr;
  // Its colliders become static, or join a body further up.
  std::vector<ColliderRecord*> attached = b.children;
  attached.insert(attached.end(), b.followers.begin(), b.followers.end());
  b.children.clear();
  b.followers.clear();
  for (ColliderRecord* r : attached) {
    RemoveObject(*r);
    r->object.reset();
    r->body = nullptr;
    r->child = -1;
  }
  for (ColliderRecord* r : attached) Attach(*r, FindBodyFor(r->collider));
  const std::size_t slot = b.slot;
  if (slot + 1 != bodies.size()) {
    std::swap(bodies[slot], bodies.back());
    bodies[slot]->slot = slot;
  }
  bodies.pop_back();
  // The wheels wait for another body (or this one to come back).
  for (WheelCollider* w : wheels) AddWheel(w);
}

void PhysicsWorld::Impl::ForgetCollider(Collider* c) {
  ColliderRecord* r = c->m_record;
  if (!r) return;
  const uint64_t order = c->creationOrder();
  auto involves = [&](const ColliderPair& p) { return p.lo == order || p.hi == order; };
  std::erase_if(triggerPairs, involves);
  std::erase_if(collisionPairs, involves);
  for (PhysicsEvent& e : events)
    if (e.lo == order || e.hi == order) e.cancelled = true;
  RemoveObject(*r);
  r->object.reset();
  if (BodyRecord* b = r->body) {
    if (r->child >= 0) {
      b->children.erase(std::remove(b->children.begin(), b->children.end(), r), b->children.end());
      if (r->shape) b->compound->removeChildShape(r->shape.get());
      b->compoundDirty = true;
    } else {
      b->followers.erase(std::remove(b->followers.begin(), b->followers.end(), r), b->followers.end());
    }
  }
  const std::size_t slot = r->slot;
  if (slot + 1 != colliders.size()) {
    std::swap(colliders[slot], colliders.back());
    colliders[slot]->slot = slot;
  }
  colliders.pop_back();
  c->m_record = nullptr;
}

void PhysicsWorld::Impl::ForgetBody(Rigidbody* rb) {
  BodyRecord* bp = rb->m_record;
  if (!bp) return;
  RemoveBodyFromWorld(*bp);
  if (bp->vehicle)
    for (WheelCollider* w : bp->vehicle->wheels) {
      w->m_body = nullptr;
      w->m_index = -1;
      waitingWheels.push_back(w);
    }
  for (ColliderRecord* r : bp->children) r->body = nullptr, r->child = -1, r->needsAttach = true;
  for (ColliderRecord* r : bp->followers) {
    RemoveObject(*r);
    r->object.reset();
    r->body = nullptr;
    r->needsAttach = true;
  }
  const std::size_t slot = bp->slot;
  if (slot + 1 != bodies.size()) {
    std::swap(bodies[slot], bodies.back());
    bodies[slot]->slot = slot;
  }
  bodies.pop_back();
  rb->m_record = nullptr;
}

// ---- Sync -----------------------------------------------------------------------------

bool PhysicsWorld::Impl::SyncCollider(ColliderRecord& r) {
  if (r.child >= 0) return false;  // compound children follow their body
  if (r.needsAttach) {
    r.needsAttach = false;
    Attach(r, FindBodyFor(r.collider));
    return true;
  }
  Collider& c = *r.collider;
  const ColliderShape desc = c.Shape();
  const uint64_t stamp = ChainStamp(r.transform);
  const bool rebuild = !(desc == r.desc) || (stamp != r.stamp && Abs(r.transform->lossyScale()) != r.scale);
  if (rebuild) {
    if (desc.isTrigger != r.desc.isTrigger && r.body && !r.isController) {
      // Trigger-ness decides whether it is a compound child or a follower.
      BodyRecord* body = r.body;
      Detach(r);
      r.desc = desc;
      Attach(r, body);
      return true;
    }
    r.desc = desc;
    RemoveObject(r);
    BuildShape(r);
    MakeObject(r);
    AddObject(r);
    r.stamp = stamp;
    return true;
  }
  bool changed = false;
  if (r.isController) {
    const bool wanted = static_cast<CharacterController&>(c).detectCollisions;
    if (wanted && !r.inWorld) AddObject(r);
    if (!wanted && r.inWorld) RemoveObject(r);
  }
  if (r.inWorld && (c.entity()->layer() & 31) != r.layer) {
    RemoveObject(r);
    AddObject(r);
  }
  if (stamp != r.stamp) {
    r.stamp = stamp;
    PlaceObject(r);
    changed = true;
  }
  return changed;
}

void PhysicsWorld::Impl::RefreshBodySettings(BodyRecord& b) {
  const Rigidbody& rb = *b.rb;
  if (rb.isKinematic != b.kinematic) {
    b.kinematic = rb.isKinematic;
    // A kinematic body's velocity only tells how it was moved; it is no push for the switch.
    b.body->setLinearVelocity(btVector3(0, 0, 0));
    b.body->setAngularVelocity(btVector3(0, 0, 0));
    const bool wasIn = b.inWorld || b.parked;
    RemoveBodyFromWorld(b);
    RebuildCompound(b);  // also the settings; a mesh changes between hull and triangles
    if (wasIn) AddBodyToWorld(b);
  } else if (rb.mass != b.mass || rb.drag != b.drag || rb.angularDrag != b.angularDrag ||
             rb.useGravity != b.gravity || rb.constraints != b.constraints) {
    ApplyBodySettings(b);
  }
}

void PhysicsWorld::Impl::SyncBody(BodyRecord& b) {
  Rigidbody& rb = *b.rb;
  Transform* t = b.transform;
  RefreshBodySettings(b);
  if (rb.centerOfMass != b.centerOfMass) b.compoundDirty = true;
  if (b.inWorld && (rb.entity()->layer() & 31) != b.layer) {
    RemoveBodyFromWorld(b);
    AddBodyToWorld(b);
  }

  uint64_t stamp = ChainStamp(t);
  if (b.hasTarget) {
    b.hasTarget = false;
    t->SetPositionAndRotation(b.targetPosition, b.targetRotation.normalized());
    stamp = ChainStamp(t);
    const btTransform frame = BodyFrame(b);
    if (IsFiniteTransform(frame)) {
      b.body->setWorldTransform(frame);
      // A kinematic body travels there (Bullet derives its velocity); a dynamic one is placed.
      if (!b.kinematic) b.body->setInterpolationWorldTransform(frame);
      b.kinematicMove = b.kinematic;
      b.body->activate(true);
      if (b.inWorld) world.updateSingleAabb(b.body.get());
    }
    b.stamp = stamp;
  } else if (stamp != b.stamp) {
    b.stamp = stamp;
    if (Abs(t->lossyScale()) != b.scale) {
      b.scale = Abs(t->lossyScale());
      b.compoundDirty = true;
    }
    const btTransform frame = BodyFrame(b);
    // A kinematic body whose transform was set where it already is (a hit zone of a soldier
    // standing still) keeps its pose and bounds; a dynamic one is still woken.
    const bool unmoved = b.kinematic && frame == b.body->getWorldTransform() &&
                         frame == b.body->getInterpolationWorldTransform();
    if (IsFiniteTransform(frame) && !unmoved) {
      b.body->setWorldTransform(frame);
      b.body->setInterpolationWorldTransform(frame);
      if (!b.kinematic) b.body->activate(true);
      if (b.inWorld) {
        if (b.kinematic) UpdateKinematicBounds(*b.body);
        else world.updateSingleAabb(b.body.get());
      }
    }
  }
  for (ColliderRecord* r : b.children) {
    const ColliderShape desc = r->collider->Shape();
    if (desc.isTrigger) {
      // Became a trigger: it leaves the compound for a follower object (done after the loop).
      b.compoundDirty = true;
      continue;
    }
    if (!(desc == r->desc)) {
      r->desc = desc;
      r->shape.reset();
      b.compoundDirty = true;
    } else if (ChainStamp(r->transform, t) != r->stamp) {
      b.compoundDirty = true;
    }
  }
  if (b.compoundDirty) {
    std::vector<ColliderRecord*> becameTriggers;
    for (ColliderRecord* r : b.children)
      if (r->collider->Shape().isTrigger) becameTriggers.push_back(r);
    for (ColliderRecord* r : becameTriggers) {
      Detach(*r);
      r->desc = r->collider->Shape();
      Attach(*r, &b);
    }
    RebuildCompound(b);
  }
  if (!b.inWorld && (!b.parked || !Parkable(b))) AddBodyToWorld(b);
}

void PhysicsWorld::Impl::UpdateKinematicBounds(btRigidBody& body) {
  btBroadphaseProxy* proxy = body.getBroadphaseHandle();
  btVector3 lo, hi;
  body.getCollisionShape()->getAabb(body.getWorldTransform(), lo, hi);
  // The bounds Bullet's own update gives it (Bullet keeps contacts up to this distance).
  const btVector3 threshold(gContactBreakingThreshold, gContactBreakingThreshold, gContactBreakingThreshold);
  lo -= threshold;
  hi += threshold;
  const btVector3 size = hi - lo;
  if (!proxy || !(size.length2() < 1e12f)) {
    world.updateSingleAabb(&body);  // Bullet reports and switches off what it cannot bound
    return;
  }
  const btVector3& had0 = proxy->m_aabbMin;
  const btVector3& had1 = proxy->m_aabbMax;
  if (lo.x() >= had0.x() && lo.y() >= had0.y() && lo.z() >= had0.z() && hi.x() <= had1.x() && hi.y() <= had1.y() &&
      hi.z() <= had1.z())
    return;
  // Queries and pair finding only pick candidates by these bounds; every answer still comes
  // from the body's own shape where it is now. Hit zones move with their soldier, a few
  // centimetres a step: a slack of 30 cm saves most tree updates and adds few candidates.
  constexpr btScalar kSlack = 0.3f;
  const btVector3 slack(kSlack, kSlack, kSlack);
  broadphase.setAabb(proxy, lo - slack, hi + slack, &dispatcher);
}

void PhysicsWorld::Impl::Sync() {
  if (filtersDirty) {
    filtersDirty = false;
    for (auto& b : bodies)
      if (b->inWorld) {
        RemoveBodyFromWorld(*b);
        AddBodyToWorld(*b);
      }
    for (auto& r : colliders)
      if (r->inWorld) {
        RemoveObject(*r);
        AddObject(*r);
      }
  }
  // Most bodies and colliders have not changed, and finding that out is a walk over records,
  // components and transforms spread over the heap: the next ones are fetched while the
  // current one is checked. (Sync may add or remove records; sizes are re-read each time.)
  constexpr std::size_t kAhead = 3;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    if (i + 2 * kAhead < bodies.size()) __builtin_prefetch(bodies[i + 2 * kAhead].get());
    if (i + kAhead < bodies.size()) {
      const BodyRecord& next = *bodies[i + kAhead];
      __builtin_prefetch(next.rb);
      __builtin_prefetch(next.transform);
      // Its Bullet pose, compared with (and mostly overwritten by) the transform's.
      __builtin_prefetch(&next.body->getWorldTransform());
      __builtin_prefetch(&next.body->getInterpolationWorldTransform());
      if (!next.children.empty()) __builtin_prefetch(next.children.front()->collider);
    }
    SyncBody(*bodies[i]);
  }
  for (std::size_t i = 0; i < colliders.size(); ++i) {
    if (i + 2 * kAhead < colliders.size()) __builtin_prefetch(colliders[i + 2 * kAhead].get());
    if (i + kAhead < colliders.size()) {
      const ColliderRecord& next = *colliders[i + kAhead];
      __builtin_prefetch(next.collider);
      __builtin_prefetch(next.transform);
    }
    SyncCollider(*colliders[i]);
  }
}

// ---- Step -----------------------------------------------------------------------------

void PhysicsWorld::Impl::Step(float dt) {
  Sync();
  for (auto& b : bodies) {
    // Wheels push before the step rather than as Bullet's action after it, so that a resting
    // car's velocity reads zero and not the next step's cancelled gravity.
    if (b->vehicle && b->vehicle->vehicle && b->inWorld && !b->kinematic) {
      SyncVehicle(*b, dt);
      b->vehicle->vehicle->updateVehicle(dt);
    }
    b->preStepVelocity = b->body->getLinearVelocity();
  }
  world.stepSimulation(dt, 0);
  WriteBack();
  CollectEvents();
  DispatchEvents();
}

void PhysicsWorld::Impl::WriteBack() {
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    BodyRecord& b = *bodies[i];
    if (!b.inWorld) continue;
    // A sleeping body stayed where the last write-back (or this step's sync) left it.
    if (!b.kinematic && b.body->isActive()) {
      const btTransform& f = b.body->getWorldTransform();
      if (!IsFiniteTransform(f)) continue;
      Transform* t = b.transform;
      const Quaternion rot = ToSk(f.getRotation()).normalized();
      const Vector3 pos = ToSk(f.getOrigin()) - rot * Vector3::Scale(b.rb->centerOfMass, t->lossyScale());
      if (pos != t->position() || !(rot == t->rotation())) t->SetPositionAndRotation(pos, rot);
      b.stamp = ChainStamp(t);
      for (ColliderRecord* r : b.followers) {
        PlaceObject(*r);
        r->stamp = ChainStamp(r->transform);
      }
    }
    if (b.vehicle) UpdateWheelPoses(b);
  }
}

// ---- PhysicsWorld ---------------------------------------------------------------------

PhysicsWorld::PhysicsWorld(Runtime& runtime) : m_runtime(runtime), m_impl(std::make_unique<Impl>(*this)) {
  runtime.AddPhaseListener(FramePhase::PhysicsWorld, this);
}

PhysicsWorld::~PhysicsWorld() = default;

void PhysicsWorld::OnPhase(FramePhase phase) {
  if (phase != FramePhase::PhysicsWorld) return;
  const float dt = m_runtime.fixedDeltaTime();
  if (!(dt > 0)) return;
  m_impl->Step(dt);
}

void PhysicsWorld::SyncTransforms() { m_impl->Sync(); }

Vector3 PhysicsWorld::gravity() const { return ToSk(m_impl->world.getGravity()); }

void PhysicsWorld::SetGravity(const Vector3& g) {
  if (!IsFinite(g)) return;
  m_impl->world.setGravity(ToBt(g));
  // Bodies with gravity switched off keep none (setGravity reaches every body).
  for (auto& b : m_impl->bodies) m_impl->ApplyBodySettings(*b);
}

bool PhysicsWorld::queriesHitTriggers() const { return m_impl->queriesHitTriggers; }
void PhysicsWorld::SetQueriesHitTriggers(bool hit) { m_impl->queriesHitTriggers = hit; }
bool PhysicsWorld::autoSyncTransforms() const { return m_impl->autoSync; }
void PhysicsWorld::SetAutoSyncTransforms(bool sync) { m_impl->autoSync = sync; }

void PhysicsWorld::IgnoreLayerCollision(int a, int b, bool ignore) {
  if (a < 0 || a > 31 || b < 0 || b > 31) {
    m_runtime.log().Error("IgnoreLayerCollision: layers are 0 to 31, got " + std::to_string(a) + " and " +
                          std::to_string(b));
    return;
  }
  auto& m = m_impl->layerCollides;
  const uint32_t before = m[a];
  if (ignore) {
    m[a] &= ~(1u << b);
    m[b] &= ~(1u << a);
  } else {
    m[a] |= 1u << b;
    m[b] |= 1u << a;
  }
  if (m[a] != before) m_impl->filtersDirty = true;
}

bool PhysicsWorld::GetIgnoreLayerCollision(int a, int b) const {
  if (a < 0 || a > 31 || b < 0 || b > 31) return false;
  return !m_impl->LayersCollide(a, b);
}

int PhysicsWorld::LayerCollisionMask(int layer) const {
  if (layer < 0 || layer > 31) return 0;
  return static_cast<int>(m_impl->layerCollides[layer]);
}

int PhysicsWorld::NameToLayer(std::string_view name) const { return m_runtime.content().LayerIndex(name); }

int PhysicsWorld::GetMask(std::initializer_list<std::string_view> names) const {
  uint32_t mask = 0;
  for (std::string_view n : names)
    if (int l = NameToLayer(n); l >= 0) mask |= 1u << l;
  return static_cast<int>(mask);
}

}  // namespace sk
