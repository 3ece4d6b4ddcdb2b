// ProjectileBehaviour: the launcher's rocket. Every peer's copy flies under physics from the
// barrel; it explodes once, on its first contact or at the end of its lifetime. Each copy shows
// its own explosion effect; only the shooter's copy hurts the soldiers in the splash radius and
// removes the rocket from the room.
#pragma once

#include <string>
#include <vector>

#include "platform/engine/Behaviour.h"
#include "platform/engine/Entity.h"

namespace sk {

class NetView;
class Rigidbody;

class ProjectileBehaviour : public Behaviour {
  SKIRMISH_COMPONENT(ProjectileBehaviour)
 public:
  std::string ProjectileName = "Explosion";
  float ProjectileSpeed = 2500;
  float ProjectileLifeTime = 5;
  Ref<Rigidbody> ProjectileRigidbody;
  Ref<NetView> ProjectileNetView;
  TemplateRef ProjectileExplosion;
  float ExplosionRadius = 4;
  float ExplosionMaxDamage = 150;
  bool ExplodeOnImpact = true;
  bool UseGravity = false;

  void FirstFrame() override;
  void CollisionEntered(const Collision& collision) override;
  Routine DestroyAfterTime(float DestroyTime);
  void ProjectileAreaOfEffect();
  void DestroyProjectile();

  // The splash damage at distance d: full at the centre, falling to 0 at the radius, never
  // negative and never growing past it.
  static int SplashDamage(float maxDamage, float radius, float distance);
  bool exploded() const { return m_exploded; }

 private:
  bool Owned() const;
  bool FromShooter(const Collider* other) const;
  bool FromShootersVehicle(const Collider* other) const;

  bool m_exploded = false;
};

}  // namespace sk
