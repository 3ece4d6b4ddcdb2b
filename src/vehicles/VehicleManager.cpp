// VehicleManager: Init, SpawnVehicle.
#include "vehicles/VehicleManager.h"

#include "match/GameManager.h"
#include "match/NetMessageCatalogue.h"
#include "platform/engine/Runtime.h"
#include "vehicles/VehicleStats.h"

namespace sk {

// Puts one networked vehicle on each spawn point of the map. Init collects the tagged points and
// picks a random template for each; SpawnVehicle checks both indices, spawns the vehicle and
// records its VehicleStats in CurrentVehicles. The object publishes itself as the runtime's
// singleton, which is how instance() finds it. The GameManager and its template list must be there
// before Init runs.
SKIRMISH_REGISTER(VehicleManager, Behaviour) {
  t.field("VehicleEnterHinstring", &VehicleManager::VehicleEnterHinstring);
  t.field("VehicleSpawns", &VehicleManager::VehicleSpawns);
  t.method("Init", &VehicleManager::Init);
  t.method("SpawnVehicle", &VehicleManager::SpawnVehicle);
}

// Gives null when no Runtime is current, so callers must check the result.
VehicleManager* VehicleManager::instance() {
  Runtime* rt = Runtime::current();
  return rt ? rt->Singleton<VehicleManager>() : nullptr;
}

void VehicleManager::Created() { runtime().SetSingleton<VehicleManager>(this); }
void VehicleManager::FirstFrame() { runtime().SetSingleton<VehicleManager>(this); }

void VehicleManager::Init() {
  GameManager* gm = runtime().Singleton<GameManager>();
  if (!gm) {
    runtime().log().Error("VehicleManager.Init: there is no GameManager");
    return;
  }
  // Cleared first, so a second Init does not list the same points twice.
  VehicleSpawns.clear();
  for (Entity* e : runtime().FindAllWithTag("VehicleSpawn")) VehicleSpawns.emplace_back(e);
  const int types = static_cast<int>(gm->VehicleTemplates.size());
  // An empty template list is an error only if there are points to fill. Returning here also keeps
  // the random pick from running on an empty range.
  if (types == 0) {
    if (!VehicleSpawns.empty()) runtime().log().Error("VehicleManager.Init: GameManager.VehicleTemplates is empty");
    return;
  }
  for (std::size_t i = 0; i < VehicleSpawns.size(); ++i)
    SpawnVehicle(static_cast<int>(i), runtime().random().Range(0, types));
}

void VehicleManager::SpawnVehicle(int index, int vehicletype) {
  GameManager* gm = runtime().Singleton<GameManager>();
  // The index is tested against the list's size before the list is read, and the entry itself may
  // be empty. With two templates, only types 0 and 1 pass.
  if (!gm || vehicletype < 0 || vehicletype >= static_cast<int>(gm->VehicleTemplates.size()) || index < 0 ||
      index >= static_cast<int>(VehicleSpawns.size()) || !VehicleSpawns[static_cast<std::size_t>(index)]) {
    runtime().log().Error("VehicleManager.SpawnVehicle: no spawn point " + std::to_string(index) +
                          " or no vehicle template " + std::to_string(vehicletype));
    return;
  }
  const Transform* at = VehicleSpawns[static_cast<std::size_t>(index)]->transform();
  Entity* vehicle = NetMessageCatalogue::Spawn(runtime(), NetTemplate::Vehicle,
                                               gm->VehicleTemplates[static_cast<std::size_t>(vehicletype)].name,
                                               at->position(), at->rotation());
  // A failed spawn leaves nothing to record.
  if (!vehicle) return;
  // A vehicle without VehicleStats stays in the world but is missing from CurrentVehicles.
  if (auto* stats = vehicle->GetComponent<VehicleStats>()) CurrentVehicles.emplace_back(stats);
  else runtime().log().Error("VehicleManager: vehicle \"" + vehicle->name() + "\" has no VehicleStats");
}

}  // namespace sk
