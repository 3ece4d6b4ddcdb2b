// WeaponRay: the ray of a shot and the look-ups of what it hit. A shot's ray passes through
// trigger volumes (water, use zones, splash volumes) and through the shooter's own soldier, and
// stops at the first solid collider of the mask behind them.
#pragma once

#include "platform/core/Math.h"
#include "platform/engine/Entity.h"
#include "platform/physics/RaycastHit.h"

namespace sk {

class Transform;

// The first hit along the ray within `range` on `layerMask` that is neither a trigger nor part
// of the tree under `ignoreRoot` (may be null). False when there is none.
bool WeaponRay(const Vector3& origin, const Vector3& direction, float range, int layerMask,
               const Transform* ignoreRoot, RaycastHit& hit);

// The component on the entity or its nearest ancestor that carries one (a body part's soldier,
// a prop collider's network identity).
template <class T>
T* FindUp(Entity* entity) {
  for (Entity* e = entity; e; e = e->Parent())
    if (T* c = e->GetComponent<T>()) return c;
  return nullptr;
}

}  // namespace sk
