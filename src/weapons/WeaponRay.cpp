// WeaponRay: one closest-hit query that skips triggers in the common case; only when that hit is
// the shooter's own collider does it walk every hit along the ray.
#include "weapons/WeaponRay.h"

#include <vector>

#include "platform/engine/Transform.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"

namespace sk {

namespace {

bool Skipped(const RaycastHit& hit, const Transform* ignoreRoot) {
  return ignoreRoot && hit.collider->transform()->IsChildOf(ignoreRoot);
}

}  // namespace

bool WeaponRay(const Vector3& origin, const Vector3& direction, float range, int layerMask,
               const Transform* ignoreRoot, RaycastHit& hit) {
  PhysicsWorld* world = Physics::world();
  if (!world) return false;
  if (!world->Raycast(origin, direction, hit, range, layerMask, QueryTriggerInteraction::Ignore)) return false;
  if (!Skipped(hit, ignoreRoot)) return true;
  thread_local std::vector<RaycastHit> all;
  const int n = world->RaycastAll(origin, direction, all, range, layerMask, QueryTriggerInteraction::Ignore);
  for (int i = 0; i < n; ++i) {
    if (Skipped(all[i], ignoreRoot)) continue;
    hit = all[i];
    return true;
  }
  return false;
}

}  // namespace sk
