// Vehicle's designer fields.
#include "vehicles/Vehicle.h"

namespace sk {

// Binds Vehicle's designer-set members to their names; PlayersInVehicle is left out, being filled
// in play.
void Vehicle::Reflect(Fields<Vehicle>& f) {
  f.field("VehicleName", &Vehicle::VehicleName)
      .field("VehicleTeam", &Vehicle::VehicleTeam)
      .field("Type", &Vehicle::Type)
      .field("Object", &Vehicle::Object)
      .field("Seats", &Vehicle::Seats);
}

}  // namespace sk
