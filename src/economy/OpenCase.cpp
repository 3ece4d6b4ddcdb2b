// OpenCase: filling the strip, its motion, and the end of an opening.
#include "economy/OpenCase.h"

#include <cmath>
#include <limits>

#include "economy/Inventory.h"
#include "economy/ItemVisualize.h"
#include "platform/engine/Runtime.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiRect.h"

namespace sk {

// Runs one case opening at a time, with isOpening and m_showingResult as its state. StartOpen
// takes a case from the inventory and hands over to StartOpenWithId, which resets the strip, draws
// the cells and shows the panel. PhysicsStep slides the strip until its speed falls to the curve's
// first value, then starts SelectCell, which waits and calls EndOpening to grant the prize and
// clear the strip. Destroyed, Deactivated and AppQuitting go straight to EndOpening while busy()
// holds; it clears both flags, so a second such call grants nothing more.
SKIRMISH_REGISTER(OpenCase, Behaviour) {
  t.field("rulteka", &OpenCase::rulteka);
  t.field("cursor", &OpenCase::cursor);
  t.field("countCells", &OpenCase::countCells);
  t.field("templateCell", &OpenCase::templateCell);
  t.field("cellSpacing", &OpenCase::cellSpacing);
  t.field("speedOnDistance", &OpenCase::speedOnDistance);
  t.field("pixelsPerUnit", &OpenCase::pixelsPerUnit);
  t.method("StartOpen", &OpenCase::StartOpen);
  t.method("StartOpenWithId", &OpenCase::StartOpenWithId);
  t.method("SetActiveMenu", &OpenCase::SetActiveMenu);
}

OpenCase* OpenCase::instance() {
  Runtime* rt = Runtime::current();
  return rt ? rt->Singleton<OpenCase>() : nullptr;
}

void OpenCase::Created() {
  runtime().SetSingleton<OpenCase>(this);
  if (rulteka) {
    defaultPosRuletka = rulteka->position();
  } else {
    runtime().log().Error("OpenCase: rulteka is not set");
  }
  if (!cursor) runtime().log().Error("OpenCase: cursor is not set");
  // The strip runs along its -x towards the marker: it must start on the marker's +x side.
  if (rulteka && cursor && !(rulteka->position().x > cursor->position().x))
    runtime().log().Error("OpenCase: rulteka must start to the right of cursor (greater x), or it never stops");
}

void OpenCase::Destroyed() {
  if (busy()) EndOpening(false, true);
  if (runtime().Singleton<OpenCase>() == this) runtime().SetSingleton<OpenCase>(nullptr);
}

// The menu going away, or the application quitting, mid-opening: the prize is granted now.
void OpenCase::Deactivated() {
  if (busy()) EndOpening(false, false);
}

void OpenCase::AppQuitting() {
  if (busy()) EndOpening(true, false);
}

// Checks what a draw needs before a case is taken: the case id, the strip's references, the cell
// count and every skin the case can yield. StartOpen relies on it to leave the inventory untouched
// on failure. The id is checked before it indexes the catalogue.
std::string OpenCase::CannotOpen(int idCase) const {
  Inventory* inventory = runtime().Singleton<Inventory>();
  if (!inventory) return "there is no Inventory";
  if (idCase < 0 || static_cast<std::size_t>(idCase) >= inventory->cases.size())
    return "case " + std::to_string(idCase) + " is not in the catalogue";
  if (!rulteka || !cursor || !templateCell) return "rulteka, cursor and templateCell must be set";
  // The negated comparison also rejects NaN, which a plain countCells <= 0 would let through.
  if (!(countCells > 0)) return "countCells is " + std::to_string(countCells) + ": no cell to draw";
  const Case& k = inventory->cases[idCase];
  if (k.skins.empty()) return "case \"" + k.name + "\" has no contents";
  for (const ChanceCaseItem& item : k.skins)
    if (item.skinID < 0 || static_cast<std::size_t>(item.skinID) >= inventory->skins.size())
      return "case \"" + k.name + "\" holds skin " + std::to_string(item.skinID) + ", which is not in the catalogue";
  return {};
}

void OpenCase::StartOpen(int idSlot) {
  Runtime& rt = runtime();
  if (busy()) return;  // one roulette at a time
  Inventory* inventory = rt.Singleton<Inventory>();
  if (!inventory) {
    rt.log().Error("OpenCase: there is no Inventory");
    return;
  }
  if (idSlot < 0 || static_cast<std::size_t>(idSlot) >= inventory->casesInInventory.size()) {
    rt.log().Error("OpenCase: there is no case at position " + std::to_string(idSlot));
    return;
  }
  const int caseId = inventory->casesInInventory[idSlot].id;
  if (std::string why = CannotOpen(caseId); !why.empty()) {
    rt.log().Error("OpenCase: the case is kept: " + why);
    return;
  }
  nowCaseIDSloat = idSlot;
  // Marked before RemoveCase, so the case is never both gone from the list and unmarked;
  // EndOpening resets the mark to -1 once the prize is added.
  inventory->SetCaseInOpening(caseId);
  inventory->RemoveCase(idSlot);
  m_caseFromInventory = caseId;
  StartOpenWithId(caseId);
}

void OpenCase::StartOpenWithId(int idCase) {
  Runtime& rt = runtime();
  if (busy()) return;
  if (std::string why = CannotOpen(idCase); !why.empty()) {
    rt.log().Error("OpenCase: cannot open: " + why);
    return;
  }
  isOpening = true;
  rulteka->SetPosition(defaultPosRuletka);
  // Must follow SetPosition: the first call records the rectangle's own offset, which is right
  // only while the strip stands at its start.
  MirrorStripOnScreen();
  CreateCells(idCase);
  SetActiveMenu(true);
  // Shifts where the curve is read, and so where the strip stops. With a curve that rises from a
  // first key at 0, a starting distance of 50 and randForce 0.1, it halts near d = -5, because -5
  // / 50 + 0.1 = 0.
  randForce = rt.random().Range(0.0f, 0.2f);
}

void OpenCase::CreateCells(int idCase) {
  Runtime& rt = runtime();
  Inventory* inventory = rt.Singleton<Inventory>();
  if (!inventory || !rulteka || !templateCell || !(countCells > 0)) return;
  if (idCase < 0 || static_cast<std::size_t>(idCase) >= inventory->cases.size()) return;
  const Case& k = inventory->cases[idCase];
  if (k.skins.empty()) return;
  const Vector3 first = templateCell.entity->transform()->localPosition();
  int made = 0;
  do {
    const int r = rt.random().Range(0, 100);
    // The first entry whose chance is at least r wins, so chances act as rising thresholds in list
    // order. With 5, 30 and 100, r = 5 takes the first, r = 20 the second and r = 70 the third. If
    // no entry reaches r, entry 0 stands.
    const ChanceCaseItem* entry = &k.skins[0];
    for (const ChanceCaseItem& item : k.skins)
      if (item.chance >= static_cast<float>(r)) {
        entry = &item;
        break;
      }
    if (entry->skinID < 0 || static_cast<std::size_t>(entry->skinID) >= inventory->skins.size()) return;
    const Skin& skin = inventory->skins[entry->skinID];
    Entity* cell = rt.Instantiate(templateCell.entity.get(), rulteka.get());
    ItemVisualize* item = cell ? cell->GetComponent<ItemVisualize>() : nullptr;
    if (!item) {
      rt.log().Error("OpenCase: the cell template has no ItemVisualize");
      return;
    }
    // Offsets count from the template's place: with cellSpacing 2, the cell for made = 3 sits 6
    // units along x, and at pixelsPerUnit 100 its rectangle moves 600 pixels.
    cell->transform()->SetLocalPosition(first + Vector3(made * cellSpacing, 0, 0));
    if (UiRect* rect = cell->GetComponent<UiRect>(); rect && pixelsPerUnit > 0)
      rect->offset.x += made * cellSpacing * pixelsPerUnit;
    if (item->nameItem) item->nameItem->text = skin.name;
    if (item->sprite) item->sprite->sprite = skin.icon;
    item->id = entry->skinID;
    ++made;
  } while (static_cast<float>(made) < countCells);
}

void OpenCase::SetActiveMenu(bool active) {
  if (entity()->ChildCount() == 0) return;  // no panel to show: the backdrop stays as it is
  for (std::size_t i = 0; i < entity()->ChildCount(); ++i) entity()->ChildAt(i)->SetActive(active);
  if (Image* backdrop = entity()->GetComponent<Image>()) backdrop->SetEnabled(active);
}

void OpenCase::PhysicsStep() {
  if (!isOpening || !rulteka || !cursor) return;
  const float d = rulteka->position().x - cursor->position().x;
  // Zero means not measured yet: the first step of the first opening records the starting
  // distance, and later openings reuse it because the strip returns to the same start.
  if (maxDistance == 0) maxDistance = d;
  if (maxDistance == 0) {
    // A strip that starts on the marker has no distance to run: it stops where it is.
    runtime().log().Error("OpenCase: the strip starts on the marker; place rulteka away from cursor");
    m_selectRoutine = StartRoutine(SelectCell());
    return;
  }
  const float v = speedOnDistance.Evaluate(d / maxDistance + randForce);
  rulteka->Translate(Vector3(-v * runtime().fixedDeltaTime(), 0, 0), Space::Self);
  MirrorStripOnScreen();
  if (v <= speedOnDistance.FirstKey().value) m_selectRoutine = StartRoutine(SelectCell());
}

void OpenCase::MirrorStripOnScreen() {
  if (!(pixelsPerUnit > 0) || !rulteka) return;
  UiRect* rect = rulteka->entity()->GetComponent<UiRect>();
  if (!rect) return;
  if (!m_stripOffsetTaken) {  // first seen at the start position: the content's own offset
    m_stripOffsetX = rect->offset.x;
    m_stripOffsetTaken = true;
  }
  // For example, with a recorded offset of 40, a start at x = 10, the strip now at 7 and 100
  // pixels per unit, the result is 40 - 300 = -260.
  rect->offset.x = m_stripOffsetX + (rulteka->position().x - defaultPosRuletka.x) * pixelsPerUnit;
}

Routine OpenCase::SelectCell() {
  // No wait lies between these two assignments, so busy() still holds when the routine suspends
  // and another opening is refused while the result shows.
  isOpening = false;
  m_showingResult = true;
  co_await WaitSeconds{2};
  m_selectRoutine = {};  // this routine ends here: nothing to stop
  EndOpening(true, false);
}

int OpenCase::PrizeUnderMarker(bool useRay) const {
  if (!rulteka || !cursor) return -1;
  const Vector3 marker = cursor->position();
  if (useRay) {
    RaycastHit hit;
    // The ray starts one unit before the marker in z and runs towards +z; a hit on something
    // without an ItemVisualize falls through to the nearest-cell search.
    if (Physics::Raycast(marker + Vector3(0, 0, -1), Vector3(0, 0, 1), hit) && hit.collider)
      if (auto* item = hit.collider->entity()->GetComponent<ItemVisualize>()) return item->id;
  }
  // No cell under the ray (a gap, a cell without a collider): the nearest one counts.
  int prize = -1;
  float best = std::numeric_limits<float>::infinity();
  for (Transform* child : rulteka->children()) {
    // A cell awaiting destruction can still be listed as a child and must not win.
    if (child->entity()->destroyPending()) continue;
    auto* item = child->entity()->GetComponent<ItemVisualize>();
    if (!item) continue;
    const float distance = (child->position() - marker).magnitude();
    if (distance < best) {
      best = distance;
      prize = item->id;
    }
  }
  return prize;
}

void OpenCase::EndOpening(bool useRay, bool destroying) {
  Runtime& rt = runtime();
  if (m_selectRoutine) StopRoutine(m_selectRoutine);
  m_selectRoutine = {};
  // Read before the cells are destroyed below, since the prize is found among the strip's
  // children.
  const int prize = PrizeUnderMarker(useRay);
  isOpening = false;
  m_showingResult = false;
  Inventory* inventory = rt.Singleton<Inventory>();
  if (inventory) {
    if (prize >= 0) {
      inventory->AddSkin(prize);
    } else if (m_caseFromInventory >= 0) {
      rt.log().Error("OpenCase: the strip has no cell to grant; the case goes back to the inventory");
      inventory->AddCase(m_caseFromInventory);
    }
    if (m_caseFromInventory >= 0) inventory->SetCaseInOpening(-1);
  }
  m_caseFromInventory = -1;
  if (destroying) return;  // the strip and the panel go with the scene
  // Walks a copy of the child list, so the loop does not depend on what Destroy does to the
  // original.
  if (rulteka)
    for (Transform* child : std::vector<Transform*>(rulteka->children())) rt.Destroy(child->entity());
  SetActiveMenu(false);
}

}  // namespace sk
