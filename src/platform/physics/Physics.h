// Physics: the queries and settings of the current Runtime's physics world as static calls,
// for game code running inside a Runtime's frame (hooks, routines, network handlers):
//
//   RaycastHit hit;
//   if (Physics::Raycast(barrel->position(), barrel->forward(), hit, range, mask)) ...
//
// Outside a Runtime (Runtime::current() is null) queries find nothing and settings read as
// defaults. Each call is the PhysicsWorld method of the same name.
#pragma once

#include <cmath>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "platform/physics/PhysicsWorld.h"

namespace sk {

class Physics {
 public:
  static constexpr int kAllLayers = Layers::kAll;
  static constexpr int kIgnoreRaycastLayer = Layers::kIgnoreRaycast;
  static constexpr int kDefaultRaycastLayers = Layers::kDefaultRaycastLayers;

  // The current Runtime's world (created on first use); nullptr outside a Runtime.
  static PhysicsWorld* world();

  using Triggers = QueryTriggerInteraction;
  static bool Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit, float maxDistance = INFINITY,
                      int layerMask = kDefaultRaycastLayers, Triggers triggers = Triggers::UseGlobal);
  static bool Raycast(const Vector3& origin, const Vector3& direction, float maxDistance = INFINITY,
                      int layerMask = kDefaultRaycastLayers, Triggers triggers = Triggers::UseGlobal);
  static std::vector<RaycastHit> RaycastAll(const Vector3& origin, const Vector3& direction,
                                            float maxDistance = INFINITY, int layerMask = kDefaultRaycastLayers,
                                            Triggers triggers = Triggers::UseGlobal);
  static std::vector<Collider*> OverlapSphere(const Vector3& center, float radius, int layerMask = kAllLayers,
                                              Triggers triggers = Triggers::UseGlobal);
  static bool CheckSphere(const Vector3& center, float radius, int layerMask = kAllLayers,
                          Triggers triggers = Triggers::UseGlobal);

  static void IgnoreLayerCollision(int layerA, int layerB, bool ignore = true);
  static bool GetIgnoreLayerCollision(int layerA, int layerB);
  static int NameToLayer(std::string_view name);
  static int GetMask(std::initializer_list<std::string_view> layerNames);

  static Vector3 gravity();
  static void SetGravity(const Vector3& g);
  static bool queriesHitTriggers();
  static void SetQueriesHitTriggers(bool hit);
  static void SyncTransforms();
};

}  // namespace sk
