// Inventory: the catalogues, money, skins and cases, and the save file.
#include "economy/Inventory.h"

#include <chrono>
#include <climits>
#include <system_error>

#include "economy/VizualizeInventory.h"
#include "match/EventManager.h"
#include "platform/core/Paths.h"
#include "platform/engine/Entity.h"
#include "platform/engine/Runtime.h"

namespace sk {

// Keeps the player's money, skins and cases in memory and mirrors them to a save file. Created
// claims the singleton and numbers the catalogues, FirstFrame loads the file, and operations such
// as AddSkin then change the state through a Quiet helper and save after a real change. Loading
// uses the same Quiet helpers, which never save, so the file is not rewritten halfway through a
// load. SaveInventory loads first if that has not happened yet, so an existing file is not
// replaced unread.
SKIRMISH_REGISTER(Inventory, Behaviour) {
  t.field("skins", &Inventory::skins);
  t.field("cases", &Inventory::cases);
  t.field("moneyDemage", &Inventory::moneyDemage);
  t.method("AddSkin", &Inventory::AddSkin);
  t.method("AddCase", &Inventory::AddCase);
  t.method("BuyCase", &Inventory::BuyCase);
  t.method("AddMoney", &Inventory::AddMoney);
  t.method("RemoveCase", &Inventory::RemoveCase);
  t.method("ApplySkin", &Inventory::ApplySkin);
  t.method("UpdateVisualize", &Inventory::UpdateVisualize);
  t.method("LoadInventory", &Inventory::LoadInventory);
  t.method("OnMatchEnded", &Inventory::OnMatchEnded);
}

namespace fs = std::filesystem;

namespace {
constexpr const char* kFileName = "Invent";
constexpr const char* kBackupName = "Invent.bak";
}  // namespace

Inventory* Inventory::instance() {
  Runtime* rt = Runtime::current();
  return rt ? rt->Singleton<Inventory>() : nullptr;
}

// ---- Life cycle ---------------------------------------------------------------------------

void Inventory::Created() {
  Runtime& rt = runtime();
  if (Inventory* existing = rt.Singleton<Inventory>(); existing && existing != this) {
    // The entity a later main-menu load brings: the first one keeps the run's inventory.
    entity()->SetActive(false);
    rt.Destroy(entity());
    // Leaving here keeps m_isInstance false, which makes FirstFrame, Destroyed and SaveInventory
    // do nothing on this copy.
    return;
  }
  rt.SetSingleton<Inventory>(this);
  rt.DontDestroyOnLoad(entity());
  m_isInstance = true;
  // Leaving a match (or a new map of the rotation) keeps what was earned in it.
  m_sceneLoadedSubscription = rt.sceneLoaded.Subscribe([this](const SceneInfo&) {
    // Before the first load there is nothing to keep, and SaveInventory would itself start a load
    // from here.
    if (m_loaded) SaveInventory();
  });
  m_sceneSubscribed = true;
  // The id is the position in the catalogue and is what the save file stores, so reordering
  // entries changes what existing saves mean.
  for (std::size_t i = 0; i < skins.size(); ++i) skins[i].id = static_cast<int>(i);
  for (std::size_t i = 0; i < cases.size(); ++i) cases[i].id = static_cast<int>(i);
  if (skins.empty()) rt.log().Error("Inventory: the skin catalogue is empty (entry 0 is every weapon's fallback)");
  // A content entry naming a skin the catalogue does not have would grant nothing: say so now.
  for (const Case& c : cases)
    for (std::size_t j = 0; j < c.skins.size(); ++j)
      if (!ValidSkin(c.skins[j].skinID))
        rt.log().Error("Inventory: case \"" + c.name + "\" entry " + std::to_string(j) + ": skin " +
                       std::to_string(c.skins[j].skinID) + " is not in the skin catalogue");
}

void Inventory::FirstFrame() {
  if (!m_isInstance) return;
  if (!m_loaded) LoadInventory();
  if (!m_listening) {
    EventManager::StartListening("GameTypeEndGame", EventListener(this, &Inventory::OnMatchEnded));
    m_listening = true;
  }
}

void Inventory::Destroyed() {
  if (!m_isInstance) return;
  if (m_sceneSubscribed) runtime().sceneLoaded.Unsubscribe(m_sceneLoadedSubscription);
  if (m_listening) EventManager::StopListening("GameTypeEndGame", EventListener(this, &Inventory::OnMatchEnded));
  // The singleton is cleared only while it still points here, so another instance's registration
  // is left alone.
  if (runtime().Singleton<Inventory>() == this) runtime().SetSingleton<Inventory>(nullptr);
}

void Inventory::AppPaused(bool paused) {
  if (paused) SaveInventory();
}

void Inventory::AppQuitting() { SaveInventory(); }

void Inventory::OnMatchEnded() { SaveInventory(); }

// ---- Operations ---------------------------------------------------------------------------

bool Inventory::AddSkinQuiet(int id) {
  if (!ValidSkin(id)) {
    runtime().log().Error("Inventory: AddSkin: skin " + std::to_string(id) + " is not in the catalogue");
    return false;
  }
  // A skin already owned counts as no change, so AddSkin writes no file for it.
  if (skinsInInventory.count(id)) return false;
  Skin copy = skins[id].CloneObject();
  copy.id = id;
  skinsInInventory.emplace(id, std::move(copy));
  return true;
}

void Inventory::AddSkin(int id) {
  if (AddSkinQuiet(id)) SaveAfterChange();
  if (CheckActiveMenuInventory()) UpdateVisualize();
}

bool Inventory::AddCaseQuiet(int id) {
  if (!ValidCase(id)) {
    runtime().log().Error("Inventory: AddCase: case " + std::to_string(id) + " is not in the catalogue");
    return false;
  }
  Case copy = cases[id].CloneObject();
  // CloneObject leaves id at 0, so without this line the save file would list the copy as case 0.
  copy.id = id;
  // Keys start at 1 and only grow, so two copies of the same case stay distinct and a key still
  // finds its entry after positions shift. They are not saved; loading deals new ones.
  copy.entryKey = m_nextEntryKey++;
  casesInInventory.push_back(std::move(copy));
  return true;
}

void Inventory::AddCase(int id) {
  if (AddCaseQuiet(id)) SaveAfterChange();
  if (CheckActiveMenuInventory()) UpdateVisualize();
}

void Inventory::BuyCase(int id) {
  if (!ValidCase(id)) {
    runtime().log().Error("Inventory: BuyCase: case " + std::to_string(id) + " is not in the catalogue");
    return;
  }
  const int price = cases[id].price;
  // Subtracting a negative price would add money.
  if (price < 0) {
    runtime().log().Error("Inventory: case \"" + cases[id].name + "\" has a negative price; not sold");
    return;
  }
  if (m_money < price) return;
  // The id was checked above, so AddCase cannot refuse it after payment. Taking the money first
  // lets the one save in AddCase record both sides: 500 with a price of 200 is written as 300 and
  // the new case.
  m_money -= price;
  AddCase(id);  // saves
}

void Inventory::AddMoney(int plus) {
  // The sum is made in long long because int could overflow before the clamp: INT_MAX plus 100
  // stays INT_MAX, and 50 plus -80 becomes 0. Nothing is saved here; the money reaches the file
  // with the next save, such as the one at match end.
  const long long sum = static_cast<long long>(m_money) + plus;
  m_money = sum > INT_MAX ? INT_MAX : sum < 0 ? 0 : static_cast<int>(sum);
}

void Inventory::RemoveCase(int idSlot) {
  if (idSlot < 0 || static_cast<std::size_t>(idSlot) >= casesInInventory.size()) {
    runtime().log().Error("Inventory: RemoveCase: no case at position " + std::to_string(idSlot));
    return;
  }
  // Entries behind this one move down a position, so a position held from before is stale;
  // PositionOfEntry finds an entry again by its key.
  casesInInventory.erase(casesInInventory.begin() + idSlot);
  SaveAfterChange();
  // Outside the menu (or before its view was first shown) there is no view to refresh.
  if (entity()->activeInHierarchy() && runtime().Singleton<VizualizeInventory>()) UpdateVisualize();
}

// The reference points into allowedSkins, the catalogue or a static. Do not hold it across
// ApplySkin, which erases the weapon's entry when it replaces the skin.
const Skin& Inventory::GetSkin(int WeaponID, bool& haveSkin) const {
  auto it = allowedSkins.find(WeaponID);
  haveSkin = it != allowedSkins.end();
  if (haveSkin) return it->second;
  if (!skins.empty()) return skins[0];
  static const Skin kNoSkin{};  // an empty catalogue (reported on Created): a skin that changes nothing
  return kNoSkin;
}

bool Inventory::ApplySkinQuiet(int skinID) {
  if (!ValidSkin(skinID)) {
    runtime().log().Error("Inventory: ApplySkin: skin " + std::to_string(skinID) + " is not in the catalogue");
    return false;
  }
  if (!skinsInInventory.count(skinID)) return false;
  const int weapon = skins[skinID].weapoID;
  auto it = allowedSkins.find(weapon);
  // Applying the skin already on the weapon is no change and causes no save.
  if (it != allowedSkins.end() && it->second.id == skinID) return false;
  // emplace leaves an existing key as it is, so the old skin must go first or it would stay
  // applied.
  allowedSkins.erase(weapon);
  skins[skinID].id = skinID;
  allowedSkins.emplace(weapon, skins[skinID]);
  return true;
}

void Inventory::ApplySkin(int skinID) {
  if (ApplySkinQuiet(skinID)) SaveAfterChange();
  if (CheckActiveMenuInventory()) UpdateVisualize();
}

bool Inventory::CheckActiveMenuInventory() const {
  VizualizeInventory* view = runtime().Singleton<VizualizeInventory>();
  return view && view->parentForItems && view->parentForItems->entity()->activeInHierarchy();
}

void Inventory::UpdateVisualize() {
  if (VizualizeInventory* view = runtime().Singleton<VizualizeInventory>()) {
    view->UpdateVisualize();
  } else {
    runtime().log().Error("Inventory: UpdateVisualize: there is no inventory view");
  }
}

// ---- Save file ----------------------------------------------------------------------------

fs::path Inventory::path() const { return runtime().dataDir() / kFileName; }
fs::path Inventory::backupPath() const { return runtime().dataDir() / kBackupName; }

SaveDataInventory Inventory::GetSaveDataInventory() const {
  SaveDataInventory data;
  for (const Case& c : casesInInventory) data.cases.push_back(c.id);
  // The case being opened is no longer among the owned ones but is still written. Owned cases 2
  // and 2, case 5 in opening and unknown id 40 are saved as 2, 2, 5, 40.
  if (m_caseInOpening >= 0) data.cases.push_back(m_caseInOpening);
  data.cases.insert(data.cases.end(), m_unknownCases.begin(), m_unknownCases.end());
  for (const auto& [id, skin] : skinsInInventory) data.skins.push_back(id);
  data.skins.insert(data.skins.end(), m_unknownSkins.begin(), m_unknownSkins.end());
  // Skin ids are stored, not weapon ids; loading finds the weapon again from the skin's catalogue
  // entry.
  for (const auto& [weapon, skin] : allowedSkins) data.allowedSkins.push_back(skin.id);
  data.allowedSkins.insert(data.allowedSkins.end(), m_unknownAllowed.begin(), m_unknownAllowed.end());
  data.money = m_money;
  return data;
}

// Saved cases are appended to those already held, while the unknown lists are rebuilt, so ids kept
// from an earlier load are not written twice.
void Inventory::SetSaveDataInventory(const SaveDataInventory& dataInput) {
  m_loading = true;
  m_unknownCases.clear();
  m_unknownSkins.clear();
  m_unknownAllowed.clear();
  auto contains = [](const std::vector<int>& list, int id) {
    for (int x : list)
      if (x == id) return true;
    return false;
  };
  for (int id : dataInput.cases) {
    if (ValidCase(id)) {
      AddCaseQuiet(id);
    } else {
      m_unknownCases.push_back(id);
    }
  }
  for (int id : dataInput.skins) {
    if (ValidSkin(id)) {
      AddSkinQuiet(id);
    } else if (!contains(m_unknownSkins, id)) {
      m_unknownSkins.push_back(id);
    }
  }
  // This must follow the skins loop, because ApplySkinQuiet refuses a skin that is not owned yet.
  for (int id : dataInput.allowedSkins) {
    if (ValidSkin(id)) {
      ApplySkinQuiet(id);
    } else if (contains(m_unknownSkins, id) && !contains(m_unknownAllowed, id)) {
      m_unknownAllowed.push_back(id);  // owned and applied, and unknown to this catalogue
    }
  }
  SetMoney(dataInput.money);
  m_loading = false;
  // Unknown applied ids are left out of the count because each is also in m_unknownSkins.
  const std::size_t unknown = m_unknownCases.size() + m_unknownSkins.size();
  if (unknown > 0)
    runtime().log().Warning("Inventory: " + std::to_string(unknown) +
                            " saved ids are not in this game's catalogues; they are kept in the save file");
  if (CheckActiveMenuInventory()) UpdateVisualize();
}

void Inventory::SetAside(const fs::path& file, const std::string& why) {
  const auto unixTime =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::error_code ec;
  fs::path aside = file;
  aside += ".broken-" + std::to_string(unixTime);
  // A rename can replace an existing file, so a second file set aside within the same second gets
  // "-1" and a third "-2".
  for (int n = 1; fs::exists(aside, ec); ++n) {
    aside = file;
    aside += ".broken-" + std::to_string(unixTime) + "-" + std::to_string(n);
  }
  fs::rename(file, aside, ec);
  if (ec) {
    // Nothing clears this flag, so SaveInventory refuses for the rest of this object's life.
    m_saveBlocked = true;
    runtime().log().Error("Inventory: the save file \"" + file.string() + "\" cannot be read (" + why +
                          ") and could not be moved aside (" + ec.message() +
                          "); the inventory will not be saved over it");
    return;
  }
  runtime().log().Error("Inventory: the save file \"" + file.string() + "\" cannot be read (" + why +
                        "); it was moved aside to \"" + aside.string() + "\"");
}

bool Inventory::TryLoad(const fs::path& file, bool& found) {
  std::error_code ec;
  // found is set before any reading, so the caller can tell a missing file (false, not found) from
  // a broken one (false, found).
  found = fs::exists(file, ec);
  if (!found) return false;
  std::string text, error;
  SaveDataInventory data;
  if (!Paths::ReadTextFile(file, text, &error)) {
    SetAside(file, error);
    return false;
  }
  if (!SaveDataInventory::FromJson(text, data, error)) {
    SetAside(file, error);
    return false;
  }
  // Reached only after the whole document has parsed, so a broken file leaves the inventory
  // untouched.
  SetSaveDataInventory(data);
  return true;
}

void Inventory::LoadInventory() {
  // Set even when no file can be read, so a later SaveInventory writes the current state and does
  // not load again.
  m_loaded = true;
  bool found = false;
  // The left call fills found before the right side reads it. The backup is tried only when the
  // main file exists and is unreadable, not when it is missing.
  if (TryLoad(path(), found) || !found) return;  // loaded, or a fresh install
  bool backupFound = false;
  if (TryLoad(backupPath(), backupFound)) {
    // A backup that exists but is broken gets neither message, since SetAside has already logged
    // it.
    runtime().log().Warning("Inventory: loaded the backup \"" + backupPath().string() + "\" instead");
  } else if (!backupFound) {
    runtime().log().Warning("Inventory: there is no backup; the inventory starts empty");
  }
}

bool Inventory::SaveInventory() {
  if (!m_isInstance) return false;
  if (!m_loaded) LoadInventory();
  if (m_saveBlocked) {
    runtime().log().Error("Inventory: not saved: a save file that cannot be read is still in the way");
    return false;
  }
  // The file there now is kept as the backup only when it is a good one.
  fs::path backup;
  std::string old, error;
  SaveDataInventory ignored;
  // Parsing into ignored is only a test. If the current file is missing or broken, backup stays an
  // empty path.
  if (Paths::ReadTextFile(path(), old) && SaveDataInventory::FromJson(old, ignored, error)) backup = backupPath();
  if (!Paths::WriteTextFileKeepingBackup(path(), GetSaveDataInventory().ToJson(), backup, &error)) {
    runtime().log().Error("Inventory: not saved: " + error);
    return false;
  }
  return true;
}

void Inventory::SetCaseInOpening(int caseId) {
  const bool changed = caseId != m_caseInOpening;
  m_caseInOpening = caseId;
  // Setting a case does not save, only clearing it does. Set it before RemoveCase, whose save
  // would otherwise drop the case from the file while the prize is still open.
  if (changed && caseId < 0) SaveAfterChange();
}

int Inventory::PositionOfEntry(uint64_t entryKey) const {
  for (std::size_t i = 0; i < casesInInventory.size(); ++i)
    if (casesInInventory[i].entryKey == entryKey) return static_cast<int>(i);
  return -1;
}

void Inventory::SaveAfterChange() {
  // Changes made before the load stay in memory and go out with a later save.
  if (!m_loading && m_loaded) SaveInventory();
}

}  // namespace sk
