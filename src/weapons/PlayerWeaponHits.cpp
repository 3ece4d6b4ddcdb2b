// PlayerWeapon's hit resolution: one bullet, knife attack or pellet — spread, one ray from the
// barrel, the push of a hit body, the local impact effect chosen by the surface's tag, and the
// damage messages ("ApplyDamage" to a prop, "ApplyPlayerDamage" to a soldier). Only the
// shooter's device casts; the other peers learn of the hit from the messages.
#include "economy/Inventory.h"
#include "match/NetMessageCatalogue.h"
#include "platform/engine/Runtime.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "player/PlayerBodyPartMultiplier.h"
#include "player/PlayerStats.h"
#include "ui/InGameUI.h"
#include "weapons/DestroyableObject.h"
#include "weapons/PlayerWeapon.h"
#include "weapons/WeaponRay.h"

namespace sk {

void PlayerWeapon::FireBullet() { FireRay(triggerTime, true); }

// A shotgun scatters the same from the hip and aiming, and its pellets earn nothing.
void PlayerWeapon::FirePellet() { FireRay(1.2f, false); }

const TemplateRef* PlayerWeapon::ImpactFor(const std::string& tag) const {
  if (tag == "Untagged" || tag == "Concrete" || tag.empty()) return &ConcreteImpact;
  if (tag == "Metal" || tag == "Vehicle") return &MetalImpact;
  if (tag == "Sand") return &SandImpact;
  if (tag == "Wood") return &WoodImpact;
  if (tag == "Water") return &WaterImpact;
  if (tag == "PlayerHitbox") return &FleshImpact;
  return nullptr;
}

void PlayerWeapon::FireRay(float spread, bool earnsMoney) {
  Runtime& rt = runtime();
  Transform* barrel = Weaponbarrel ? Weaponbarrel.get() : transform();
  Random& r = rt.random();
  const float sx = r.Range(-0.01f, 0.01f) * spread;
  const float sy = r.Range(-0.01f, 0.01f) * spread;
  const Vector3 d = barrel->rotation() * Vector3{sx, sy, 1};

  RaycastHit hit;
  if (!WeaponRay(barrel->position(), d, WeaponRange, WeaponLayerMask, transform()->root(), hit)) return;

  Collider* collider = hit.collider;
  Entity* surface = collider->entity();
  if (hit.rigidbody) hit.rigidbody->AddForce(d * WeaponImpactForce, ForceMode::Impulse);

  const std::string& tag = surface->tag();
  PlayerStats* victim = tag == "PlayerHitbox" ? FindUp<PlayerStats>(surface) : nullptr;
  if (const TemplateRef* impact = ImpactFor(tag); impact && *impact) {
    // Effects ride along with what moves (a body, a soldier); a static surface keeps them in
    // world space, so a scaled wall does not stretch them.
    Transform* parent = hit.rigidbody || victim ? hit.transform : nullptr;
    Entity* e = rt.Instantiate(*impact, hit.point, Quaternion::FromToRotation(Vector3::forward(), hit.normal));
    if (e && parent) e->transform()->SetParent(parent, true);
  }

  if (tag == "DestroyableObject") {
    NetView* view = FindUp<NetView>(surface);
    if (!view) {
      rt.log().Error("\"" + surface->Path() + "\" is tagged DestroyableObject but has no NetView");
      return;
    }
    NetCalls::ApplyDamage(view, MessageTarget::All, Damage);
    return;
  }

  if (tag != "PlayerHitbox" || !victim || !victim->isAlive) return;
  float modifier = 1;
  if (auto* part = FindUp<PlayerBodyPartMultiplier>(surface)) modifier = part->DamageModifier;
  if (m_ui) m_ui->DoHitMarker();
  NetView* view = victim->PlayerNetView ? victim->PlayerNetView.get() : victim->GetComponent<NetView>();
  NetCalls::ApplyPlayerDamage(view, MessageTarget::All, Damage, WeaponName, m_net ? m_net->LocalPlayer() : nullptr,
                              modifier, false);
  if (!earnsMoney) return;
  Inventory* inventory = rt.Singleton<Inventory>();
  if (!inventory) {
    rt.log().Error("PlayerWeapon \"" + WeaponName + "\": no Inventory to add the hit's money to");
    return;
  }
  inventory->AddMoney(Damage);
}

}  // namespace sk
