// PhysicsWorld's queries: ray casts and sphere overlaps. Ray casts run Bullet's broadphase ray
// test with a callback that filters by layer mask and the trigger setting before any narrow
// test, and allocate nothing.
#include <algorithm>

#include "platform/physics/Collider.h"
#include "platform/physics/PhysicsBackend.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"

namespace sk {

namespace {

// Rays longer than this are cut: far beyond any map, and float precision stays sane.
constexpr float kMaxRayLength = 100000.0f;

// The shift is on an unsigned mask and the layer is wrapped to 0..31, so it stays defined for any
// int. With mask 5 (layers 0 and 2), layer 2 gives 5 >> 2 = 1, a match; layer 1 gives 2, whose low
// bit is 0.
bool LayerInMask(uint32_t mask, int layer) { return (mask >> (layer & 31)) & 1u; }

// Decides which objects a query may see before Bullet tests their shapes.
struct QueryFilter {
  uint32_t mask;
  bool hitTriggers;

  // A standalone collider is settled here by its own layer and trigger flag. A body passes
  // unconditionally, because its compound children may differ in both; the hit callbacks must then
  // ask AcceptsChild about the child that was hit. Objects of any other kind are refused.
  bool Accepts(const btCollisionObject* o) const {
    if (o->getUserIndex() == kColliderObject) {
      auto* r = static_cast<const ColliderRecord*>(o->getUserPointer());
      if (r->trigger && !hitTriggers) return false;
      return LayerInMask(mask, r->collider->entity()->layer());
    }
    return o->getUserIndex() == kBodyObject;  // its children are checked one by one
  }
  // Takes null, so callers can pass the result of RecordOf unchecked; null is refused.
  bool AcceptsChild(const ColliderRecord* r) const {
    return r && LayerInMask(mask, r->collider->entity()->layer()) && (hitTriggers || !r->trigger);
  }
};

// What both ray callbacks share: the broadphase filter and turning one raw hit into our collider,
// its world normal and its triangle. False for a hit our filter does not take.
struct RayHitReader : btCollisionWorld::RayResultCallback {
  const PhysicsWorld::Impl& impl;
  QueryFilter filter;

  // The whole segment in world space, kept because needsCollision is handed only a proxy and needs
  // the ray for its bounds test.
  btVector3 rayFrom, rayTo;

  RayHitReader(const PhysicsWorld::Impl& i, QueryFilter f, const btVector3& from, const btVector3& to)
      : impl(i), filter(f), rayFrom(from), rayTo(to) {}

  // Replaces Bullet's own group and mask comparison, so the layer collision matrix plays no part
  // in ray casts; only the caller's mask and trigger setting do.
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (!filter.Accepts(o)) return false;
    // A kinematic body's broadphase bounds have slack (PhysicsWorld::Impl::UpdateKinematicBounds):
    // a ray that misses its own bounds cannot hit its shapes, and is not tested against them.
    if (o->getUserIndex() == kBodyObject && static_cast<const BodyRecord*>(o->getUserPointer())->kinematic) {
      btVector3 lo, hi;
      o->getCollisionShape()->getAabb(o->getWorldTransform(), lo, hi);
      // The bounds are widened by Bullet's contact threshold so that this early rejection stays on
      // the generous side: a ray grazing the box still goes on to the exact shape test.
      const btVector3 threshold(gContactBreakingThreshold, gContactBreakingThreshold, gContactBreakingThreshold);
      // On input this is the far limit of the test as a fraction of the segment: 1 covers all of
      // it from rayFrom to rayTo. The normal is required by the call and not used.
      btScalar lambda = 1;
      btVector3 normal;
      if (!btRayAabb(rayFrom, rayTo, lo - threshold, hi + threshold, lambda, normal)) return false;
    }
    return true;
  }

  // The index Bullet reports has two meanings: for a body it selects the compound child, for a
  // standalone collider it is the mesh triangle. Index 2 on a body therefore looks up child 2 and
  // yields triangle -1, while index 2 on a standalone mesh yields triangle 2. The outputs count
  // only when this returns true.
  bool Read(const btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace, const ColliderRecord*& rec,
            btVector3& normal, int& triangle) const {
    const int index = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
    rec = impl.RecordOf(r.m_collisionObject, index);
    if (r.m_collisionObject->getUserIndex() == kBodyObject && !filter.AcceptsChild(rec)) return false;
    if (!rec) return false;
    // A local normal is a direction, so only the object's rotation is applied, not its position.
    normal = normalInWorldSpace ? r.m_hitNormalLocal
                                : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    triangle = r.m_collisionObject->getUserIndex() == kColliderObject ? index : -1;
    return true;
  }
};

// Keeps the nearest accepted hit. Bullet skips anything beyond m_closestHitFraction, so each
// accepted hit shortens the ray: after a hit at 0.6, only nearer ones are reported, say one at
// 0.3, which then replaces it.
struct ClosestRay : RayHitReader {
  const ColliderRecord* record = nullptr;
  btVector3 normal;
  int triangle = -1;

  using RayHitReader::RayHitReader;

  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    const ColliderRecord* rec = nullptr;
    btVector3 n;
    int tri = -1;
    // A refused hit leaves the limit as it was; shortening the ray here would let a filtered-out
    // collider hide an accepted one behind it.
    if (!Read(r, normalInWorldSpace, rec, n, tri)) return m_closestHitFraction;
    m_closestHitFraction = r.m_hitFraction;
    m_collisionObject = r.m_collisionObject;
    record = rec;
    normal = n;
    triangle = tri;
    return r.m_hitFraction;
  }
};

// Gathers every accepted hit, unsorted and possibly several per collider; RaycastAll orders and
// thins them afterwards.
struct AllRays : RayHitReader {
  struct Found {
    const ColliderRecord* record;
    float fraction;
    btVector3 normal;
    int triangle;
  };
  std::vector<Found> found;

  using RayHitReader::RayHitReader;

  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    const ColliderRecord* rec = nullptr;
    btVector3 n;
    int tri = -1;
    if (!Read(r, normalInWorldSpace, rec, n, tri)) return m_closestHitFraction;
    m_collisionObject = r.m_collisionObject;
    found.push_back({rec, r.m_hitFraction, n, tri});
    return m_closestHitFraction;  // keep going: every hit counts
  }
};

// Collects the colliders that touch the probe. One collider is added once per contact point, so
// the list may hold duplicates until the caller removes them.
struct SphereContacts : btCollisionWorld::ContactResultCallback {
  const PhysicsWorld::Impl& impl;
  QueryFilter filter;
  const btCollisionObject* probe;
  std::vector<Collider*>& out;
  bool stopAtFirst = false;

  SphereContacts(const PhysicsWorld::Impl& i, QueryFilter f, const btCollisionObject* p, std::vector<Collider*>& o)
      : impl(i), filter(f), probe(p), out(o) {}

  bool needsCollision(btBroadphaseProxy* proxy) const override {
    // Once something is found, the remaining objects are refused before their shapes are tested,
    // which is what makes CheckSphere cheaper than a full overlap.
    if (stopAtFirst && !out.empty()) return false;
    return filter.Accepts(static_cast<const btCollisionObject*>(proxy->m_clientObject));
  }
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                           const btCollisionObjectWrapper* w1, int, int index1) override {
    // Bullet also reports points that are still slightly apart; only touching (0) or penetrating
    // (negative) ones count as overlap.
    if (cp.getDistance() > 0) return 0;
    // The probe can arrive as either of the two objects, so it is recognised by address; the index
    // must come from the same side as the other object, or the wrong compound child would be
    // looked up.
    const bool firstIsProbe = w0->getCollisionObject() == probe;
    const btCollisionObject* other = firstIsProbe ? w1->getCollisionObject() : w0->getCollisionObject();
    const ColliderRecord* rec = impl.RecordOf(other, firstIsProbe ? index1 : index0);
    if (!rec) return 0;
    if (other->getUserIndex() == kBodyObject && !filter.AcceptsChild(rec)) return 0;
    out.push_back(rec->collider);
    return 0;
  }
};

// Expects a unit `dir` and the clamped length that the ray was cast with. For an infinite
// maxDistance the length is 100000, so a fraction of 0.00025 becomes a distance of 25.
void FillHit(RaycastHit& hit, const ColliderRecord& rec, const btVector3& from, const btVector3& dir, float length,
             float fraction, const btVector3& normal, int triangle) {
  hit.distance = fraction * length;
  hit.point = ToSk(from + dir * hit.distance);
  btVector3 n = normal;
  // A zero normal stays zero, since normalizing it would divide by zero.
  if (n.length2() > 0) n.normalize();
  hit.normal = ToSk(n);
  hit.collider = rec.collider;
  // rec.body is set for compound children and for triggers that follow a body, so both report the
  // body and its transform; a collider without a body reports its own transform.
  hit.rigidbody = rec.body ? rec.body->rb : nullptr;
  hit.transform = hit.rigidbody ? hit.rigidbody->transform() : rec.collider->transform();
  hit.triangleIndex = triangle;
}

// A usable ray: finite, non-zero direction, positive length (clamped).
bool PrepareRay(const Vector3& origin, const Vector3& direction, float maxDistance, btVector3& from, btVector3& dir,
                float& length) {
  // Infinity passes as a distance and is clamped below; zero, negative and NaN distances are
  // refused. The outputs are written only on success.
  if (!IsFinite(origin) || !IsFinite(direction) || std::isnan(maxDistance) || !(maxDistance > 0)) return false;
  const float m = direction.magnitude();
  if (!(m > 1e-12f) || !std::isfinite(m)) return false;
  from = ToBt(origin);
  dir = ToBt(direction / m);
  length = std::min(maxDistance, kMaxRayLength);
  return true;
}

// An explicit choice overrides the world's setting, which counts only for UseGlobal.
bool HitsTriggers(QueryTriggerInteraction triggers, bool global) {
  return triggers == QueryTriggerInteraction::UseGlobal ? global : triggers == QueryTriggerInteraction::Collide;
}

}  // namespace

// The ray is checked before the sync, so an unusable one costs nothing. With autoSync off,
// transform changes not yet synced are not seen. `hit` is left untouched when the result is false.
bool PhysicsWorld::Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit, float maxDistance,
                           int layerMask, QueryTriggerInteraction triggers) const {
  btVector3 from, dir;
  float length;
  if (!PrepareRay(origin, direction, maxDistance, from, dir, length)) return false;
  if (m_impl->autoSync) m_impl->Sync();
  const btVector3 to = from + dir * length;
  ClosestRay cb(*m_impl, {static_cast<uint32_t>(layerMask), HitsTriggers(triggers, m_impl->queriesHitTriggers)}, from,
                to);
  m_impl->world.rayTest(from, to, cb);
  if (!cb.record) return false;
  FillHit(hit, *cb.record, from, dir, length, cb.m_closestHitFraction, cb.normal, cb.triangle);
  return true;
}

bool PhysicsWorld::Raycast(const Vector3& origin, const Vector3& direction, float maxDistance, int layerMask,
                           QueryTriggerInteraction triggers) const {
  RaycastHit hit;
  return Raycast(origin, direction, hit, maxDistance, layerMask, triggers);
}

// `hits` is emptied first, so a refused ray leaves no results from an earlier call.
int PhysicsWorld::RaycastAll(const Vector3& origin, const Vector3& direction, std::vector<RaycastHit>& hits,
                             float maxDistance, int layerMask, QueryTriggerInteraction triggers) const {
  hits.clear();
  btVector3 from, dir;
  float length;
  if (!PrepareRay(origin, direction, maxDistance, from, dir, length)) return 0;
  if (m_impl->autoSync) m_impl->Sync();
  const btVector3 to = from + dir * length;
  AllRays cb(*m_impl, {static_cast<uint32_t>(layerMask), HitsTriggers(triggers, m_impl->queriesHitTriggers)}, from,
             to);
  m_impl->world.rayTest(from, to, cb);
  // One hit per collider (a mesh may report several triangles): the nearest.
  std::sort(cb.found.begin(), cb.found.end(), [](const AllRays::Found& a, const AllRays::Found& b) {
    // Equal fractions fall back to creation order, so the result does not depend on the order in
    // which the broadphase visits objects.
    return a.fraction != b.fraction ? a.fraction < b.fraction
                                    : a.record->collider->creationOrder() < b.record->collider->creationOrder();
  });
  // Because the list is sorted by distance, the first entry for a collider is its nearest and
  // later ones can be dropped.
  for (const auto& f : cb.found) {
    if (std::any_of(hits.begin(), hits.end(), [&](const RaycastHit& h) { return h.collider == f.record->collider; }))
      continue;
    RaycastHit& h = hits.emplace_back();
    FillHit(h, *f.record, from, dir, length, f.fraction, f.normal, f.triangle);
  }
  return static_cast<int>(hits.size());
}

// The probe sphere and object belong to the world and are overwritten by each call, even though
// the method is const, so two sphere queries on one world must not run at the same time. A radius
// of 0 is valid and is raised to 0.0001.
int PhysicsWorld::OverlapSphere(const Vector3& center, float radius, std::vector<Collider*>& out, int layerMask,
                                QueryTriggerInteraction triggers) const {
  out.clear();
  if (!IsFinite(center) || !std::isfinite(radius) || radius < 0) return 0;
  if (m_impl->autoSync) m_impl->Sync();
  Impl& impl = *m_impl;
  impl.querySphere.setUnscaledRadius(std::max(radius, 1e-4f));
  impl.queryObject.setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBt(center)));
  SphereContacts cb(impl, {static_cast<uint32_t>(layerMask), HitsTriggers(triggers, impl.queriesHitTriggers)},
                    &impl.queryObject, out);
  impl.world.contactTest(&impl.queryObject, cb);
  // Sorting by creation order puts duplicates side by side, as std::unique needs, and gives
  // callers a repeatable order.
  std::sort(out.begin(), out.end(),
            [](const Collider* a, const Collider* b) { return a->creationOrder() < b->creationOrder(); });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return static_cast<int>(out.size());
}

std::vector<Collider*> PhysicsWorld::OverlapSphere(const Vector3& center, float radius, int layerMask,
                                                   QueryTriggerInteraction triggers) const {
  std::vector<Collider*> out;
  OverlapSphere(center, radius, out, layerMask, triggers);
  return out;
}

// Same probe and same checks as OverlapSphere, but any single contact settles the answer, so the
// list is neither sorted nor cleared of duplicates.
bool PhysicsWorld::CheckSphere(const Vector3& center, float radius, int layerMask,
                               QueryTriggerInteraction triggers) const {
  std::vector<Collider*> out;
  if (!IsFinite(center) || !std::isfinite(radius) || radius < 0) return false;
  if (m_impl->autoSync) m_impl->Sync();
  Impl& impl = *m_impl;
  impl.querySphere.setUnscaledRadius(std::max(radius, 1e-4f));
  impl.queryObject.setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBt(center)));
  SphereContacts cb(impl, {static_cast<uint32_t>(layerMask), HitsTriggers(triggers, impl.queriesHitTriggers)},
                    &impl.queryObject, out);
  cb.stopAtFirst = true;
  impl.world.contactTest(&impl.queryObject, cb);
  return !out.empty();
}

}  // namespace sk
