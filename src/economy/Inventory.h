// Inventory: the player's economy for the whole run — money, owned skins, the skin applied to
// each weapon, unopened cases — and the two catalogues it is built from (skins and cases, set
// in the menu scene). One per Runtime: it lives on a persistent entity created with the first
// main menu; the copy a later menu load brings destroys itself.
//
// The save file "Invent" in the Runtime's data folder holds it (SaveDataInventory's document).
// It is written safely (a temporary beside it, flushed, renamed over, the old good file kept as
// "Invent.bak") after every change a player would hate to lose — a purchase, a case opened, a
// skin granted or applied, a case from a video —, at the end of each match, at pause and at quit.
// A file that cannot be read is set aside and never overwritten, and the backup is tried next.
// Ids that the catalogues do not know (a catalogue that shrank) are skipped when loading and
// written back when saving, so nothing is lost.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "economy/Case.h"
#include "economy/SaveDataInventory.h"
#include "economy/Skin.h"
#include "platform/engine/Behaviour.h"
#include "platform/engine/Event.h"
#include "platform/engine/Runtime.h"

namespace sk {

class Inventory : public Behaviour {
  SKIRMISH_COMPONENT(Inventory)
 public:
  // The inventory of the current Runtime (empty before the first main menu).
  static Inventory* instance();

  // ---- Designer fields ----
  std::vector<Skin> skins;  // the skin catalogue; entry 0 is what GetSkin gives for an unskinned weapon
  std::vector<Case> cases;  // the case catalogue
  float moneyDemage = 1.0f;  // read by nothing: money per hit is the weapon's damage

  // ---- State ----
  std::map<int, Skin> skinsInInventory;  // owned skins by skin id (copies with id set)
  std::map<int, Skin> allowedSkins;      // applied skins by weapon id
  std::vector<Case> casesInInventory;    // owned cases in order of arrival (copies with id set)

  int money() const { return m_money; }
  void SetMoney(int value) { m_money = value < 0 ? 0 : value; }

  // ---- Life cycle ----
  void Created() override;
  void FirstFrame() override;
  void Destroyed() override;
  void AppPaused(bool paused) override;
  void AppQuitting() override;

  // ---- Operations ----
  // Grants skin `id` unless it is owned already. An id outside the catalogue is logged and ignored.
  void AddSkin(int id);
  // Adds one case `id`. An id outside the catalogue is logged and ignored.
  void AddCase(int id);
  // Pays the case's price and adds it when the money suffices; otherwise nothing happens.
  void BuyCase(int id);
  // Money earned in a match; it stops at the int's maximum (and never falls below 0).
  void AddMoney(int plus);
  // Removes the case at position `idSlot` of casesInInventory (a position outside it is ignored).
  void RemoveCase(int idSlot);
  // The skin applied to a weapon; catalogue entry 0 and haveSkin false when none is.
  const Skin& GetSkin(int WeaponID, bool& haveSkin) const;
  // Applies an owned skin to its weapon (replacing that weapon's skin); an unowned one changes nothing.
  void ApplySkin(int skinID);
  bool CheckActiveMenuInventory() const;
  void UpdateVisualize();

  // ---- Save file ----
  void LoadInventory();
  // False (with an Error logged) when the file could not be written or a broken file would be lost.
  bool SaveInventory();
  SaveDataInventory GetSaveDataInventory() const;
  void SetSaveDataInventory(const SaveDataInventory& dataInput);
  std::filesystem::path path() const;
  std::filesystem::path backupPath() const;
  // The end of a match (the event bus's "GameTypeEndGame"): what was earned is saved.
  void OnMatchEnded();

  // Every change the player would hate to lose goes through here (a save after it).
  void SaveAfterChange();

  // The case a roulette has taken out and not yet paid out: the save file still lists it, so a
  // crash during an opening keeps the case. -1 (the prize granted) saves at once.
  void SetCaseInOpening(int caseId);
  int caseInOpening() const { return m_caseInOpening; }
  // The position in casesInInventory of the owned entry with this key; -1 when it is gone.
  int PositionOfEntry(uint64_t entryKey) const;

 private:
  bool ValidSkin(int id) const { return id >= 0 && static_cast<std::size_t>(id) < skins.size(); }
  bool ValidCase(int id) const { return id >= 0 && static_cast<std::size_t>(id) < cases.size(); }
  // Reads one file; false when it is there and cannot be read as the document (it is then set aside).
  bool TryLoad(const std::filesystem::path& file, bool& found);
  void SetAside(const std::filesystem::path& file, const std::string& why);
  bool AddCaseQuiet(int id);
  bool AddSkinQuiet(int id);
  bool ApplySkinQuiet(int skinID);

  int m_money = 0;
  // Ids of the save file that the catalogues do not know: kept to be written back.
  std::vector<int> m_unknownCases, m_unknownSkins, m_unknownAllowed;
  bool m_isInstance = false;
  bool m_loaded = false;       // LoadInventory has run: saving before it would replace the file unread
  bool m_saveBlocked = false;  // a broken file could not be set aside; saving would destroy it
  bool m_loading = false;
  bool m_listening = false;
  uint64_t m_nextEntryKey = 1;
  int m_caseInOpening = -1;
  Event<const SceneInfo&>::Id m_sceneLoadedSubscription = 0;
  bool m_sceneSubscribed = false;
};

}  // namespace sk
