// VehicleSeat: one seat of a vehicle — its occupant, the controls that run for the occupant only,
// where the occupant sits and gets out, and the seat's own network identity.
#pragma once

#include <string>
#include <vector>

#include "platform/engine/Behaviour.h"
#include "platform/engine/Transform.h"
#include "platform/engine/TypeInfo.h"

namespace sk {

class NetView;

struct VehicleSeat {
  std::string SeatName;
  std::string SeatOwnerName;
  // The occupant's player number; 0 while the seat is free. A number, not the player's record:
  // the seat must still name an occupant who has left the room until his exit runs.
  int SeatOwner = 0;
  std::vector<Ref<Behaviour>> SeatBehaviours;
  Ref<Transform> SeatPlayerPos;
  Ref<Transform> SeatExit;
  Ref<NetView> SeatNetView;

  bool IsFree() const { return SeatOwner == 0; }
  static void Reflect(Fields<VehicleSeat>& f);
};

}  // namespace sk
