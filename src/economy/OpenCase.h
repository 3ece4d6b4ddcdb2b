// OpenCase: the roulette that opens a case. A strip of cells (`rulteka`) slides past a fixed
// marker (`cursor`), slowing down along a designer-drawn speed curve of the remaining distance,
// and stops at a slightly random place; the skin of the cell under the marker is granted two
// seconds later. The cells are filled at the start of each opening by independent weighted
// draws from the case's content list.
//
// A case is never lost without its prize: the cell nearest the marker counts when the ray under
// it finds none; a case that cannot fill a single cell is not taken; one opening runs at a time;
// and an opening cut short (the application quits, the menu goes away) grants the prize under
// the marker at once. Until the prize is granted, the save file still lists the case.
#pragma once

#include "platform/anim/AnimationCurve.h"
#include "platform/core/Math.h"
#include "platform/engine/Behaviour.h"
#include "platform/engine/Entity.h"
#include "platform/engine/Transform.h"

namespace sk {

class OpenCase : public Behaviour {
  SKIRMISH_COMPONENT(OpenCase)
 public:
  // The roulette of the current Runtime's menu (empty outside it).
  static OpenCase* instance();

  Ref<Transform> rulteka;  // the moving strip; the cells are its children
  Ref<Transform> cursor;   // the fixed marker
  float countCells = 0;    // cells per opening; a fraction counts as the next whole number
  TemplateRef templateCell;  // an ItemVisualize and a collider; cell i sits i × cellSpacing along
  float cellSpacing = 1;     // the strip's x from the template's own place
  AnimationCurve speedOnDistance;  // strip speed by remaining distance / starting distance (+ randForce)
  // The screen follows the strip: with a value above 0, the x offsets of the strip's and the
  // cells' interface rectangles move by their x along the strip times this many reference
  // pixels per unit (the content's own offsets are where they start).
  float pixelsPerUnit = 0;
  bool isOpening = false;
  Vector3 defaultPosRuletka;
  float maxDistance = 0;
  int nowCaseIDSloat = 0;
  float randForce = 0;

  void Created() override;
  void Destroyed() override;
  void Deactivated() override;
  void AppQuitting() override;
  void PhysicsStep() override;

  // Opens the case at position `idSlot` of the inventory's cases.
  void StartOpen(int idSlot);
  // Opens a case of catalogue id `idCase` without taking one from the inventory.
  void StartOpenWithId(int idCase);
  void CreateCells(int idCase);
  void SetActiveMenu(bool active);
  Routine SelectCell();

  // An opening is under way: the strip moves or its result is showing.
  bool busy() const { return isOpening || m_showingResult; }

 private:
  // Why case `idCase` cannot fill the strip, or empty when it can.
  std::string CannotOpen(int idCase) const;
  // The skin id of the cell under the marker (by the ray, else the nearest cell); -1 without cells.
  int PrizeUnderMarker(bool useRay) const;
  // Grants the prize (or gives the case back without one), clears the strip and hides the panel
  // (unless the roulette itself is being destroyed).
  void EndOpening(bool useRay, bool destroying);

  // Keeps the strip's interface rectangle where its transform is (pixelsPerUnit).
  void MirrorStripOnScreen();

  bool m_showingResult = false;
  bool m_stripOffsetTaken = false;
  float m_stripOffsetX = 0;  // the strip rectangle's x offset in the content
  int m_caseFromInventory = -1;  // catalogue id of the inventory case being opened; -1 for StartOpenWithId
  RoutineHandle m_selectRoutine;
};

}  // namespace sk
