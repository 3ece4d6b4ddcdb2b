// The shop, the inventory view and the money label of the main menu, used by pressing their
// buttons; and the weapon viewer scene.
#include "EconomyKit.h"
#include "economy/ItemVisualize.h"
#include "economy/OpenCase.h"
#include "economy/VizualizeInventory.h"
#include "economy/VisualizeMoney.h"
#include "platform/input/InputSystem.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiDriver.h"

using namespace sk;
using namespace sk::test;

namespace {

// Yields null for a null entity as well as for one without the component, so the shop test can
// assert on the result before reading its labels. The inventory test dereferences the result
// directly and relies on each child of Items being a tile.
ItemVisualize* Tile(Entity* e) { return e ? e->GetComponent<ItemVisualize>() : nullptr; }

}  // namespace

TEST_F(EconomyScenario, ShopListsTheCatalogueAndSellsOnATap) {
  Peer& a = Start("a");
  Settle(8);
  Inventory& inv = Inv(a);
  // 600 lies between the price of case 0 (500) and that of case 1 (1500), so one tap is refused
  // and the next one leaves 600 - 500 = 100.
  inv.SetMoney(600);
  Settle(1);
  EXPECT_EQ(Label(a, "Canvas/MoneyLabel"), "600 $");

  Press(a, kMenuPanel + "/ShopButton");
  ASSERT_TRUE(Active(a, kShopPanel));
  Settle(1);  // the shop builds on its first frame
  const auto tiles = Children(UiDriver::FindEntity(*a.runtime, kShopPanel + "/Items"));
  ASSERT_EQ(tiles.size(), inv.cases.size());
  // The comparison above would also hold for an empty catalogue and an empty shop, and the loop
  // would then check nothing; the fixed count rules that out.
  ASSERT_EQ(tiles.size(), 3u);
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(Tile(tiles[i]));
    EXPECT_EQ(Tile(tiles[i])->nameItem->text, inv.cases[i].name);
    EXPECT_EQ(Tile(tiles[i])->priceText->text, VisualizeMoney::Dollar(inv.cases[i].price));
    EXPECT_EQ(Tile(tiles[i])->sprite->sprite, inv.cases[i].icon);
  }
  // The loop builds its expected prices with VisualizeMoney::Dollar itself, so this literal is
  // what pins the format, and with it the price of case 0.
  EXPECT_EQ(Tile(tiles[0])->priceText->text, "500 $");

  Tap(a, tiles[1]);  // 1500 $: too dear
  EXPECT_EQ(inv.money(), 600);
  EXPECT_TRUE(inv.casesInInventory.empty());
  Tap(a, tiles[0]);
  EXPECT_EQ(inv.money(), 100);
  ASSERT_EQ(inv.casesInInventory.size(), 1u);
  EXPECT_EQ(inv.casesInInventory[0].id, 0);
  EXPECT_EQ(Label(a, "Canvas/MoneyLabel"), "600 $") << "the label repaints in its next frame";
  Settle(1);
  EXPECT_EQ(Label(a, "Canvas/MoneyLabel"), "100 $");

  // The label repaints only on a change (a label written by hand stays until money moves).
  On(a, [&] { UiDriver::FindEntity(*a.runtime, "Canvas/MoneyLabel")->GetComponent<Text>()->text = "x"; });
  // Two frames give a label that repainted on each frame the chance to overwrite the "x".
  Settle(2);
  EXPECT_EQ(Label(a, "Canvas/MoneyLabel"), "x");
  inv.AddMoney(5);
  Settle(1);
  EXPECT_EQ(Label(a, "Canvas/MoneyLabel"), "105 $");

  Press(a, kShopPanel + "/CloseButton");
  EXPECT_FALSE(Active(a, kShopPanel));
  EXPECT_TRUE(Active(a, kMenuPanel));
}

TEST_F(EconomyScenario, InventoryViewListsCasesThenSkinsAndTintsTheAppliedOnes) {
  Peer& a = Start("a");
  Settle(8);
  Inventory& inv = Inv(a);
  On(a, [&] {
    // The same case goes in twice so that two tiles look alike; only entryKey tells the entries
    // apart.
    inv.AddCase(1);
    inv.AddCase(1);
    for (int skin : {1, 2, 3, 5}) inv.AddSkin(skin);  // 1, 2: M4; 3: AK; 5: Pistol
    // Skins 1 and 5 belong to different weapons, so applying the second leaves the first applied.
    inv.ApplySkin(1);
    inv.ApplySkin(5);
  });
  Press(a, kMenuPanel + "/InventoryButton");
  ASSERT_TRUE(Active(a, kInventoryPanel));
  Entity* items = UiDriver::FindEntity(*a.runtime, kInventoryPanel + "/Items");
  const Color select = a.runtime->Singleton<VizualizeInventory>()->selectColor;

  // Both lambdas walk the children afresh on each call, because a tap rebuilds the view and tile
  // pointers taken earlier may no longer belong to it.
  auto tinted = [&] {
    std::vector<std::string> names;
    for (Entity* tile : Children(items))
      if (tile->GetComponent<Image>()->color == select) names.push_back(Tile(tile)->nameItem->text);
    return names;
  };
  auto names = [&] {
    std::vector<std::string> out;
    for (Entity* tile : Children(items)) out.push_back(Tile(tile)->nameItem->text);
    return out;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{inv.cases[1].name, inv.cases[1].name, inv.skins[1].name,
                                               inv.skins[2].name, inv.skins[3].name, inv.skins[5].name}));
  EXPECT_EQ(tinted(), (std::vector<std::string>{inv.skins[1].name, inv.skins[5].name}))
      << "one tile per weapon with an applied skin; the AK's skin is untinted";

  // Tapping the M4's other skin applies it; the view rebuilds at once.
  Tap(a, Children(items)[3]);
  // Tile 3 is skin 2: two case tiles come first, then skins 1, 2, 3 and 5. It takes the place of
  // skin 1 because both are for the M4, while the pistol's skin stays.
  EXPECT_EQ(tinted(), (std::vector<std::string>{inv.skins[2].name, inv.skins[5].name}));
  // The test asks for no save, so applying the skin has to write the file by itself.
  EXPECT_EQ(Read(SaveFile("a")), R"({"cases":[1,1],"skins":[1,2,3,5],"allowedSkins":[2,5],"money":0})");

  // Tapping the second of two like cases opens the second entry.
  const uint64_t secondKey = inv.casesInInventory[1].entryKey;
  // The key was read beforehand because opening a case removes its entry from the list.
  Tap(a, Children(items)[1]);
  OpenCase& roulette = *a.runtime->Singleton<OpenCase>();
  EXPECT_TRUE(roulette.isOpening);
  // Both entries hold case 1, so this cannot tell which of them was opened; the key comparison
  // below does.
  EXPECT_EQ(roulette.nowCaseIDSloat, 1);
  ASSERT_EQ(inv.casesInInventory.size(), 1u);
  EXPECT_NE(inv.casesInInventory[0].entryKey, secondKey) << "the first entry stays";
}

TEST_F(EconomyScenario, WorkshopShowsOneWeaponPerKeyAndEscapeReturnsToTheMenu) {
  Peer& a = Start("a");
  On(a, [&] { a.runtime->LoadScene("Icon_Workshop"); });
  Settle(1);
  ASSERT_EQ(a.scene(), "Icon_Workshop");
  // Joins the names of the active weapons, so two shown at once ("M4AK") fail the comparison just
  // as none ("") does.
  auto shown = [&] {
    std::string out;
    for (const char* w : {"M4", "AK", "Shotgun"})
      if (UiDriver::FindEntity(*a.runtime, std::string("WeaponStand/") + w)->activeSelf()) out += w;
    return out;
  };
  EXPECT_EQ(shown(), "M4");
  InputSystem& keys = a.runtime->Service<InputSystem>();
  struct Row {
    std::vector<KeyCode> pressed;
    const char* shown;
  };
  // Rows run in sequence on one scene, each starting from the weapon the last one left. In the
  // third, the shotgun is already out and pressing 3 and 1 together must not bring up the M4.
  for (const Row& row : {Row{{KeyCode::Alpha2}, "AK"}, Row{{KeyCode::Alpha3}, "Shotgun"},
                         Row{{KeyCode::Alpha3, KeyCode::Alpha1}, "Shotgun"}, Row{{KeyCode::Alpha1}, "M4"}}) {
    for (KeyCode k : row.pressed) keys.PressKey(k);
    Settle(1);
    // The keys are up for a frame before the next row, so Alpha3 in the third row is a new press.
    for (KeyCode k : row.pressed) keys.ReleaseKey(k);
    Settle(1);
    EXPECT_EQ(shown(), row.shown);
  }
  keys.PressKey(KeyCode::Escape);
  Settle(2);
  EXPECT_EQ(a.scene(), "MainMenu");
}
