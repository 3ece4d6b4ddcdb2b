// Physics: static calls on the current Runtime's PhysicsWorld.
#include "platform/physics/Physics.h"

namespace sk {

// Forwards queries, layer settings and gravity to the PhysicsWorld service of whichever Runtime is
// current. Nothing is cached here: world() looks the service up again for each call, so a change
// of current Runtime redirects the next call. Without a current Runtime, setters do nothing, while
// getters and queries return fixed fallbacks.
PhysicsWorld* Physics::world() {
  Runtime* rt = Runtime::current();
  return rt ? &rt->Service<PhysicsWorld>() : nullptr;
}

bool Physics::Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit, float maxDistance,
                      int layerMask, Triggers triggers) {
  PhysicsWorld* w = world();
  // Without a world the && stops before the query, so hit keeps whatever the caller had in it.
  return w && w->Raycast(origin, direction, hit, maxDistance, layerMask, triggers);
}

bool Physics::Raycast(const Vector3& origin, const Vector3& direction, float maxDistance, int layerMask,
                      Triggers triggers) {
  PhysicsWorld* w = world();
  return w && w->Raycast(origin, direction, maxDistance, layerMask, triggers);
}

std::vector<RaycastHit> Physics::RaycastAll(const Vector3& origin, const Vector3& direction, float maxDistance,
                                            int layerMask, Triggers triggers) {
  std::vector<RaycastHit> hits;
  if (PhysicsWorld* w = world()) w->RaycastAll(origin, direction, hits, maxDistance, layerMask, triggers);
  return hits;
}

std::vector<Collider*> Physics::OverlapSphere(const Vector3& center, float radius, int layerMask, Triggers triggers) {
  PhysicsWorld* w = world();
  return w ? w->OverlapSphere(center, radius, layerMask, triggers) : std::vector<Collider*>{};
}

bool Physics::CheckSphere(const Vector3& center, float radius, int layerMask, Triggers triggers) {
  PhysicsWorld* w = world();
  return w && w->CheckSphere(center, radius, layerMask, triggers);
}

void Physics::IgnoreLayerCollision(int layerA, int layerB, bool ignore) {
  if (PhysicsWorld* w = world()) w->IgnoreLayerCollision(layerA, layerB, ignore);
}

bool Physics::GetIgnoreLayerCollision(int layerA, int layerB) {
  PhysicsWorld* w = world();
  return w && w->GetIgnoreLayerCollision(layerA, layerB);
}

int Physics::NameToLayer(std::string_view name) {
  PhysicsWorld* w = world();
  // -1 is not a usable layer index: a caller building a mask must test for it first, since 1 << -1
  // is undefined.
  return w ? w->NameToLayer(name) : -1;
}

int Physics::GetMask(std::initializer_list<std::string_view> layerNames) {
  PhysicsWorld* w = world();
  return w ? w->GetMask(layerNames) : 0;
}

Vector3 Physics::gravity() {
  PhysicsWorld* w = world();
  // A SetGravity call made without a Runtime is dropped, so this fallback still comes back after
  // it.
  return w ? w->gravity() : Vector3(0, -9.81f, 0);
}

void Physics::SetGravity(const Vector3& g) {
  if (PhysicsWorld* w = world()) w->SetGravity(g);
}

bool Physics::queriesHitTriggers() {
  PhysicsWorld* w = world();
  // No world counts as true here, unlike the other bool calls, which then return false.
  return !w || w->queriesHitTriggers();
}

void Physics::SetQueriesHitTriggers(bool hit) {
  if (PhysicsWorld* w = world()) w->SetQueriesHitTriggers(hit);
}

void Physics::SyncTransforms() {
  if (PhysicsWorld* w = world()) w->SyncTransforms();
}

}  // namespace sk
