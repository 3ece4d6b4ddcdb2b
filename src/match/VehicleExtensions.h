// VehicleExtensions: the vehicle counts in the room properties "maxveh" and "currentveh".
// Nothing in the game enforces a vehicle limit through them; the add and remove operations
// write the current count back unchanged.
#pragma once

namespace sk {

struct VehicleExtensions {
  static void SetMaxVehicle(int newMaxVehicles);
  static int GetMaxVehicleAmount();      // 0 when absent
  static int GetCurrentVehicleAmount();  // 0 when absent
  static void AddCurrentVehicle();
  static void RemoveCurrentVehicle();
};

}  // namespace sk
