// The roulette on the real menu content: the strip filled by weighted draws, opened from the
// inventory view by tapping a case, slowing to a stop past the marker, the prize granted two
// seconds later; and the ways an opening must not lose a case.
#include <cmath>
#include <map>

#include "EconomyKit.h"
#include "economy/ItemVisualize.h"
#include "economy/OpenCase.h"
#include "platform/physics/BoxCollider.h"
#include "platform/ui/Image.h"
#include "platform/ui/UiLayout.h"
#include "platform/ui/UiRect.h"
#include "platform/ui/UiDriver.h"

using namespace sk;
using namespace sk::test;

namespace {

OpenCase& Roulette(Peer& p) {
  OpenCase* r = p.runtime->Singleton<OpenCase>();
  EXPECT_TRUE(r) << p.log().Dump();
  return *r;
}

std::vector<int> CellIds(OpenCase& r) {
  std::vector<int> ids;
  for (Entity* cell : Children(r.rulteka->entity()))
    if (auto* item = cell->GetComponent<ItemVisualize>()) ids.push_back(item->id);
  return ids;
}

// The skin of the cell nearest the marker now.
int CellUnderMarker(OpenCase& r) {
  int id = -1;
  float best = INFINITY;
  for (Entity* cell : Children(r.rulteka->entity())) {
    const float d = std::fabs(cell->transform()->position().x - r.cursor->position().x);
    if (d < best) {
      best = d;
      id = cell->GetComponent<ItemVisualize>()->id;
    }
  }
  return id;
}

}  // namespace

TEST_F(EconomyScenario, CellsAreDrawnByCumulativeThresholds) {
  struct Row {
    std::vector<float> chances;
    float countCells;
    std::size_t cells;
    std::vector<double> shares;  // of the entries, in order; empty: not measured
  };
  const std::vector<Row> rows = {
      {{60, 90, 100}, 10000, 10000, {0.61, 0.30, 0.09}},
      {{50, 40}, 2000, 2000, {1.0, 0.0}},  // a threshold below an earlier one is never drawn
      {{60, 90, 100}, 50, 50, {}},
      {{60, 90, 100}, 50.5f, 51, {}},
      {{99, 100}, 3000, 3000, {1.0, 0.0}},  // 99 catches every draw of 0..99
  };
  for (const Row& row : rows) {
    const std::string peer = "p" + std::to_string(&row - rows.data());
    SCOPED_TRACE(peer);
    Peer& p = Start(peer);
    Inventory& inv = Inv(p);
    OpenCase& r = Roulette(p);
    inv.cases[0].skins.clear();
    for (std::size_t i = 0; i < row.chances.size(); ++i)
      inv.cases[0].skins.push_back({static_cast<int>(i) + 1, row.chances[i]});
    r.countCells = row.countCells;
    // Counting draws needs no physics: thousands of cell colliders would only slow the world.
    r.templateCell.entity->GetComponent<BoxCollider>()->SetEnabled(false);
    On(p, [&] { r.StartOpenWithId(0); });
    const std::vector<int> ids = CellIds(r);
    EXPECT_EQ(ids.size(), row.cells);
    std::map<int, int> counts;
    for (int id : ids) ++counts[id];
    for (std::size_t i = 0; i < row.shares.size(); ++i)
      EXPECT_NEAR(counts[static_cast<int>(i) + 1] / double(ids.size()), row.shares[i], 0.02) << "entry " << i;
    m_peers.clear();  // a strip of thousands of cells would slow every later step
  }
}

TEST_F(EconomyScenario, CaseTappedInTheInventoryIsOpenedByTheRoulette) {
  Peer& a = Start("a");
  Settle(8);  // in the lobby: the menu shows
  Inventory& inv = Inv(a);
  OpenCase& r = Roulette(a);
  On(a, [&] { inv.AddCase(0); });
  Press(a, kMenuPanel + "/InventoryButton");
  ASSERT_TRUE(Active(a, kInventoryPanel));
  EXPECT_FALSE(Active(a, kMenuPanel));
  Entity* items = UiDriver::FindEntity(*a.runtime, kInventoryPanel + "/Items");
  ASSERT_EQ(Children(items).size(), 1u);
  Tap(a, Children(items)[0]);

  ASSERT_TRUE(r.isOpening);
  EXPECT_TRUE(Active(a, kRoulettePanel + "/Strip"));
  EXPECT_TRUE(Active(a, kRoulettePanel + "/Marker"));
  EXPECT_TRUE(r.GetComponent<Image>()->enabled()) << "the backdrop shows with the panel";
  EXPECT_EQ(CellIds(r).size(), 50u);
  EXPECT_TRUE(inv.casesInInventory.empty()) << "the case is taken out at the start";
  EXPECT_EQ(Read(SaveFile("a")), R"({"cases":[0],"skins":[],"allowedSkins":[],"money":0})")
      << "until the prize is granted the file keeps the case";
  EXPECT_TRUE(Children(items).empty()) << "the view lost the opened case's tile";

  // A second roulette cannot start while this one runs.
  On(a, [&] { inv.AddCase(1); });
  On(a, [&] { r.StartOpen(0); });
  EXPECT_EQ(inv.casesInInventory.size(), 1u);

  const Vector3 start = r.rulteka->position();
  int frames = 0;
  while (r.isOpening && frames < 60 * 30) {
    Settle(1);
    ++frames;
  }
  ASSERT_FALSE(r.isOpening) << "the strip stops";
  EXPECT_FLOAT_EQ(r.maxDistance, start.x - r.cursor->position().x);
  const float stop = r.rulteka->position().x - r.cursor->position().x;
  EXPECT_LE(stop, 0.001f);
  EXPECT_GE(stop, -0.2f * r.maxDistance - 0.001f) << "at most a fifth of the run past the marker";
  const int expected = CellUnderMarker(r);
  ASSERT_GE(expected, 0);
  // The screen agrees: the cell drawn nearest the marker is the one the strip stopped on.
  {
    const UiLayout layout(1280, 720);
    const float marker = layout.RectOf(*r.cursor->entity()).center().x;
    int onScreen = -1;
    float best = INFINITY;
    for (Entity* cell : Children(r.rulteka->entity())) {
      const float d = std::fabs(layout.RectOf(*cell).center().x - marker);
      if (d < best) {
        best = d;
        onScreen = cell->GetComponent<ItemVisualize>()->id;
      }
    }
    EXPECT_EQ(onScreen, expected);
    EXPECT_LT(best, 63) << "within half a cell";
  }

  // The result shows for two seconds; then the prize, and the cells go in the same step.
  const double stoppedAt = a.runtime->time();
  while (inv.skinsInInventory.empty() && a.runtime->time() < stoppedAt + 3) {
    EXPECT_EQ(CellIds(r).size(), 50u);
    Settle(1);
  }
  EXPECT_NEAR(a.runtime->time() - stoppedAt, 2.0, 1.5 / 60);
  ASSERT_EQ(inv.skinsInInventory.size(), 1u);
  EXPECT_EQ(inv.skinsInInventory.begin()->first, expected) << "the skin under the marker";
  EXPECT_TRUE(CellIds(r).empty());
  EXPECT_FALSE(Active(a, kRoulettePanel + "/Strip"));
  EXPECT_FALSE(r.GetComponent<Image>()->enabled());
  EXPECT_EQ(Read(SaveFile("a")), "{\"cases\":[1],\"skins\":[" + std::to_string(expected) +
                                     "],\"allowedSkins\":[],\"money\":0}");

  // The next opening starts from the same place and keeps the distance measured the first time.
  On(a, [&] { r.StartOpen(0); });
  EXPECT_TRUE(r.isOpening);
  EXPECT_EQ(r.rulteka->position(), start);
  Settle(1);
  EXPECT_FLOAT_EQ(r.maxDistance, start.x - r.cursor->position().x);
}

TEST_F(EconomyScenario, OpeningsThatGoWrongNeverLoseACase) {
  Peer& a = Start("a");
  Inventory& inv = Inv(a);
  OpenCase& r = Roulette(a);

  // A case that cannot fill a single cell is not taken.
  inv.cases[2].skins.clear();
  On(a, [&] {
    inv.AddCase(2);
    r.StartOpen(0);
  });
  EXPECT_FALSE(r.busy());
  EXPECT_EQ(inv.casesInInventory.size(), 1u);
  EXPECT_TRUE(a.log().Contains(LogLevel::Error, "the case is kept"));
  const float cells = r.countCells;
  r.countCells = 0;
  On(a, [&] { r.StartOpen(0); });
  EXPECT_FALSE(r.busy());
  EXPECT_EQ(inv.casesInInventory.size(), 1u);
  r.countCells = cells;
  inv.casesInInventory.clear();

  // A ray that finds no cell (the marker stands off the strip): the nearest cell counts.
  r.cursor->SetPosition(r.cursor->position() + Vector3(0, 5, 0));
  On(a, [&] {
    inv.AddCase(0);
    r.StartOpen(0);
  });
  ASSERT_TRUE(SettleUntil([&] { return !r.isOpening; }, 60 * 30));
  const int nearest = CellUnderMarker(r);
  ASSERT_TRUE(SettleUntil([&] { return !r.busy(); }, 60 * 3));
  EXPECT_EQ(inv.skinsInInventory.count(nearest), 1u);

  // Quitting mid-run grants the prize under the marker at once, and the file has it.
  inv.skinsInInventory.clear();
  On(a, [&] {
    inv.AddCase(0);
    r.StartOpen(0);
  });
  Settle(30);
  ASSERT_TRUE(r.isOpening);
  const int under = CellUnderMarker(r);
  a.runtime->Quit();
  EXPECT_FALSE(r.busy());
  ASSERT_EQ(inv.skinsInInventory.size(), 1u);
  EXPECT_EQ(inv.skinsInInventory.begin()->first, under);
  EXPECT_TRUE(inv.casesInInventory.empty());
  EXPECT_EQ(Read(SaveFile("a")), "{\"cases\":[],\"skins\":[" + std::to_string(under) +
                                     "],\"allowedSkins\":[],\"money\":0}");

  EXPECT_FALSE(a.log().Contains(LogLevel::Error, "no inventory view")) << "the view was never shown";
}

TEST_F(EconomyScenario, LeavingTheMenuMidOpeningGrantsThePrize) {
  Peer& a = Start("a");
  Inventory& inv = Inv(a);
  OpenCase& r = Roulette(a);
  On(a, [&] {
    inv.AddCase(1);
    r.StartOpen(0);
  });
  Settle(20);
  ASSERT_TRUE(r.isOpening);
  const int under = CellUnderMarker(r);
  On(a, [&] { a.runtime->LoadScene("Icon_Workshop"); });
  Settle(2);
  ASSERT_EQ(a.scene(), "Icon_Workshop");
  EXPECT_EQ(inv.skinsInInventory.size(), 1u);
  EXPECT_EQ(inv.skinsInInventory.count(under), 1u);
  EXPECT_EQ(inv.caseInOpening(), -1);
  EXPECT_EQ(Read(SaveFile("a")), "{\"cases\":[],\"skins\":[" + std::to_string(under) +
                                     "],\"allowedSkins\":[],\"money\":0}");
}

TEST_F(EconomyScenario, TheStripsRectangleFollowsItOnScreen) {
  Peer& a = Start("a");
  Inventory& inv = Inv(a);
  OpenCase& r = Roulette(a);
  r.pixelsPerUnit = 10;
  UiRect* strip = r.rulteka->entity()->GetComponent<UiRect>();
  if (!strip) strip = r.rulteka->entity()->AddComponent<UiRect>();
  strip->offset.x = 7;
  UiRect* cellRect = r.templateCell.entity->GetComponent<UiRect>();
  if (!cellRect) cellRect = r.templateCell.entity->AddComponent<UiRect>();
  const float cellOffset = cellRect->offset.x;
  On(a, [&] {
    inv.AddCase(0);
    r.StartOpen(0);
  });
  const auto cells = Children(r.rulteka->entity());
  ASSERT_GE(cells.size(), 3u);
  EXPECT_FLOAT_EQ(cells[2]->GetComponent<UiRect>()->offset.x, cellOffset + 2 * r.cellSpacing * 10);
  Settle(30);
  ASSERT_TRUE(r.isOpening);
  EXPECT_FLOAT_EQ(strip->offset.x, 7 + (r.rulteka->position().x - r.defaultPosRuletka.x) * 10);
  EXPECT_LT(strip->offset.x, 7) << "the strip has moved left on screen";
}
