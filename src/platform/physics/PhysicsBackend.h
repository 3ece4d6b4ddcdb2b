// The Bullet side of the physics layer: conversions, the records that tie our components to
// Bullet objects, and the world's internals (PhysicsWorld::Impl). Included only by the physics
// layer's own source files; nothing outside src/platform/physics sees a Bullet type.
//
// Axes map one to one (x->x, y->y, z->z) and quaternions keep their components: Bullet's
// formulas for rotating vectors and for cross products are the same expressions as ours, so
// poses and physics agree without any conversion; only pictures of "right-handed" differ.
#pragma once

#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/Math.h"
#include "platform/physics/Collider.h"
#include "platform/physics/PhysicsWorld.h"

namespace sk {

class Rigidbody;
class WheelCollider;
class CharacterController;

inline btVector3 ToBt(const Vector3& v) { return btVector3(v.x, v.y, v.z); }
inline Vector3 ToSk(const btVector3& v) { return Vector3(v.x(), v.y(), v.z()); }
inline btQuaternion ToBt(const Quaternion& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline Quaternion ToSk(const btQuaternion& q) { return Quaternion(q.x(), q.y(), q.z(), q.w()); }
inline bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// What a Bullet object's user fields say: userPointer is a ColliderRecord (kColliderObject)
// or a BodyRecord (kBodyObject); userIndex2 holds ObjectFlags; userIndex3 is the owner key
// (pairs with equal non-zero keys never collide: a body's own parts).
//
// Records also name their character: the creation order of the nearest character controller
// above them, enabled or not (0 when there is none), taken when they enter the world. Two
// non-simulated objects of one character (a soldier's splash volume and its own kinematic hit
// zones) never pair: they move together, and the narrowphase of volumes that sit inside each
// other is the costliest there is. Simulated ones (a ragdoll's parts) still do.
enum ObjectKind : int { kColliderObject = 1, kBodyObject = 2 };
enum ObjectFlags : int {
  kDynamicFlag = 1,  // a non-kinematic rigid body
  kTriggerFlag = 2,
  kPassiveFlag = 4,  // a static collider without a body: two passives never pair
};

// A hash of a transform and its parents' local poses: changes whenever the world pose (or the
// parenting) may have changed.
uint64_t ChainStamp(const Transform* t, const Transform* stopAt = nullptr);
bool IsDescendantOf(const Transform* t, const Transform* ancestor);

struct BodyRecord;

struct ColliderRecord {
  Collider* collider = nullptr;
  Transform* transform = nullptr;  // the collider's entity's (an entity keeps its transform for life)
  ColliderShape desc;  // as last built
  Vector3 scale;       // the lossy scale the shape was built for
  std::unique_ptr<btCollisionShape> shape;
  std::unique_ptr<btTriangleMesh> mesh;           // a mesh collider's triangles
  std::unique_ptr<btCollisionObject> object;      // standalone: static, trigger, controller
  BodyRecord* body = nullptr;  // the body it is part of (as a compound child or a follower)
  int child = -1;              // index in the body's compound, -1 when standalone
  uint64_t stamp = 0;          // ChainStamp when last placed (relative to the body for children)
  int layer = 0;               // the layer the Bullet filter was set for
  int key = 0;                 // owner key (see ObjectFlags)
  uint64_t character = 0;      // see ObjectFlags
  bool trigger = false;
  bool inWorld = false;
  bool isController = false;
  bool needsAttach = false;    // its body went away without the usual Deactivated
  std::size_t slot = 0;        // index in Impl::colliders
};

struct VehicleRecord {
  btRaycastVehicle::btVehicleTuning tuning;
  std::unique_ptr<btVehicleRaycaster> raycaster;
  std::unique_ptr<btRaycastVehicle> vehicle;
  std::vector<WheelCollider*> wheels;  // in the order they were added
};

struct BodyRecord {
  Rigidbody* rb = nullptr;
  Transform* transform = nullptr;  // the body's entity's
  int key = 0;
  std::unique_ptr<btCompoundShape> compound;
  std::unique_ptr<btRigidBody> body;
  std::vector<ColliderRecord*> children;   // compound children, by index
  std::vector<ColliderRecord*> followers;  // standalone colliders that move with the body (triggers)
  uint64_t stamp = 0;  // ChainStamp of the body's transform after the world last placed it
  Vector3 scale;
  // What the Bullet body was set up with.
  float mass = 1, drag = 0, angularDrag = 0;
  bool kinematic = false, gravity = true;
  int constraints = 0, layer = 0;
  uint64_t character = 0;  // see ObjectFlags
  Vector3 centerOfMass;
  bool inWorld = false;
  // Kept out of Bullet's world while it can touch nothing (kinematic, no collider of its own:
  // a soldier's whole-body capsule until death): it is still placed, and joins the world when
  // that changes. Counts as in the world everywhere else.
  bool parked = false;
  bool compoundDirty = false;
  bool hasTarget = false;  // MovePosition / MoveRotation pending: the entity's next pose
  bool kinematicMove = false;  // a kinematic body moved by MovePosition: Bullet derives its velocity
  Vector3 targetPosition;
  Quaternion targetRotation;
  btVector3 preStepVelocity{0, 0, 0};
  std::unique_ptr<VehicleRecord> vehicle;
  std::size_t slot = 0;
};

// The broadphase's pair filter: the layer matrix (through Bullet's group and mask) and the
// pairs that can never matter (see ObjectFlags).
struct PairFilter : btOverlapFilterCallback {
  bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override;
};

// The Bullet world with two of its per-step passes narrowed to what this layer leaves undone.
// Every object that is not simulated (static, trigger, controller, kinematic body) gets its
// bounds from the world's own sync whenever it is placed, so the step refreshes only the bounds
// of awake simulated bodies; and a kinematic body is given a velocity only after a MovePosition
// (the sync places every other one with its interpolation pose, so Bullet's pass would compute
// zero for it). A room of soldiers has some hundred kinematic hit zones per world: both passes
// over all of them every step were measured at 8 % of a peer's frame.
struct SimulationWorld : btDiscreteDynamicsWorld {
  SimulationWorld(PhysicsWorld::Impl& impl, btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                  btConstraintSolver* solver, btCollisionConfiguration* config)
      : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, config), impl(impl) {}
  void updateAabbs() override;
  void saveKinematicState(btScalar timeStep) override;

  PhysicsWorld::Impl& impl;
};

// Two colliders, `a` the one created first.
struct ColliderPair {
  uint64_t lo = 0, hi = 0;  // creation orders of a and b
  Collider* a = nullptr;
  Collider* b = nullptr;
  bool operator<(const ColliderPair& o) const { return lo != o.lo ? lo < o.lo : hi < o.hi; }
  bool operator==(const ColliderPair& o) const { return lo == o.lo && hi == o.hi; }
};

// One contact point of a pair in this step, its normal pointing from b towards a.
struct ContactSample {
  uint64_t lo = 0, hi = 0;
  Vector3 point, normal;
  float separation = 0;
};

// A pending TriggerEntered / TriggerExited / CollisionEntered.
struct PhysicsEvent {
  enum class Type : uint8_t { TriggerEnter, TriggerExit, CollisionEnter };
  Type type = Type::TriggerEnter;
  Ref<Collider> a, b;
  uint64_t lo = 0, hi = 0;
  bool cancelled = false;
  Vector3 relativeVelocity;  // a's body minus b's
  std::vector<ContactSample> contacts;
};

struct PhysicsWorld::Impl {
  explicit Impl(PhysicsWorld& owner);
  ~Impl();

  PhysicsWorld& owner;
  Runtime& runtime;
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher;
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  SimulationWorld world;
  PairFilter pairFilter;
  // OverlapSphere's probe, reused.
  btSphereShape querySphere{1};
  btCollisionObject queryObject;

  std::vector<std::unique_ptr<ColliderRecord>> colliders;
  std::vector<std::unique_ptr<BodyRecord>> bodies;
  std::vector<WheelCollider*> waitingWheels;  // active wheels without a body yet
  uint32_t layerCollides[32];
  bool queriesHitTriggers = true;
  bool autoSync = false;
  bool filtersDirty = false;
  int nextKey = 1;

  std::vector<ColliderPair> triggerPairs, collisionPairs;  // sorted, as of the last step
  std::vector<ColliderPair> scratchTriggers, scratchCollisions, scratchGone, scratchCame;
  std::vector<ContactSample> scratchContacts;
  std::vector<PhysicsEvent> events;
  std::size_t dispatchIndex = 0;
  bool dispatching = false;

  bool LayersCollide(int a, int b) const { return (layerCollides[a & 31] >> (b & 31)) & 1u; }
  int FilterGroup(int layer) const { return static_cast<int>(1u << (layer & 31)); }
  int FilterMask(int layer) const { return static_cast<int>(layerCollides[layer & 31]); }
  // The collider an object (and a compound child index) stands for.
  ColliderRecord* RecordOf(const btCollisionObject* object, int childIndex) const;

  // ---- Membership (Activated / Deactivated of the components) ----
  void AddCollider(Collider* c);
  void RemoveCollider(Collider* c);
  void AddBody(Rigidbody* rb);
  void RemoveBody(Rigidbody* rb);
  void AddWheel(WheelCollider* w);
  void RemoveWheel(WheelCollider* w);
  // A component freed while still in the world (every normal path deactivates it first):
  // drops it without touching transforms or raising events.
  void ForgetCollider(Collider* c);
  void ForgetBody(Rigidbody* rb);

  // ---- Placement ----
  BodyRecord* FindBodyFor(const Collider* c) const;
  static uint64_t CharacterOf(const Entity* e);  // see ObjectFlags
  void Attach(ColliderRecord& r, BodyRecord* body);  // as a compound child, a follower or standalone
  void Detach(ColliderRecord& r);
  bool BuildShape(ColliderRecord& r);  // from r.desc and the current scale
  void MakeObject(ColliderRecord& r);  // the standalone Bullet object
  void AddObject(ColliderRecord& r);
  void RemoveObject(ColliderRecord& r);
  void PlaceObject(ColliderRecord& r);
  btTransform ColliderFrame(const ColliderRecord& r) const;
  btTransform BodyFrame(const BodyRecord& b) const;
  void RebuildCompound(BodyRecord& b);
  void ApplyBodySettings(BodyRecord& b);
  static bool Parkable(const BodyRecord& b);
  void AddBodyToWorld(BodyRecord& b);
  void RemoveBodyFromWorld(BodyRecord& b);

  // ---- Stepping ----
  void Sync();
  // Brings one standalone collider up to date; true when it was rebuilt or moved.
  bool SyncCollider(ColliderRecord& r);
  void SyncBody(BodyRecord& b);
  // New bounds for a kinematic body placed by its transform (a soldier's hit zone): the
  // broadphase keeps them a little larger than the body, so that a body that moves a little
  // each step is moved in the broadphase tree only every few steps.
  void UpdateKinematicBounds(btRigidBody& body);
  // Field changes (kinematic, mass, drag, gravity, constraints) into Bullet; also called by the
  // Rigidbody's immediate calls so that they see fields set just before.
  void RefreshBodySettings(BodyRecord& b);
  void Step(float dt);
  void WriteBack();
  void CollectEvents();
  void DispatchEvents();
  void Deliver(const PhysicsEvent& e);

  // ---- Vehicles (WheelCollider.cpp) ----
  void RebuildVehicle(BodyRecord& b);
  void SyncVehicle(BodyRecord& b, float dt);
  void UpdateWheelPoses(BodyRecord& b);
};

}  // namespace sk
