// Vehicle: the designer record of one vehicle and who is aboard.
#pragma once

#include <string>
#include <vector>

#include "platform/engine/Entity.h"
#include "platform/net/client/Team.h"
#include "vehicles/VehicleSeat.h"
#include "vehicles/VehicleType.h"

namespace sk {

struct Vehicle {
  std::string VehicleName;
  // Who may get in: none = anybody. Becomes the entering player's team at every entry and is
  // never reset, so a vehicle keeps the side of the last player who entered it.
  Team VehicleTeam = Team::none;
  // The players aboard, by player number, in the order they got in.
  std::vector<int> PlayersInVehicle;
  VehicleType Type = VehicleType::FourWheeled;
  Ref<Entity> Object;
  std::vector<VehicleSeat> Seats;

  static void Reflect(Fields<Vehicle>& f);
};

}  // namespace sk
