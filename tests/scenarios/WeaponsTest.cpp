// Weapons in a match on the real content, peers A, B, C and a later arrival D: the spawn
// loadout and the model everyone sees in the hand, the fire modes and the fire rate, bursts,
// reloads, switching, hits with their damage, money and hit marker, the kill feed, pellets,
// friendly fire, rockets, and bullets through trigger volumes.
#include <gtest/gtest.h>

#include "WeaponKit.h"
#include "match/GameManager.h"
#include "match/KillsDeathsExtensions.h"
#include "player/PlayerBodyPartMultiplier.h"
#include "platform/anim/Animator.h"
#include "platform/physics/BoxCollider.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "player/PlayerInputManager.h"
#include "weapons/DestroyableObject.h"
#include "weapons/ProjectileBehaviour.h"

namespace sk::test {
namespace {

class WeaponsTest : public WeaponScenario {
 protected:
  static int Shots(BotPeer& p, int before) { return before - Weapon(p)->Ammoleft; }
  void Equip(BotPeer& p, int slot) {
    On(p, [&] { Manager(p)->EquipWeapon(slot); });
    StepSeconds(1.0f);  // past the draw clip
  }
  // Gives the catalogue weapon and takes it in hand.
  void Take(BotPeer& p, int weaponId) {
    On(p, [&] { Manager(p)->GiveWeapon(weaponId); });
    Equip(p, static_cast<int>(Manager(p)->PlayerInventory.size()) - 1);
  }
  static std::string FeedText(BotPeer& p) {
    std::string all;
    InGameUI* ui = Ui(p);
    for (Transform* line : ui->KillfeedPanel->transform()->children())
      if (auto* t = line->entity()->GetComponentInChildren<Text>(true)) all += t->text + "\n";
    return all;
  }
};

TEST_F(WeaponsTest, SpawnLoadoutIsKnifeThenTheModesWeaponsWithTheFirstOneShownToEveryone) {
  BotPeer& a = AddPeer("Ann");
  BotPeer& b = AddPeer("Bob");
  BotPeer& c = AddPeer("Cid");
  CreateRoom(a, "DM", 10);
  JoinFromList(b);
  JoinFromList(c);
  Step(5);
  ASSERT_TRUE(PressSpawn(a));
  StepSeconds(0.15f);
  EXPECT_EQ(Loadout(a), (std::vector<std::string>{"Knife", "M4", "Pistol"}));
  ASSERT_NE(Weapon(a), nullptr);
  EXPECT_EQ(Weapon(a)->WeaponName, "Knife") << "the mode equips slot 0 at 0.1 s";
  StepSeconds(0.1f);
  ASSERT_NE(Weapon(a), nullptr);
  EXPECT_EQ(Weapon(a)->WeaponName, "M4") << "the manager equips slot 1 at 0.2 s";
  Step(5);
  for (BotPeer* p : {&b, &c}) {
    Entity* model = HeldModel(*p, a);
    ASSERT_NE(model, nullptr) << p->name();
    EXPECT_EQ(model->name(), "TP_M4");
    EXPECT_TRUE(model->activeInHierarchy()) << p->name();
  }
  ASSERT_NE(HeldModel(a, a), nullptr);
  EXPECT_FALSE(HeldModel(a, a)->activeInHierarchy()) << "the owner sees the first-person weapon only";
  EXPECT_EQ(TextOf(Ui(a)->WeaponNameText), "M4");
  EXPECT_EQ(TextOf(Ui(a)->WeaponCurrentMagazineAmmoText), "30");
  EXPECT_EQ(TextOf(Ui(a)->WeaponReserveClipsText), "4");

  // A later arrival gets the stored weapon call: one model, the M4.
  BotPeer& d = AddPeer("Dan");
  JoinFromList(d);
  Step(30);
  ASSERT_NE(SoldierOn(d, a), nullptr);
  ASSERT_NE(HeldModel(d, a), nullptr);
  EXPECT_EQ(HeldModel(d, a)->name(), "TP_M4");
  int models = 0;
  On(d, [&] {
    for (Entity* e : d.runtime().AllEntities()) models += e->name().rfind("TP_", 0) == 0;
  });
  EXPECT_EQ(models, 1);
}

TEST_F(WeaponsTest, CoarseFramesGiveTheSameLoadoutAndTheSameWeaponInHand) {
  BotPeer& a = AddPeer("Ann");
  CreateRoom(a, "DM", 10);
  Step(5);
  ASSERT_TRUE(PressSpawn(a));
  FastForward(1.0f, 0.25f);
  EXPECT_EQ(Loadout(a), (std::vector<std::string>{"Knife", "M4", "Pistol"}));
  ASSERT_NE(Weapon(a), nullptr);
  EXPECT_EQ(Weapon(a)->WeaponName, "M4");
}

TEST_F(WeaponsTest, FireModesKeepTheirRate) {
  BotPeer& a = AddPeer("Ann");
  StartArmed(a, {});
  Place(a, Vector3{20, 0, -40});
  StepSeconds(0.5f);

  // Automatic at 0.1 s, held for one second: ten shots.
  int before = Weapon(a)->Ammoleft;
  Keys(a).PressKey(KeyCode::Mouse0);
  Step(60);
  Keys(a).ReleaseKey(KeyCode::Mouse0);
  Step();
  EXPECT_EQ(Shots(a, before), 10);

  // A rate below one frame: at most one shot per frame.
  Weapon(a)->FireRate = 0.001f;
  before = Weapon(a)->Ammoleft;
  Keys(a).PressKey(KeyCode::Mouse0);
  Step(8);
  Keys(a).ReleaseKey(KeyCode::Mouse0);
  Step();
  EXPECT_EQ(Shots(a, before), 8);

  // Single fire (the pistol) held for sixty frames: one shot.
  Equip(a, 2);
  before = Weapon(a)->Ammoleft;
  Keys(a).PressKey(KeyCode::Mouse0);
  Step(60);
  Keys(a).ReleaseKey(KeyCode::Mouse0);
  Step();
  EXPECT_EQ(Shots(a, before), 1);

  // The burst rifle with two cartridges: two shots, and the burst lasts 3 x 0.07 + 0.2 s.
  Take(a, 9);
  PlayerWeapon* burst = Weapon(a);
  ASSERT_EQ(burst->WeaponName, "Burst Rifle");
  burst->Ammoleft = 2;
  burst->Clips = 0;
  Keys(a).PressKey(KeyCode::Mouse0);
  Step();
  Keys(a).ReleaseKey(KeyCode::Mouse0);
  EXPECT_TRUE(burst->Bursting);
  StepSeconds(0.38f);
  EXPECT_TRUE(burst->Bursting);
  EXPECT_EQ(burst->Ammoleft, 0);
  StepSeconds(0.06f);
  EXPECT_FALSE(burst->Bursting);
}

TEST_F(WeaponsTest, ReloadSpendsOneClipOthersSeeItAndSwitchingAbandonsIt) {
  BotPeer& a = AddPeer("Ann");
  BotPeer& b = AddPeer("Bob");
  StartArmed(a, {&b});
  PlayerWeapon* m4 = Weapon(a);
  ASSERT_EQ(m4->WeaponName, "M4");
  m4->Ammoleft = 5;
  m4->Clips = 2;
  Animator* bodyOnB = SoldierOn(b, a)->FindChild("ThirdPersonBody")->GetComponent<Animator>();

  // The reload held through its end: every frame asks for one while the clip is not full, the
  // frame where the clip has ended and the completion is still due included. One clip.
  float until = a.runtime().time() + m4->WeaponReloadAnimation->length + 0.5f;
  auto held = [&] {
    On(a, [&] {
      if (m4->Clips > 0 && m4->Ammoleft != m4->ClipSize) m4->ReloadWeapon();
    });
  };
  held();
  Step(5);
  EXPECT_TRUE(bodyOnB->GetBool("Reloading")) << "B sees the reload on A's body";
  while (a.runtime().time() < until) {
    held();
    Step();
  }
  EXPECT_EQ(m4->Ammoleft, 30);
  EXPECT_EQ(m4->Clips, 1);
  Step(5);
  EXPECT_FALSE(bodyOnB->GetBool("Reloading"));

  // Switching away mid-reload abandons it: back on the M4 the counts are as they were.
  m4->Ammoleft = 5;
  On(a, [&] { m4->ReloadWeapon(); });
  StepSeconds(0.5f);
  Keys(a).PressKey(KeyCode::Alpha1);
  Step();
  Keys(a).ReleaseKey(KeyCode::Alpha1);
  StepSeconds(3);
  EXPECT_EQ(Weapon(a)->WeaponName, "Pistol");
  EXPECT_EQ(m4->Ammoleft, 5);
  EXPECT_EQ(m4->Clips, 1);
  Equip(a, 1);
  EXPECT_EQ(m4->Ammoleft, 5);
  EXPECT_EQ(m4->Clips, 1);

  // The last clip spent: an empty weapon with no clips does not reload, and a completion due
  // with no clip left does nothing.
  m4->Ammoleft = 0;
  m4->Clips = 0;
  On(a, [&] { m4->WaitTillReload(); });
  EXPECT_EQ(m4->Ammoleft, 0);
  EXPECT_EQ(m4->Clips, 0);
}

TEST_F(WeaponsTest, HeadShotHurtsEveryCopyPaysTheShooterAndTheKillIsInEveryFeed) {
  BotPeer& a = AddPeer("Ann");
  BotPeer& b = AddPeer("Bob");
  BotPeer& c = AddPeer("Cid");
  StartArmed(a, {&b, &c});
  Place(a, Vector3{20, 0, -40});
  Place(b, Vector3{20, 0, -30});
  Place(c, Vector3{40, 0, -40});
  StepSeconds(1.5f);
  const int money = Money(a);
  const int damage = Weapon(a)->Damage;
  const float head = SoldierOn(a, b)->FindChild("ThirdPersonBody/Head")->GetComponent<PlayerBodyPartMultiplier>()->DamageModifier;

  AimAt(a, b, "Head");
  Shoot(a);
  Step(5);
  const int expected = 100 - Mathf::RoundToInt(damage * head);
  for (BotPeer* p : {&a, &b, &c}) EXPECT_EQ(Stats(*p, b)->PlayerHealth, expected) << p->name();
  EXPECT_EQ(Money(a), money + damage) << "the money is the weapon's damage, whatever the body part";
  EXPECT_FLOAT_EQ(Ui(a)->Hitmarker->color.a, 1.0f);

  // Hits until B falls; the feed reads the same everywhere.
  for (int i = 0; i < 10 && Stats(b, b)->isAlive; ++i) {
    StepSeconds(0.2f);
    AimAt(a, b, "Torso");
    Shoot(a);
    Step(5);
  }
  Step(10);
  EXPECT_FALSE(Stats(b, b)->isAlive);
  for (BotPeer* p : {&a, &b, &c}) EXPECT_NE(FeedText(*p).find("Ann [M4] Bob"), std::string::npos) << p->name();

  // A dead soldier on the shooter's peer takes no more hits: no marker, no message, no money.
  const int after = Money(a);
  StepSeconds(1.2f);
  AimAt(a, b, "Torso");
  Shoot(a);
  Step(5);
  EXPECT_EQ(Money(a), after);
}

TEST_F(WeaponsTest, PelletsSendOneMessageEachAndEarnNothing) {
  BotPeer& a = AddPeer("Ann");
  BotPeer& b = AddPeer("Bob");
  StartArmed(a, {&b});
  Place(a, Vector3{20, 0, -40});
  PlaceFacingForward(b, Vector3{20, 0, -37});  // his back squarely to Ann: the torso in her line, not an arm
  StepSeconds(1.5f);
  Take(a, 6);
  ASSERT_EQ(Weapon(a)->WeaponName, "Shotgun");
  const int money = Money(a);
  AimAt(a, b, "Torso");
  Weapon(a)->pelletsPerShot = 10;
  m_heard.Clear();
  // Enough health on every copy to count every pellet.
  for (BotPeer* p : {&a, &b}) Stats(*p, b)->PlayerHealth = 1000;
  Shoot(a);
  Step(5);
  // Ten pellets at 12 on the torso (x1): ten messages, 120 in all, on every copy.
  EXPECT_TRUE(m_heard.HeardOnEach({&a, &b}, Call("ApplyPlayerDamage"), 10));
  for (BotPeer* p : {&a, &b}) EXPECT_EQ(Stats(*p, b)->PlayerHealth, 1000 - 10 * 12) << p->name();
  EXPECT_EQ(Money(a), money) << "pellets earn nothing";
}

TEST_F(WeaponsTest, FriendlyFireHurtsNobodyButStillPaysAndMarks) {
  BotPeer& a = AddPeer("Ann");
  BotPeer& b = AddPeer("Bob");
  CreateRoom(a, "TDM", 10);
  JoinFromList(b);
  Step(5);
  // Both on the red side (as the team menu's red button does).
  for (BotPeer* p : {&a, &b}) On(*p, [&] { Gm(*p)->SpawnPlayer("red"); });
  StepSeconds(1.0f);
  ASSERT_NE(Soldier(a), nullptr);
  ASSERT_NE(Soldier(b), nullptr);
  Place(a, Vector3{20, 0, -40});
  Place(b, Vector3{20, 0, -30});
  StepSeconds(1.5f);
  const int money = Money(a);
  AimAt(a, b, "Torso");
  Shoot(a);
  Step(5);
  EXPECT_EQ(Stats(a, b)->PlayerHealth, 100);
  EXPECT_EQ(Stats(b, b)->PlayerHealth, 100);
  EXPECT_EQ(Money(a), money + Weapon(a)->Damage);
  EXPECT_FLOAT_EQ(Ui(a)->Hitmarker->color.a, 1.0f);
}

TEST_F(WeaponsTest, BulletsWearDownTheTestModesProp) {
  BotPeer& a = AddPeer("Ann");
  BotPeer& b = AddPeer("Bob");
  StartArmed(a, {&b}, "Test");
  Place(a, Vector3{-7, 0, -8});
  StepSeconds(1.0f);
  auto prop = [](BotPeer& p) {
    return On(p, [&] { return p.runtime().FindObjectOfType<DestroyableObject>(); });
  };
  ASSERT_NE(prop(a), nullptr);
  On(a, [&] {
    PlayerWeapon* w = Weapon(a);
    w->baseInaccuracyhip = 0;
    w->triggerTime = 0;
    Transform* barrel = w->Weaponbarrel.get();
    barrel->SetRotation(Quaternion::LookRotation(prop(a)->transform()->position() - barrel->position()));
  });
  const int money = Money(a);
  Shoot(a);
  Step(5);
  for (BotPeer* p : {&a, &b}) EXPECT_FLOAT_EQ(prop(*p)->health, 100 - Weapon(a)->Damage) << p->name();
  EXPECT_EQ(Money(a), money) << "a prop is no player";
}

TEST_F(WeaponsTest, BulletsPassTriggerVolumesAndHitTheBodyBehind) {
  BotPeer& a = AddPeer("Ann");
  BotPeer& b = AddPeer("Bob");
  StartArmed(a, {&b});
  Place(a, Vector3{20, 0, -40});
  PlaceFacingForward(b, Vector3{20, 0, -30});  // his back squarely to Ann: the torso in her line, not an arm
  StepSeconds(1.5f);
  // A water volume between them on the shooter's peer (triggers block no ray).
  On(a, [&] {
    Entity* water = a.runtime().CreateEntity("Water");
    water->SetTag("Water");
    water->transform()->SetPosition(Vector3{20, 1.5f, -35});
    auto* box = water->AddComponent<BoxCollider>();
    box->isTrigger = true;
    box->size = Vector3{6, 4, 1};
  });
  Step(3);
  AimAt(a, b, "Torso");
  Shoot(a);
  Step(5);
  EXPECT_EQ(Stats(b, b)->PlayerHealth, 100 - Weapon(a)->Damage);
}

TEST_F(WeaponsTest, RocketSplashFallsWithDistanceOnlyTheOwnerSendsAndOneRocketKillsTwo) {
  EXPECT_EQ(ProjectileBehaviour::SplashDamage(150, 4, 0), 150);
  EXPECT_EQ(ProjectileBehaviour::SplashDamage(150, 4, 1), 112);
  EXPECT_EQ(ProjectileBehaviour::SplashDamage(150, 4, 2), 75);
  EXPECT_EQ(ProjectileBehaviour::SplashDamage(150, 4, 4), 0);
  EXPECT_EQ(ProjectileBehaviour::SplashDamage(150, 4, 6), 0) << "never grows past the radius";

  BotPeer& a = AddPeer("Ann");
  BotPeer& b = AddPeer("Bob");
  BotPeer& c = AddPeer("Cid");
  StartArmed(a, {&b, &c});
  Place(a, Vector3{20, 0, -45});
  Place(b, Vector3{20, 0, -30});
  Place(c, Vector3{21, 0, -30});
  StepSeconds(1.5f);
  Take(a, 7);
  ASSERT_EQ(Weapon(a)->WeaponName, "Launcher");
  for (PlayerStats* s : {Stats(b, b), Stats(c, c)}) s->PlayerHealth = 60;
  for (BotPeer* p : {&a, &b, &c})
    for (BotPeer* v : {&b, &c}) Stats(*p, *v)->PlayerHealth = 60;
  AimAt(a, b, "Pelvis");
  const int rockets = Weapon(a)->Ammoleft;
  Shoot(a);
  EXPECT_EQ(Weapon(a)->Ammoleft, rockets - 1);
  StepSeconds(1.5f);
  for (BotPeer* v : {&b, &c}) EXPECT_FALSE(Stats(*v, *v)->isAlive) << v->name() << " (one message each, from A)";
  int explosions = 0;
  On(a, [&] {
    for (Entity* e : a.runtime().AllEntities()) explosions += e->name() == "RocketExplosion";
  });
  EXPECT_EQ(explosions, 1) << "one explosion, though the rocket touched two soldiers";
  EXPECT_EQ(Stats(a, a)->PlayerHealth, 100) << "a launcher does not hurt its own user";
  int copies = 0;
  for (BotPeer* p : {&a, &b, &c})
    copies += On(*p, [&] { return static_cast<int>(p->runtime().FindObjectsOfType<ProjectileBehaviour>().size()); });
  EXPECT_EQ(copies, 0) << "the owner removed the rocket everywhere";
  Step(10);
  EXPECT_EQ(KillsDeathsExtensions::GetKills(a.net().LocalPlayer()), 2);
}

}  // namespace
}  // namespace sk::test
