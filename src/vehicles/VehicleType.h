// VehicleType: the kind of a vehicle.
#pragma once

#include <cstdint>

#include "platform/engine/TypeInfo.h"

namespace sk {

enum class VehicleType : int32_t { FourWheeled = 0, Helicopter = 1 };
SKIRMISH_ENUM(VehicleType, "FourWheeled=0 Helicopter=1")

}  // namespace sk
