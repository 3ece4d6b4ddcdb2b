// WeaponKit: matches on the real content with spawned soldiers and their weapons — the local
// soldier, its loadout, the weapon in hand, another peer's copy of a soldier, and a few moves a
// test needs (put two soldiers face to face, hold the trigger, aim a shot at a body part).
#pragma once

#include <string>

#include "ModeKit.h"
#include "economy/Inventory.h"
#include "platform/input/InputSystem.h"
#include "player/MouseLook.h"
#include "player/PlayerMovementController.h"
#include "player/PlayerStats.h"
#include "player/PlayerThirdPersonController.h"
#include "weapons/PlayerWeapon.h"
#include "weapons/PlayerWeaponManager.h"

namespace sk::test {

class WeaponScenario : public ModeScenario {
 protected:
  // The peer's own soldier (the one its player spawned).
  static Entity* Soldier(BotPeer& p) {
    NetPlayer* local = p.net().LocalPlayer();
    return local ? local->TagObject.get() : nullptr;
  }
  // `owner`'s soldier as the peer `viewer` shows it.
  static Entity* SoldierOn(BotPeer& viewer, BotPeer& owner) {
    return On(viewer, [&] { return viewer.runtime().Find(owner.net().LocalPlayer()->NickName()); });
  }
  static PlayerWeaponManager* Manager(BotPeer& p) { return Soldier(p)->GetComponent<PlayerWeaponManager>(); }
  static PlayerWeapon* Weapon(BotPeer& p) {
    PlayerWeaponManager* m = Manager(p);
    return m && m->CurrentWeapon && m->CurrentWeapon->activeSelf() ? m->CurrentWeapon->GetComponent<PlayerWeapon>()
                                                                    : nullptr;
  }
  static std::vector<std::string> Loadout(BotPeer& p) {
    std::vector<std::string> names;
    for (const Ref<Entity>& w : Manager(p)->PlayerInventory) names.push_back(w->GetComponent<PlayerWeapon>()->WeaponName);
    return names;
  }
  static PlayerStats* Stats(BotPeer& viewer, BotPeer& owner) { return SoldierOn(viewer, owner)->GetComponent<PlayerStats>(); }
  // The third-person model `owner`'s soldier holds on `viewer`'s peer (null when none).
  static Entity* HeldModel(BotPeer& viewer, BotPeer& owner) {
    auto* tp = SoldierOn(viewer, owner)->GetComponentInChildren<PlayerThirdPersonController>(true);
    return tp ? tp->ThirdPersonWorldWeapon.get() : nullptr;
  }
  static int Money(BotPeer& p) { return On(p, [] { return Inventory::instance()->money(); }); }
  static InputSystem& Keys(BotPeer& p) { return p.runtime().Service<InputSystem>(); }

  // Everyone in a match of `mode`, spawned, with the first weapon after the knife in hand.
  void StartArmed(BotPeer& host, std::vector<BotPeer*> others, const std::string& mode = "DM") {
    CreateRoom(host, mode, 10);
    for (BotPeer* p : others) JoinFromList(*p);
    Step(5);
    ASSERT_TRUE(PressSpawn(host));
    for (BotPeer* p : others) ASSERT_TRUE(PressSpawn(*p));
    StepSeconds(1.0f);  // hand-out at 0.1 s and 0.2 s, then the draw clip
  }
  // Puts the owner's soldier at `position`, facing +z, on its own peer; the pose stream carries it.
  // Its mouse look turns it back to the facing it had (its spawn point's, which the run's seed
  // picks) on the next frame, unless FaceForward follows.
  void Place(BotPeer& owner, const Vector3& position) {
    On(owner, [&] {
      Entity* s = Soldier(owner);
      s->transform()->SetPositionAndRotation(position, Quaternion::identity());
    });
  }
  // Puts it there facing +z for good: the mouse look starts again from that facing.
  void PlaceFacingForward(BotPeer& owner, const Vector3& position) {
    Place(owner, position);
    On(owner, [&] {
      Entity* s = Soldier(owner);
      auto* move = s->GetComponent<PlayerMovementController>();
      ASSERT_TRUE(move && move->PlayerMouseLook);
      move->PlayerMouseLook->Init(s->transform(), move->PlayerWeaponHolder.get());
    });
  }
  // Turns the shooter's barrel onto the given body part of the target as the shooter's peer
  // shows it, and takes the spread away, so the next shot hits it.
  void AimAt(BotPeer& shooter, BotPeer& target, const std::string& part) {
    On(shooter, [&] {
      PlayerWeapon* w = Weapon(shooter);
      Entity* body = SoldierOn(shooter, target)->FindChild("ThirdPersonBody/" + part);
      ASSERT_NE(body, nullptr) << part;
      w->baseInaccuracyhip = 0;
      w->triggerTime = 0;
      Transform* barrel = w->Weaponbarrel.get();
      barrel->SetRotation(Quaternion::LookRotation(body->transform()->position() - barrel->position()));
    });
  }
  // One frame with the trigger pulled, then released.
  void Shoot(BotPeer& shooter) {
    Keys(shooter).PressKey(KeyCode::Mouse0);
    Step();
    Keys(shooter).ReleaseKey(KeyCode::Mouse0);
    Step();
  }
};

}  // namespace sk::test
