// PhysicsWorld's contact events. After each step the world reads Bullet's contact manifolds
// into this step's touching pairs (per collider), compares them with the last step's and raises
// TriggerEntered / TriggerExited once per pair and CollisionEntered once per new contact, on
// every active component of both colliders' entities (and of their bodies' entities).
#include <algorithm>

#include "platform/engine/Runtime.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Collision.h"
#include "platform/physics/PhysicsBackend.h"
#include "platform/physics/Rigidbody.h"

namespace sk {

namespace {

// Non-trigger contacts count from this distance on (Bullet keeps points a little apart).
constexpr float kContactOffset = 0.01f;

ColliderPair MakePair(Collider* x, Collider* y) {
  ColliderPair p;
  if (x->creationOrder() < y->creationOrder()) {
    p.lo = x->creationOrder(), p.hi = y->creationOrder(), p.a = x, p.b = y;
  } else {
    p.lo = y->creationOrder(), p.hi = x->creationOrder(), p.a = y, p.b = x;
  }
  return p;
}

bool SamePair(const ContactSample& s, const ColliderPair& p) { return s.lo == p.lo && s.hi == p.hi; }

// Calls `f` on every active component that hears of a collider's contacts: those of its
// entity and, when different, of its body's entity. Hooks may add components: walked by index.
template <class F>
void ForEachReceiver(Collider* c, F&& f) {
  Entity* first = c->entity();
  Rigidbody* rb = c->attachedRigidbody();
  Entity* second = rb && rb->entity() != first ? rb->entity() : nullptr;
  const Ref<Entity> entities[2] = {first, second};
  for (const Ref<Entity>& e : entities) {
    // A hook may end the entity (when destruction is not deferred): stop there.
    for (std::size_t i = 0; e && i < e->components().size(); ++i) {
      Component* comp = e->components()[i].get();
      if (comp && comp->isActiveAndEnabled()) f(comp);
    }
  }
}

Collision MakeCollision(Collider* self, Collider* other, const Vector3& relativeVelocity,
                        const std::vector<ContactSample>& contacts, bool flip) {
  Collision c;
  c.collider = other;
  c.rigidbody = other->attachedRigidbody();
  c.transform = c.rigidbody ? c.rigidbody->transform() : other->transform();
  c.relativeVelocity = flip ? -relativeVelocity : relativeVelocity;
  c.contacts.reserve(contacts.size());
  for (const ContactSample& s : contacts)
    c.contacts.push_back({s.point, flip ? -s.normal : s.normal, s.separation, self, other});
  return c;
}

}  // namespace

Entity* Collision::entity() const { return collider ? collider->entity() : nullptr; }

void PhysicsWorld::Impl::CollectEvents() {
  scratchTriggers.clear();
  scratchCollisions.clear();
  scratchContacts.clear();
  const int manifolds = dispatcher.getNumManifolds();
  // Calls f(pair, point, r0, trigger) for every point of this step that counts as a touch.
  auto forEachTouch = [&](auto&& f) {
    for (int i = 0; i < manifolds; ++i) {
      const btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
      const int points = m->getNumContacts();
      if (points == 0) continue;
      const btCollisionObject* o0 = m->getBody0();
      const btCollisionObject* o1 = m->getBody1();
      const bool trigger = ((o0->getUserIndex2() | o1->getUserIndex2()) & kTriggerFlag) != 0;
      for (int j = 0; j < points; ++j) {
        const btManifoldPoint& pt = m->getContactPoint(j);
        if (pt.getDistance() > (trigger ? 0.0f : kContactOffset)) continue;
        ColliderRecord* r0 = RecordOf(o0, pt.m_index0);
        ColliderRecord* r1 = RecordOf(o1, pt.m_index1);
        if (!r0 || !r1 || r0 == r1) continue;
        f(MakePair(r0->collider, r1->collider), pt, r0, trigger);
      }
    }
  };
  forEachTouch([&](const ColliderPair& pair, const btManifoldPoint&, const ColliderRecord*, bool trigger) {
    (trigger ? scratchTriggers : scratchCollisions).push_back(pair);
  });
  auto sortUnique = [](std::vector<ColliderPair>& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
  };
  sortUnique(scratchTriggers);
  sortUnique(scratchCollisions);

  auto addEvent = [&](PhysicsEvent::Type type, const ColliderPair& p) -> PhysicsEvent& {
    PhysicsEvent& e = events.emplace_back();
    e.type = type;
    e.a = p.a;
    e.b = p.b;
    e.lo = p.lo;
    e.hi = p.hi;
    return e;
  };
  // Exits first: a collider that moves from one volume into another leaves before it enters.
  std::vector<ColliderPair>& gone = scratchGone;
  std::vector<ColliderPair>& came = scratchCame;
  gone.clear();
  came.clear();
  std::set_difference(triggerPairs.begin(), triggerPairs.end(), scratchTriggers.begin(), scratchTriggers.end(),
                      std::back_inserter(gone));
  std::set_difference(scratchTriggers.begin(), scratchTriggers.end(), triggerPairs.begin(), triggerPairs.end(),
                      std::back_inserter(came));
  for (const ColliderPair& p : gone) addEvent(PhysicsEvent::Type::TriggerExit, p);
  for (const ColliderPair& p : came) addEvent(PhysicsEvent::Type::TriggerEnter, p);
  triggerPairs.swap(scratchTriggers);

  came.clear();
  std::set_difference(scratchCollisions.begin(), scratchCollisions.end(), collisionPairs.begin(),
                      collisionPairs.end(), std::back_inserter(came));
  if (!came.empty()) {
    // The contact points of the pairs that start touching, in manifold order per pair.
    forEachTouch([&](const ColliderPair& pair, const btManifoldPoint& pt, const ColliderRecord* r0, bool trigger) {
      if (trigger || !std::binary_search(came.begin(), came.end(), pair)) return;
      // Bullet's normal points from body1 to body0; ours from b to a.
      const btVector3 n = pair.a == r0->collider ? pt.m_normalWorldOnB : -pt.m_normalWorldOnB;
      scratchContacts.push_back({pair.lo, pair.hi, ToSk((pt.getPositionWorldOnA() + pt.getPositionWorldOnB()) * 0.5f),
                                 ToSk(n), pt.getDistance()});
    });
  }
  for (const ColliderPair& p : came) {
    PhysicsEvent& e = addEvent(PhysicsEvent::Type::CollisionEnter, p);
    for (const ContactSample& s : scratchContacts)
      if (SamePair(s, p)) e.contacts.push_back(s);
    const BodyRecord* ba = p.a->m_record ? p.a->m_record->body : nullptr;
    const BodyRecord* bb = p.b->m_record ? p.b->m_record->body : nullptr;
    const btVector3 va = ba && !ba->kinematic ? ba->preStepVelocity : btVector3(0, 0, 0);
    const btVector3 vb = bb && !bb->kinematic ? bb->preStepVelocity : btVector3(0, 0, 0);
    e.relativeVelocity = ToSk(va - vb);
  }
  collisionPairs.swap(scratchCollisions);
}

void PhysicsWorld::Impl::DispatchEvents() {
  if (events.empty() || dispatching) return;
  dispatching = true;
  // Hooks may disable or destroy colliders: that cancels their pending events or queues exits.
  for (dispatchIndex = 0; dispatchIndex < events.size(); ++dispatchIndex) {
    if (events[dispatchIndex].cancelled) continue;
    PhysicsEvent e = std::move(events[dispatchIndex]);
    events[dispatchIndex].lo = e.lo;  // still matched by cancellation scans
    events[dispatchIndex].hi = e.hi;
    events[dispatchIndex].type = e.type;
    Deliver(e);
  }
  events.clear();
  dispatchIndex = 0;
  dispatching = false;
}

void PhysicsWorld::Impl::Deliver(const PhysicsEvent& e) {
  Collider* a = e.a.get();
  Collider* b = e.b.get();
  if (!a || !b) return;
  Runtime::Scope scope(runtime);
  switch (e.type) {
    case PhysicsEvent::Type::TriggerEnter:
      ForEachReceiver(a, [&](Component* c) { c->TriggerEntered(b); });
      if ((b = e.b.get()) && (a = e.a.get())) ForEachReceiver(b, [&](Component* c) { c->TriggerEntered(a); });
      break;
    case PhysicsEvent::Type::TriggerExit:
      ForEachReceiver(a, [&](Component* c) { c->TriggerExited(b); });
      if ((b = e.b.get()) && (a = e.a.get())) ForEachReceiver(b, [&](Component* c) { c->TriggerExited(a); });
      break;
    case PhysicsEvent::Type::CollisionEnter: {
      const Collision forA = MakeCollision(a, b, e.relativeVelocity, e.contacts, false);
      const Collision forB = MakeCollision(b, a, e.relativeVelocity, e.contacts, true);
      ForEachReceiver(a, [&](Component* c) { c->CollisionEntered(forA); });
      if ((b = e.b.get()) && (a = e.a.get())) ForEachReceiver(b, [&](Component* c) { c->CollisionEntered(forB); });
      break;
    }
  }
}

}  // namespace sk
