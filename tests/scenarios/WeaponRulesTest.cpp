// The weapons' decided corner cases on the real content: a mode switch put away half-way, slot
// indices and the wrapping switch, the knife given once per soldier, a corpse's late equip, a
// refused rocket, a rocket that only splashes, impact effects on static and moving surfaces,
// and the sway's limits.
#include <gtest/gtest.h>

#include "WeaponKit.h"
#include "match/GameManager.h"
#include "match/NetMessageCatalogue.h"
#include "platform/graphics/Camera.h"
#include "player/PlayerInputManager.h"
#include "player/PlayerMovementController.h"
#include "weapons/PlayerWeaponSway.h"
#include "weapons/ProjectileBehaviour.h"

namespace sk::test {
namespace {

class WeaponRulesTest : public WeaponScenario {
 protected:
  static PlayerInputManager* Input(BotPeer& p) { return On(p, [] { return PlayerInputManager::instance(); }); }
  void Tap(BotPeer& p, KeyCode key) {
    Keys(p).PressKey(key);
    Step();
    Keys(p).ReleaseKey(key);
    Step();
  }
  static int Named(BotPeer& p, const std::string& name, bool rootsOnly = false) {
    return On(p, [&] {
      int n = 0;
      for (Entity* e : p.runtime().AllEntities()) n += e->name() == name && (!rootsOnly || !e->Parent());
      return n;
    });
  }
};

TEST_F(WeaponRulesTest, ModeSwitchPutAwayHalfWayLeavesTheWeaponAbleToFireInItsOwnMode) {
  BotPeer& a = AddPeer("Ann");
  StartArmed(a, {});
  PlayerWeapon* m4 = Weapon(a);
  ASSERT_EQ(m4->WeaponName, "M4");
  ASSERT_NE(m4->SecondMode, PlayerWeapon::WeaponType::none);
  Tap(a, KeyCode::N);
  EXPECT_FALSE(m4->CanSwitchWeaponMode) << "switching";
  Tap(a, KeyCode::Alpha1);  // the pistol, before the switch clip ends
  StepSeconds(1);
  On(a, [&] { Manager(a)->EquipWeapon(1); });
  StepSeconds(1);
  EXPECT_TRUE(m4->CanSwitchWeaponMode);
  EXPECT_FALSE(m4->inSecondMode());
  EXPECT_TRUE(Input(a)->IsAuto) << "still the automatic first mode";
  const int before = m4->Ammoleft;
  Keys(a).PressKey(KeyCode::Mouse0);
  Step(12);
  Keys(a).ReleaseKey(KeyCode::Mouse0);
  Step();
  EXPECT_EQ(before - m4->Ammoleft, 2);

  // A finished switch to single fire survives being put away: back in hand, single fire.
  Tap(a, KeyCode::N);
  StepSeconds(1);
  EXPECT_TRUE(m4->inSecondMode()) << m4->CanSwitchWeaponMode;
  EXPECT_FALSE(Input(a)->IsAuto);
  On(a, [&] { Manager(a)->EquipWeapon(2); });
  StepSeconds(1);
  On(a, [&] { Manager(a)->EquipWeapon(1); });
  Step();
  EXPECT_TRUE(m4->inSecondMode());
  EXPECT_FALSE(Input(a)->IsAuto);
  // Both modes fire bullets; the switch still goes back to the first.
  StepSeconds(1);
  Tap(a, KeyCode::N);
  StepSeconds(1);
  EXPECT_FALSE(m4->inSecondMode());
  EXPECT_TRUE(Input(a)->IsAuto);
}

TEST_F(WeaponRulesTest, SlotsAreCheckedTheSwitchWrapsAndTheKnifeComesOncePerSoldier) {
  BotPeer& a = AddPeer("Ann");
  StartArmed(a, {});
  PlayerWeaponManager* m = Manager(a);
  On(a, [&] {
    m->EquipWeapon(7);
    m->EquipWeapon(-1);
    m->TakeWeapon(3);
  });
  EXPECT_TRUE(a.runtime().log().Contains(LogLevel::Error, "no weapon in slot 7"));
  EXPECT_TRUE(a.runtime().log().Contains(LogLevel::Error, "TakeWeapon: no slot 3"));
  EXPECT_EQ(Weapon(a)->WeaponName, "M4") << "a bad slot changes nothing";
  On(a, [&] {
    m->GiveWeapon(11);
    m->GiveWeapon(-3);
  });
  EXPECT_TRUE(a.runtime().log().Contains(LogLevel::Error, "Cant find: unknown of type weaponfile with that name!"));
  On(a, [&] {
    Gm(a)->NotAllowedWeapons = {3};
    m->GiveWeapon(3);
  });
  EXPECT_TRUE(a.runtime().log().Contains(LogLevel::Error, "This weapon is disabled by the server!"));
  EXPECT_EQ(Loadout(a).size(), 3u);

  // Leaving a vehicle enables the manager again: nothing more is given.
  On(a, [&] {
    m->SetEnabled(false);
    m->SetEnabled(true);
  });
  StepSeconds(0.5f);
  EXPECT_EQ(Loadout(a), (std::vector<std::string>{"Knife", "M4", "Pistol"}));

  // Slot 0 taken with slot 2 last equipped: the switch wraps to the new count.
  On(a, [&] { m->EquipWeapon(2); });
  StepSeconds(1);
  On(a, [&] { m->TakeWeapon(0); });
  Step();
  EXPECT_EQ(Loadout(a), (std::vector<std::string>{"M4", "Pistol"}));
  EXPECT_EQ(Weapon(a), nullptr) << "nothing in hand until the next equip";
  Tap(a, KeyCode::Alpha1);
  ASSERT_NE(Weapon(a), nullptr);
  EXPECT_EQ(m->CurrentWeaponInt, 1);
  EXPECT_EQ(Weapon(a)->WeaponName, "Pistol");
}

TEST_F(WeaponRulesTest, ACorpseNeverFiresEvenWhenALateEquipLands) {
  BotPeer& a = AddPeer("Ann");
  CreateRoom(a, "DM", 10);
  Step(5);
  ASSERT_TRUE(PressSpawn(a));
  Step(3);
  // Dead before the 0.2 s equip.
  On(a, [&] {
    auto* stats = Soldier(a)->GetComponent<PlayerStats>();
    NetCalls::ApplyPlayerDamage(stats->PlayerNetView.get(), MessageTarget::All, 999, "World", a.net().LocalPlayer(),
                                1.0f, true);
  });
  StepSeconds(0.5f);
  ASSERT_FALSE(Soldier(a)->GetComponent<PlayerStats>()->isAlive);
  EXPECT_EQ(Weapon(a), nullptr);
  Keys(a).PressKey(KeyCode::Mouse0);
  Step(30);
  for (const Ref<Entity>& w : Manager(a)->PlayerInventory) {
    auto* weapon = w->GetComponent<PlayerWeapon>();
    EXPECT_EQ(weapon->Ammoleft, weapon->ClipSize) << weapon->WeaponName;
  }
}

TEST_F(WeaponRulesTest, ARefusedLaunchCostsNothingAndARocketWithoutEffectStillSplashes) {
  BotPeer& a = AddPeer("Ann");
  BotPeer& b = AddPeer("Bob");
  StartArmed(a, {&b});
  PlaceFacingForward(a, Vector3{20, 0, -45});  // toward Bob: the rocket leaves clear of her own body
  Place(b, Vector3{20, 0, -30});
  StepSeconds(1.5f);
  On(a, [&] { Manager(a)->GiveWeapon(7); });
  On(a, [&] { Manager(a)->EquipWeapon(3); });
  StepSeconds(1.0f);
  PlayerWeapon* launcher = Weapon(a);
  ASSERT_EQ(launcher->WeaponName, "Launcher");

  // A projectile the catalogue does not allow: no rocket, no cartridge, no message.
  const TemplateRef rocket = launcher->Projectile;
  launcher->Projectile = On(a, [&] { return a.runtime().FindTemplate("PropDebris"); });
  AimAt(a, b, "Pelvis");
  Shoot(a);
  EXPECT_EQ(launcher->Ammoleft, 1);
  EXPECT_TRUE(a.runtime().log().Contains(LogLevel::Error, "not a networked template"));

  // The owner's rocket without an explosion effect: its splash still lands.
  launcher->Projectile = rocket;
  StepSeconds(1.6f);
  AimAt(a, b, "Pelvis");
  Keys(a).PressKey(KeyCode::Mouse0);
  Step();
  Keys(a).ReleaseKey(KeyCode::Mouse0);
  EXPECT_EQ(launcher->Ammoleft, 0);
  auto* flying = On(a, [&] { return a.runtime().FindObjectOfType<ProjectileBehaviour>(); });
  ASSERT_NE(flying, nullptr);
  flying->ExplodeOnImpact = false;
  StepSeconds(1.0f);
  EXPECT_LT(Stats(b, b)->PlayerHealth, 100);
  EXPECT_EQ(Named(a, "RocketExplosion"), 0);
}

TEST_F(WeaponRulesTest, ImpactsStayInTheWorldOnStaticSurfacesAndRideOnBodies) {
  BotPeer& a = AddPeer("Ann");
  BotPeer& b = AddPeer("Bob");
  StartArmed(a, {&b});
  Place(a, Vector3{20, 0, -40});
  Place(b, Vector3{20, 0, -30});
  StepSeconds(1.5f);
  // Into the ground (a scaled static box): the effect is a root in the world.
  On(a, [&] {
    PlayerWeapon* w = Weapon(a);
    w->baseInaccuracyhip = 0;
    w->Weaponbarrel->SetRotation(Quaternion::LookRotation(Vector3{0, -1, 0.2f}));
  });
  Shoot(a);
  EXPECT_EQ(Named(a, "Impact_Concrete", true), 1);
  StepSeconds(0.5f);
  AimAt(a, b, "Torso");
  Shoot(a);
  EXPECT_EQ(Named(a, "Impact_Flesh"), 1);
  EXPECT_EQ(Named(a, "Impact_Flesh", true), 0) << "it rides on the body part";
  StepSeconds(2.5f);
  EXPECT_EQ(Named(a, "Impact_Concrete"), 0) << "gone after its time";
}

TEST_F(WeaponRulesTest, AimingNarrowsTheViewAndRunningBlocksTheTriggerButNotAManualReload) {
  BotPeer& a = AddPeer("Ann");
  StartArmed(a, {});
  PlayerWeapon* m4 = Weapon(a);
  Camera* camera = m4->PlayerCamera.get();
  ASSERT_NE(camera, nullptr);
  Keys(a).PressKey(KeyCode::Mouse1);
  Step(30);
  EXPECT_NEAR(camera->fieldOfView, m4->AimFov, 0.1f);
  EXPECT_TRUE(m4->IsAiming);
  EXPECT_FALSE(Ui(a)->Crosshair->activeSelf());
  EXPECT_FLOAT_EQ(m4->triggerTime, 3 * m4->baseInaccuracyaim);
  Keys(a).ReleaseKey(KeyCode::Mouse1);
  Step(30);
  EXPECT_NEAR(camera->fieldOfView, 65, 0.1f);
  EXPECT_TRUE(Ui(a)->Crosshair->activeSelf());

  // Running: no shot; a reload asked for still starts.
  auto* movement = Soldier(a)->GetComponent<PlayerMovementController>();
  const int before = m4->Ammoleft;
  m4->Ammoleft = before - 1;
  On(a, [&] {
    Input(a)->Attack = true;
    movement->PlayerWalkingState = WalkingState::Running;
    m4->GetPlayerInput();
    Input(a)->Attack = false;
  });
  EXPECT_EQ(m4->Ammoleft, before - 1) << "running blocks the trigger";
  On(a, [&] {
    Input(a)->Reload = true;
    movement->PlayerWalkingState = WalkingState::Running;
    m4->GetPlayerInput();
    Input(a)->Reload = false;
  });
  EXPECT_TRUE(m4->reloadPending());
}

TEST_F(WeaponRulesTest, SwayStaysWithinItsLimits) {
  BotPeer& a = AddPeer("Ann");
  StartArmed(a, {});
  auto* sway = Soldier(a)->GetComponentInChildren<PlayerWeaponSway>(true);
  ASSERT_NE(sway, nullptr);
  PlayerInputManager* in = Input(a);
  // A wide drag every frame (written after the input manager's own frame by the sway's caller).
  for (int i = 0; i < 240; ++i) {
    On(a, [&] {
      in->MouseX = 500;
      in->MouseY = -500;
      in->InputX = 1;
      sway->HandleWeaponSway();
    });
    Step();
  }
  const Vector3 shift = sway->transform()->localPosition() - sway->def;
  EXPECT_LE(std::fabs(shift.x), sway->maxAmount + 1e-4f);
  EXPECT_LE(std::fabs(shift.y), sway->maxAmount + 1e-4f);
  const Vector3 e = sway->transform()->localEulerAngles();
  for (float angle : {e.x, e.y, e.z}) {
    const float a180 = angle > 180 ? angle - 360 : angle;
    EXPECT_LE(std::fabs(a180), sway->maxTilt + 1) << "the weapon is never turned over";
  }
}

}  // namespace
}  // namespace sk::test
