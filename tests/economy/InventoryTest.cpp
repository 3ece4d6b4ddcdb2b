// The inventory on the real menu content: money and purchases, skins applied per weapon, the
// save file's document (written at pause, after purchases, loaded with what the catalogues no
// longer know), broken files set aside and the backup taken, and the run-long single instance.
#include <climits>

#include "EconomyKit.h"
#include "economy/SaveDataInventory.h"
#include "match/EventManager.h"

using namespace sk;
using namespace sk::test;

namespace {

// Runs the inventory inside a started peer and compares two views of it: the lists and money in
// memory, and the exact text of the save file. A test either lays a file down before the peer
// starts, because loading happens in the first frames, or changes the inventory afterwards and
// reads what was written. Purchases and skin changes reach the file at once, while money set or
// added directly waits for a pause, the end of a match, quitting or another save. Since files are
// compared as whole strings, member order and spacing count as well.
std::vector<int> OwnedCaseIds(const Inventory& inv) {
  std::vector<int> ids;
  for (const Case& c : inv.casesInInventory) ids.push_back(c.id);
  return ids;
}

}  // namespace

TEST_F(EconomyScenario, FreshInstallSavesAnEmptyDocumentAtPause) {
  Peer& a = Start("a");
  Inventory& inv = Inv(a);
  EXPECT_EQ(inv.money(), 0);
  EXPECT_TRUE(inv.casesInInventory.empty() && inv.skinsInInventory.empty());
  EXPECT_FALSE(std::filesystem::exists(SaveFile("a"))) << "nothing is written before there is something to keep";
  a.runtime->Pause(true);
  EXPECT_EQ(Read(SaveFile("a")), R"({"cases":[],"skins":[],"allowedSkins":[],"money":0})");
  a.runtime->Pause(false);  // resuming writes nothing new
  EXPECT_FALSE(std::filesystem::exists(DataDir("a") / "Invent.bak")) << "identical save: no need asked of it yet";
}

TEST_F(EconomyScenario, PurchasesArePaidExactlyAndSavedAtOnce) {
  Peer& a = Start("a");
  Inventory& inv = Inv(a);
  // The price is read from the catalogue, so the rows below follow the content if it changes.
  const int price = inv.cases[1].price;
  ASSERT_GT(price, 0);
  struct Row {
    int money;
    std::vector<int> casesAfter;
    int moneyAfter;
  };
  // Both purchases are tried in each row. With exactly one price the first succeeds and the second
  // is refused, leaving 0; one unit short, neither goes through; with 2 * price + 7 both do and 7
  // is left.
  for (const Row& row : {Row{price, {1}, 0}, Row{price - 1, {}, price - 1}, Row{2 * price + 7, {1, 1}, 7}}) {
    SCOPED_TRACE(row.money);
    // The rows share one inventory, so cases bought in the previous row must go first.
    inv.casesInInventory.clear();
    inv.SetMoney(row.money);
    On(a, [&] {
      inv.BuyCase(1);
      inv.BuyCase(1);
    });
    EXPECT_EQ(OwnedCaseIds(inv), row.casesAfter);
    EXPECT_EQ(inv.money(), row.moneyAfter);
  }
  // The last purchase reached the file without a pause.
  SaveDataInventory saved;
  std::string error;
  ASSERT_TRUE(SaveDataInventory::FromJson(Read(SaveFile("a")), saved, error)) << error;
  EXPECT_EQ(saved.cases, (std::vector<int>{1, 1}));
  EXPECT_EQ(saved.money, 7);
  EXPECT_EQ(inv.casesInInventory[1].price, 0) << "an owned copy carries no price";
}

TEST_F(EconomyScenario, MoneyStopsAtTheIntMaximumAndNeverGoesNegative) {
  Peer& a = Start("a");
  Inventory& inv = Inv(a);
  inv.SetMoney(INT_MAX - 5);
  // Only 5 of the 100 fit below INT_MAX; a plain int addition would overflow here.
  inv.AddMoney(100);
  EXPECT_EQ(inv.money(), INT_MAX);
  inv.AddMoney(1);
  EXPECT_EQ(inv.money(), INT_MAX);
  inv.SetMoney(3);
  // 3 - 10 would be -7, and the balance stops at 0 instead.
  inv.AddMoney(-10);
  EXPECT_EQ(inv.money(), 0);
}

TEST_F(EconomyScenario, OneSkinIsAppliedPerWeaponAndOnlyAnOwnedOne) {
  Peer& a = Start("a");
  Inventory& inv = Inv(a);
  // Skins 1 and 2 dress weapon 0 (M4), skin 3 weapon 1 (AK).
  ASSERT_EQ(inv.skins[1].weapoID, inv.skins[2].weapoID);
  const int w = inv.skins[1].weapoID;
  // Starts as true so that the check below proves GetSkin cleared it.
  bool have = true;
  const Skin& fallback = inv.GetSkin(w, have);
  EXPECT_FALSE(have);
  // Addresses are compared, so the fallback must be the catalogue entry itself and not a copy of
  // it.
  EXPECT_EQ(&fallback, &inv.skins[0]) << "catalogue entry 0 for a weapon without a skin";

  On(a, [&] {
    inv.AddSkin(1);
    inv.AddSkin(2);
    inv.AddSkin(2);  // owned already: nothing
    inv.ApplySkin(1);
    inv.ApplySkin(2);
    inv.ApplySkin(3);  // not owned: nothing
  });
  EXPECT_EQ(inv.skinsInInventory.size(), 2u);
  // Skins 1 and 2 dress the same weapon, so applying 2 replaces 1 instead of adding a second
  // entry.
  ASSERT_EQ(inv.allowedSkins.size(), 1u);
  EXPECT_EQ(inv.GetSkin(w, have).id, 2);
  EXPECT_TRUE(have);
  // Skin 3 was refused because it is not owned, so its weapon must still report no skin.
  inv.GetSkin(inv.skins[3].weapoID, have);
  EXPECT_FALSE(have);
  EXPECT_EQ(Read(SaveFile("a")), R"({"cases":[],"skins":[1,2],"allowedSkins":[2],"money":0})");
}

// What a document holds and what the inventory makes of it, and the save straight after.
TEST_F(EconomyScenario, SaveDocumentsLoadAndSaveBackAsTheyWere) {
  // One document with what it should become: the ids and money in memory after loading, then the
  // full text the next pause writes. In the "two for one weapon" row, skins [1,2,2,1] collapse to
  // {1,2}, and of the applied [1,2] the later one wins, leaving {2}.
  struct Row {
    const char* name;
    const char* file;
    std::vector<int> cases, skins, applied;
    int money;
    const char* savedAgain;
  };
  const std::vector<Row> rows = {
      {"consistent", R"({"cases":[0,0,2],"skins":[3,7],"allowedSkins":[7],"money":1250})", {0, 0, 2}, {3, 7}, {7},
       1250, R"({"cases":[0,0,2],"skins":[3,7],"allowedSkins":[7],"money":1250})"},
      {"no money", R"({"cases":[1],"skins":[4]})", {1}, {4}, {}, 0,
       R"({"cases":[1],"skins":[4],"allowedSkins":[],"money":0})"},
      {"applied but not owned", R"({"cases":[],"skins":[3],"allowedSkins":[5,3],"money":9})", {}, {3}, {3}, 9,
       R"({"cases":[],"skins":[3],"allowedSkins":[3],"money":9})"},
      {"two for one weapon, repeats", R"({"skins":[1,2,2,1],"allowedSkins":[1,2],"money":1})", {}, {1, 2}, {2}, 1,
       R"({"cases":[],"skins":[1,2],"allowedSkins":[2],"money":1})"},
      {"other members, negative and huge money", R"({"version":3,"money":-40,"cases":[2]})", {2}, {}, {}, 0,
       R"({"cases":[2],"skins":[],"allowedSkins":[],"money":0})"},
      {"money past the int", R"({"money":99999999999})", {}, {}, {}, INT_MAX,
       R"({"cases":[],"skins":[],"allowedSkins":[],"money":2147483647})"},
      // A catalogue that shrank: unknown ids are skipped now and written back, the rest loads.
      {"unknown ids", R"({"cases":[0,57,-1],"skins":[3,400],"allowedSkins":[400,3],"money":70})", {0}, {3}, {3}, 70,
       R"({"cases":[0,57,-1],"skins":[3,400],"allowedSkins":[3,400],"money":70})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The row's index names the peer, which gives each row its own data directory. This works
    // because row is a reference into the vector; a copy would make the subtraction meaningless.
    const std::string peer = "p" + std::to_string(&row - rows.data());
    // The file must exist before Start, which runs the frames in which the inventory loads.
    LayDown(peer, row.file);
    Peer& p = Start(peer);
    Inventory& inv = Inv(p);
    EXPECT_EQ(OwnedCaseIds(inv), row.cases);
    std::vector<int> skins, applied;
    for (const auto& [id, skin] : inv.skinsInInventory) skins.push_back(id);
    // allowedSkins is keyed by weapon, so the skin id comes from the value and not from the key.
    for (const auto& [weapon, skin] : inv.allowedSkins) applied.push_back(skin.id);
    EXPECT_EQ(skins, row.skins);
    EXPECT_EQ(applied, row.applied);
    EXPECT_EQ(inv.money(), row.money);
    // Odd contents such as unknown ids or negative money do not make a file broken, so nothing may
    // be set aside.
    EXPECT_TRUE(SetAside(peer).empty());
    p.runtime->Pause(true);
    // In the "unknown ids" row, 57, -1 and 400 are absent from the lists above yet return in the
    // text. Applied [400,3] comes back as [3,400], the known id first.
    EXPECT_EQ(Read(SaveFile(peer)), row.savedAgain);
  }
}

// A save file that cannot be read is moved aside untouched, the player is told in the log, and
// the backup is loaded in its place (or, without one, the inventory starts empty).
TEST_F(EconomyScenario, BrokenSaveFilesAreSetAsideAndTheBackupIsTaken) {
  // Written exactly as a save writes it, so the same string serves as the backup's content and as
  // the text expected after the next pause.
  const std::string good = R"({"cases":[1],"skins":[2],"allowedSkins":[2],"money":300})";
  struct Row {
    const char* name;
    std::string broken;
    bool withBackup;
  };
  const std::vector<Row> rows = {
      {"cut in half", good.substr(0, good.size() / 2), true},
      {"empty", "", true},
      {"garbage", "\x01\x02 not json at all \xff", false},
      {"not an object", "[1,2,3]", true},
      {"ids that are not numbers", R"({"cases":["one"],"money":5})", false},
      {"money not a number", R"({"cases":[1],"money":"lots"})", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string peer = "p" + std::to_string(&row - rows.data());
    LayDown(peer, row.broken);
    if (row.withBackup) LayDown(peer, good, "Invent.bak");
    Peer& p = Start(peer);
    Inventory& inv = Inv(p);
    EXPECT_TRUE(p.log().Contains(LogLevel::Error, "cannot be read")) << p.log().Dump();
    const auto aside = SetAside(peer);
    // Must stop the test on failure, because aside[0] is read next.
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(Read(aside[0]), row.broken) << "set aside as it was";
    // A broken file is rejected as a whole. The row with ids that are not numbers also holds money
    // 5, but without a backup the balance is 0, not 5.
    EXPECT_EQ(inv.money(), row.withBackup ? 300 : 0);
    EXPECT_EQ(inv.casesInInventory.size(), row.withBackup ? 1u : 0u);
    // Forces a new save, to show that it goes to the normal file name and leaves the one set aside
    // alone.
    p.runtime->Pause(true);
    EXPECT_EQ(Read(SaveFile(peer)), row.withBackup ? good : R"({"cases":[],"skins":[],"allowedSkins":[],"money":0})");
    EXPECT_EQ(Read(aside[0]), row.broken) << "and never written over";
  }
}

TEST_F(EconomyScenario, EachSaveKeepsThePreviousGoodFileAsTheBackup) {
  Peer& a = Start("a");
  Inventory& inv = Inv(a);
  // Enough for both purchases below; a refused second one would leave the file unchanged and fail
  // the last comparison.
  inv.SetMoney(5000);
  On(a, [&] { inv.BuyCase(0); });
  // Taken between the two purchases: the second save must turn exactly this text into the backup.
  const std::string first = Read(SaveFile("a"));
  On(a, [&] { inv.BuyCase(2); });
  EXPECT_EQ(Read(DataDir("a") / "Invent.bak"), first);
  EXPECT_NE(Read(SaveFile("a")), first);
  // No temporary files are left behind.
  for (const auto& entry : std::filesystem::directory_iterator(DataDir("a")))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

TEST_F(EconomyScenario, OneInventoryServesTheWholeRunAcrossSceneLoads) {
  Peer& a = Start("a");
  // Kept as a pointer so that the later checks compare identity, not merely equal contents.
  Inventory* first = &Inv(a);
  first->SetMoney(1234);
  On(a, [&] { first->AddSkin(4); });
  On(a, [&] { a.runtime->LoadScene("Icon_Workshop"); });
  Settle(2);
  EXPECT_EQ(a.runtime->Singleton<Inventory>(), first);
  // Loading the menu again brings in another Inventory from its content. The earned state survives
  // only if that newcomer is the one removed.
  On(a, [&] { a.runtime->LoadScene("MainMenu"); });
  Settle(2);
  EXPECT_EQ(a.runtime->Singleton<Inventory>(), first) << "the second menu's copy gave way";
  // Singleton alone could hide a leftover duplicate, so the instances are counted too.
  EXPECT_EQ(a.runtime->FindObjectsOfType<Inventory>(true).size(), 1u);
  EXPECT_EQ(first->money(), 1234);
  EXPECT_EQ(first->skinsInInventory.count(4), 1u);
  EXPECT_EQ(Read(SaveFile("a")), R"({"cases":[],"skins":[4],"allowedSkins":[],"money":1234})")
      << "a scene load keeps what was earned";
}

TEST_F(EconomyScenario, MoneyEarnedInAMatchIsSavedWhenTheMatchEnds) {
  Peer& a = Start("a");
  Inventory& inv = Inv(a);
  inv.AddMoney(40);  // hits: in memory only
  EXPECT_FALSE(std::filesystem::exists(SaveFile("a")));
  On(a, [&] { EventManager::TriggerEvent("GameTypeEndGame"); });
  EXPECT_EQ(Read(SaveFile("a")), R"({"cases":[],"skins":[],"allowedSkins":[],"money":40})");
  // Earned after the save at the match's end, so the 42 below can only come from the save made on
  // quitting.
  inv.AddMoney(2);
  a.runtime->Quit();
  EXPECT_EQ(Read(SaveFile("a")), R"({"cases":[],"skins":[],"allowedSkins":[],"money":42})");
}
