// PhysicsWorld: one Runtime's physics (a service: runtime.Service<PhysicsWorld>()). It holds the
// colliders, bodies, character controllers and vehicles of that Runtime in a Bullet world, the
// 32x32 layer collision matrix and the query settings, answers ray casts and sphere overlaps,
// and at every fixed step (the PhysicsWorld phase, after the PhysicsStep hooks):
//   1. brings moved transforms and changed fields into the world,
//   2. advances the simulation by the fixed step,
//   3. writes dynamic bodies back to their transforms,
//   4. raises TriggerEntered / TriggerExited / CollisionEntered on the components involved.
//
// Queries see the world as of the last step (or SyncTransforms): a transform moved since then
// is found where it was, unless autoSyncTransforms is on.
//
// Layer masks: bit n stands for layer n. A query only finds colliders whose entity layer has
// its bit set in the mask. Two colliders touch only when the collision matrix lets their
// layers collide (all pairs do by default).
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/core/Math.h"
#include "platform/engine/Runtime.h"
#include "platform/physics/RaycastHit.h"

namespace sk {

class Collider;

// Whether one query finds trigger colliders: as the world's queriesHitTriggers setting says, never,
// or always. Bullets, slope probes and line-of-sight checks pass Ignore, so water, use zones and
// splash volumes do not stop them.
enum class QueryTriggerInteraction : uint8_t { UseGlobal, Ignore, Collide };

namespace Layers {
constexpr int kAll = -1;
constexpr int kIgnoreRaycast = 2;  // the layer that default ray casts skip
constexpr int kDefaultRaycastLayers = ~(1 << kIgnoreRaycast);
}  // namespace Layers

class PhysicsWorld : public RuntimeService {
 public:
  explicit PhysicsWorld(Runtime& runtime);
  ~PhysicsWorld() override;
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  Runtime& runtime() const { return m_runtime; }
  void OnPhase(FramePhase phase) override;

  // ---- Settings ----
  Vector3 gravity() const;
  void SetGravity(const Vector3& g);
  // Whether ray casts and overlaps find trigger colliders (default true).
  bool queriesHitTriggers() const;
  void SetQueriesHitTriggers(bool hit);
  // Whether every query first brings moved transforms into the world (default false: queries
  // see the last physics step).
  bool autoSyncTransforms() const;
  void SetAutoSyncTransforms(bool sync);

  // ---- Layer collision matrix ----
  // Out-of-range layers are reported in the log and change nothing.
  void IgnoreLayerCollision(int layerA, int layerB, bool ignore = true);
  bool GetIgnoreLayerCollision(int layerA, int layerB) const;
  // The layers that `layer` collides with, as a mask.
  int LayerCollisionMask(int layer) const;
  // A layer by its name in content/build.json (-1 when unknown); a mask of named layers.
  int NameToLayer(std::string_view name) const;
  int GetMask(std::initializer_list<std::string_view> layerNames) const;

  // ---- Queries ----
  // The closest hit along the ray within maxDistance. `direction` need not be unit length;
  // a zero or non-finite ray finds nothing.
  // A ray that starts inside a collider does not find that collider (only surfaces the ray enters).
  bool Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit, float maxDistance = INFINITY,
               int layerMask = Layers::kDefaultRaycastLayers,
               QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal) const;
  bool Raycast(const Vector3& origin, const Vector3& direction, float maxDistance = INFINITY,
               int layerMask = Layers::kDefaultRaycastLayers,
               QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal) const;
  // Every hit along the ray, nearest first (one per collider). Returns how many; `hits` is
  // overwritten.
  int RaycastAll(const Vector3& origin, const Vector3& direction, std::vector<RaycastHit>& hits,
                 float maxDistance = INFINITY, int layerMask = Layers::kDefaultRaycastLayers,
                 QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal) const;
  // The colliders overlapping the sphere, in creation order. The second form reuses `out`.
  std::vector<Collider*> OverlapSphere(const Vector3& center, float radius, int layerMask = Layers::kAll,
                                       QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal) const;
  int OverlapSphere(const Vector3& center, float radius, std::vector<Collider*>& out, int layerMask = Layers::kAll,
                    QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal) const;
  bool CheckSphere(const Vector3& center, float radius, int layerMask = Layers::kAll,
                   QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal) const;

  // Brings moved transforms and changed collider fields into the world now.
  void SyncTransforms();

  // The physics layer's own bookkeeping (Bullet objects); not for game code.
  struct Impl;
  Impl& impl() const { return *m_impl; }

 private:
  Runtime& m_runtime;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace sk
