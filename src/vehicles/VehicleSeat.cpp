// VehicleSeat's designer fields.
#include "vehicles/VehicleSeat.h"

#include "platform/net/client/NetView.h"

namespace sk {

// Binds the seat's designer-set members; the occupant's name and number are left out, since the
// seat calls write them in play.
void VehicleSeat::Reflect(Fields<VehicleSeat>& f) {
  f.field("SeatName", &VehicleSeat::SeatName)
      .field("SeatBehaviours", &VehicleSeat::SeatBehaviours)
      .field("SeatPlayerPos", &VehicleSeat::SeatPlayerPos)
      .field("SeatExit", &VehicleSeat::SeatExit)
      .field("SeatNetView", &VehicleSeat::SeatNetView);
}

}  // namespace sk
