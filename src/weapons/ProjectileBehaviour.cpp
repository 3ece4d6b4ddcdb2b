// ProjectileBehaviour: launch, contact, lifetime, the splash and the removal.
#include "weapons/ProjectileBehaviour.h"

#include <algorithm>
#include <cmath>

#include "match/NetMessageCatalogue.h"
#include "platform/engine/Runtime.h"
#include "platform/net/client/NetClient.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Collision.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "player/PlayerStats.h"
#include "weapons/WeaponRay.h"

namespace sk {

// Every copy of the projectile launches itself, runs its own lifetime timer and shows its own
// explosion, but only the owner's copy deals splash damage and removes the object from the
// network. A flight ends by contact or by timeout; both paths share m_exploded, so whichever comes
// first shuts out the other. In each, the splash is worked out before the removal because it is
// centred on the projectile's transform.
SKIRMISH_REGISTER(ProjectileBehaviour, Behaviour) {
  t.field("ProjectileName", &ProjectileBehaviour::ProjectileName);
  t.field("ProjectileSpeed", &ProjectileBehaviour::ProjectileSpeed);
  t.field("ProjectileLifeTime", &ProjectileBehaviour::ProjectileLifeTime);
  t.field("ProjectileRigidbody", &ProjectileBehaviour::ProjectileRigidbody);
  t.field("ProjectileNetView", &ProjectileBehaviour::ProjectileNetView);
  t.field("ProjectileExplosion", &ProjectileBehaviour::ProjectileExplosion);
  t.field("ExplosionRadius", &ProjectileBehaviour::ExplosionRadius);
  t.field("ExplosionMaxDamage", &ProjectileBehaviour::ExplosionMaxDamage);
  t.field("ExplodeOnImpact", &ProjectileBehaviour::ExplodeOnImpact);
  t.field("UseGravity", &ProjectileBehaviour::UseGravity);
}

// Damage falls off linearly from the centre: a maximum of 100 and a radius of 5 give 60 at
// distance 2 and 0 at distance 5. Beyond the radius the formula turns negative and is held at 0;
// the first test avoids dividing by a zero radius.
int ProjectileBehaviour::SplashDamage(float maxDamage, float radius, float distance) {
  if (radius <= 0) return 0;
  return std::max(0, Mathf::RoundToInt(maxDamage * (1 - distance / radius)));
}

void ProjectileBehaviour::FirstFrame() {
  if (!ProjectileNetView) ProjectileNetView = GetComponent<NetView>();
  if (!ProjectileRigidbody) ProjectileRigidbody = GetComponent<Rigidbody>();
  if (ProjectileRigidbody) {
    ProjectileRigidbody->useGravity = UseGravity;
    // ProjectileSpeed is applied once as a force, not set as a velocity, so the body's mass
    // affects how fast it flies.
    ProjectileRigidbody->AddForce(transform()->forward() * ProjectileSpeed, ForceMode::Force);
  } else {
    runtime().log().Error("ProjectileBehaviour on \"" + entity()->Path() + "\" has no rigid body; it cannot fly");
  }
  // Started even without a rigid body, so a projectile that cannot fly or hits nothing still comes
  // to an end.
  StartRoutine(DestroyAfterTime(ProjectileLifeTime));
}

// Without a net view the copy counts as not owned, and so neither deals damage nor removes itself.
bool ProjectileBehaviour::Owned() const { return ProjectileNetView && ProjectileNetView->IsMine(); }

// The rocket leaves the barrel inside or beside its shooter's capsule: that contact is no hit.
bool ProjectileBehaviour::FromShooter(const Collider* other) const {
  if (!other || !ProjectileNetView) return false;
  NetPlayer* shooter = ProjectileNetView->Owner();
  // The shooter's soldier is reached through the owning player's TagObject. If the player or the
  // soldier is gone, the answer is false and the contact counts as a hit.
  Entity* soldier = shooter ? shooter->TagObject.get() : nullptr;
  return soldier && other->transform()->IsChildOf(soldier->transform());
}

// A shell leaves the barrel of the vehicle its shooter sits in: that vehicle and its crew are
// no hit either.
bool ProjectileBehaviour::FromShootersVehicle(const Collider* other) const {
  if (!other || !ProjectileNetView) return false;
  NetPlayer* shooter = ProjectileNetView->Owner();
  Entity* soldier = shooter ? shooter->TagObject.get() : nullptr;
  // A soldier with no parent is on foot, and FromShooter already covers that case. With a parent,
  // the root is the top of the vehicle's hierarchy, so any collider below it is exempt.
  if (!soldier || !soldier->transform()->parent()) return false;
  return other->transform()->IsChildOf(soldier->transform()->root());
}

// An ignored contact returns before m_exploded is set, so the projectile flies on and can still
// explode on something else.
void ProjectileBehaviour::CollisionEntered(const Collision& collision) {
  // Two colliders touched in one step raise two contacts: the rocket explodes once.
  if (m_exploded || FromShooter(collision.collider) || FromShootersVehicle(collision.collider)) return;
  m_exploded = true;
  if (ExplodeOnImpact && ProjectileExplosion) {
    // Used when the collision carries no contact points: the effect then appears at the projectile
    // itself, facing up.
    Vector3 point = transform()->position(), normal = Vector3::up();
    if (!collision.contacts.empty()) {
      point = collision.contacts.front().point;
      normal = collision.contacts.front().normal;
    }
    runtime().Instantiate(ProjectileExplosion, point, Quaternion::FromToRotation(Vector3::forward(), normal));
  }
  if (Owned()) ProjectileAreaOfEffect();
  // A copy that is not owned stays alive until the owner's removal arrives, so its lifetime timer
  // has to be stopped here.
  StopAllRoutines();
  DestroyProjectile();
}

Routine ProjectileBehaviour::DestroyAfterTime(float DestroyTime) {
  co_await WaitSeconds{DestroyTime};
  if (m_exploded) co_return;
  m_exploded = true;
  // No surface was hit, so the effect takes the projectile's own position and rotation in place of
  // a contact point and normal.
  if (ExplodeOnImpact && ProjectileExplosion)
    runtime().Instantiate(ProjectileExplosion, transform()->position(), transform()->rotation());
  if (Owned()) ProjectileAreaOfEffect();
  DestroyProjectile();
}

void ProjectileBehaviour::DestroyProjectile() {
  if (!Owned()) return;  // the owner's removal reaches this copy
  NetClient::Of(runtime()).Destroy(entity());
}

// Runs on the owner's copy alone, so each soldier is damaged once and not once per peer. It first
// gathers the distance per soldier, then sends the messages.
void ProjectileBehaviour::ProjectileAreaOfEffect() {
  Runtime& rt = runtime();
  PhysicsWorld* world = Physics::world();
  if (!world) return;
  NetClient& net = NetClient::Of(rt);
  const Vector3 centre = transform()->position();
  thread_local std::vector<Collider*> found;
  // The splash volumes are triggers: found whatever the world's trigger setting says.
  world->OverlapSphere(centre, ExplosionRadius, found, Layers::kAll, QueryTriggerInteraction::Collide);
  // One message per soldier: the nearest of its splash volumes counts.
  std::vector<std::pair<PlayerStats*, float>> victims;
  for (Collider* c : found) {
    if (!c || !c->entity()->CompareTag("PlayerSplashHitbox")) continue;
    PlayerStats* stats = FindUp<PlayerStats>(c->entity());
    // A launcher does not hurt its own user.
    if (!stats || FromShooter(c)) continue;
    // Measured to the volume's own position, not its nearest surface. A large volume can overlap
    // the sphere while its position lies outside the radius; SplashDamage then gives 0.
    const float d = Vector3::Distance(centre, c->transform()->position());
    // With a maximum of 100 and a radius of 5, one soldier's volumes at distances 2 and 4 yield a
    // single message of 60, not 60 plus 20.
    auto it = std::find_if(victims.begin(), victims.end(), [&](const auto& v) { return v.first == stats; });
    if (it == victims.end()) victims.emplace_back(stats, d);
    else it->second = std::min(it->second, d);
  }
  for (const auto& [stats, d] : victims) {
    NetView* view = stats->PlayerNetView ? stats->PlayerNetView.get() : stats->GetComponent<NetView>();
    // The multiplier is fixed at 1, since a splash, unlike a bullet, has no body part to scale by.
    NetCalls::ApplyPlayerDamage(view, MessageTarget::All, SplashDamage(ExplosionMaxDamage, ExplosionRadius, d),
                                ProjectileName, net.LocalPlayer(), 1.0f, false);
  }
}

}  // namespace sk
