// Collider: joining and leaving the physics world with the component's activation.
#include "platform/physics/Collider.h"

#include <atomic>

#include "platform/engine/Runtime.h"
#include "platform/physics/PhysicsBackend.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"

namespace sk {

// Ties a collider's activation to the physics world: Activated adds it to the Runtime's
// PhysicsWorld, Deactivated removes it, and the destructor forgets one that still has a record.
// Body and bounds lookups read that ColliderRecord.
SKIRMISH_REGISTER(Collider, Behaviour) { t.field("isTrigger", &Collider::isTrigger); }

namespace {
std::atomic<uint64_t> g_nextColliderOrder{1};
}

// Relaxed order is enough: each number only has to be unique, and no other data is published
// through the counter.
Collider::Collider() : m_order(g_nextColliderOrder.fetch_add(1, std::memory_order_relaxed)) {}

Collider::~Collider() {
  // Normally gone already (Deactivated runs before destruction).
  if (m_record && m_world) m_world->impl().ForgetCollider(this);
}

void Collider::Activated() { runtime().Service<PhysicsWorld>().impl().AddCollider(this); }

void Collider::Deactivated() {
  if (m_world) m_world->impl().RemoveCollider(this);
}

Rigidbody* Collider::attachedRigidbody() const {
  return m_record && m_record->body ? m_record->body->rb : nullptr;
}

bool Collider::GetBounds(Vector3& min, Vector3& max) const {
  if (!m_record || !m_record->shape) return false;
  btVector3 lo, hi;
  if (m_record->object) {
    m_record->shape->getAabb(m_record->object->getWorldTransform(), lo, hi);
  } else if (m_record->body && m_record->child >= 0) {
    const BodyRecord& b = *m_record->body;
    // The child's transform is relative to its body: with an unrotated body at x = 10, a child at
    // x = 2 ends up at x = 12.
    const btTransform t = b.body->getWorldTransform() * b.compound->getChildTransform(m_record->child);
    m_record->shape->getAabb(t, lo, hi);
  } else {
    return false;
  }
  min = ToSk(lo);
  max = ToSk(hi);
  return true;
}

}  // namespace sk
