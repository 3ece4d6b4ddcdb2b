// VehicleManager: the map's spawner of vehicles. When the test mode asks (on the master client,
// on a map that allows vehicles), one vehicle of a random template stands on every
// "VehicleSpawn" point, as room objects every peer sees. Also holds the hint shown when a
// vehicle can be entered.
#pragma once

#include <string>
#include <vector>

#include "platform/engine/Behaviour.h"
#include "platform/engine/Entity.h"

namespace sk {

class VehicleStats;

class VehicleManager : public Behaviour {
  SKIRMISH_COMPONENT(VehicleManager)
 public:
  // The scene's manager of the current Runtime (empty when the map has none).
  static VehicleManager* instance();

  static constexpr const char* VehicleCurrentAmountProp = "currentveh";
  static constexpr const char* VehicleMaxAmountProp = "maxveh";

  std::vector<Ref<VehicleStats>> CurrentVehicles;
  std::string VehicleEnterHinstring;
  std::vector<Ref<Entity>> VehicleSpawns;

  void Created() override;
  void FirstFrame() override;
  void Init();
  void SpawnVehicle(int index, int vehicletype);
};

}  // namespace sk
