// Applied skins in a match: the skin a player applied in the menu dresses that weapon in the
// player's own hands and on the third-person model every other peer shows, a later arrival
// included; a weapon without an applied skin keeps its own texture everywhere.
#include "WeaponKit.h"
#include "platform/graphics/Renderer.h"

using namespace sk;
using namespace sk::test;

namespace {

// The texture on the skinnable model of a weapon entity (first- or third-person).
const Texture* SkinOf(Entity* weapon) {
  Entity* model = weapon ? weapon->FindChild("Model") : nullptr;
  Renderer* r = model ? model->GetComponent<Renderer>() : nullptr;
  EXPECT_TRUE(r) << (weapon ? weapon->Path() : "no weapon");
  return r ? r->material.mainTexture : nullptr;
}

}  // namespace

TEST_F(WeaponScenario, TheAppliedSkinShowsInTheOwnersHandsAndOnEveryOtherPeer) {
  BotPeer& ann = AddPeer("Ann");
  BotPeer& bob = AddPeer("Bob");
  BotPeer& cid = AddPeer("Cid");
  Step(5);
  const int weaponId = On(ann, [] { return GameManager::instance()->PlayerPrimaryWeapon; });
  int skinId = -1;
  const Texture* skin = On(ann, [&]() -> const Texture* {
    Inventory* inv = Inventory::instance();
    for (std::size_t i = 1; i < inv->skins.size(); ++i)
      if (inv->skins[i].weapoID == weaponId) {
        skinId = static_cast<int>(i);
        break;
      }
    if (skinId < 0) return nullptr;
    inv->AddSkin(skinId);
    inv->ApplySkin(skinId);
    return inv->skins[skinId].skinTexture;
  });
  ASSERT_TRUE(skin) << "the catalogue has a skin for weapon " << weaponId;

  StartArmed(ann, {&bob});
  ASSERT_TRUE(Weapon(ann) && Weapon(bob));
  ASSERT_EQ(Weapon(ann)->WeaponID, weaponId);
  EXPECT_EQ(SkinOf(Manager(ann)->CurrentWeapon.get()), skin) << "in Ann's hands";
  EXPECT_EQ(SkinOf(HeldModel(bob, ann)), skin) << "Ann's soldier as Bob sees it";

  // Cid comes later: the stored weapon call dresses Ann's model for him too.
  JoinFromList(cid);
  StepSeconds(1.0f);
  EXPECT_EQ(SkinOf(HeldModel(cid, ann)), skin) << "Ann's soldier as Cid sees it";

  // Bob applied nothing: his weapon keeps the model's own texture on both peers.
  ASSERT_EQ(Weapon(bob)->WeaponID, weaponId) << "the same weapon as Ann's";
  EXPECT_NE(SkinOf(Manager(bob)->CurrentWeapon.get()), skin);
  EXPECT_NE(SkinOf(HeldModel(ann, bob)), skin);
  EXPECT_NE(SkinOf(HeldModel(cid, bob)), skin);
}
