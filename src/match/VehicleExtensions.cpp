// VehicleExtensions: reads and writes of the vehicle count keys.
#include "match/VehicleExtensions.h"

#include "match/RoomProps.h"
#include "platform/net/client/NetClient.h"

namespace sk {

namespace {
// Reads and writes the vehicle counts as int32_t room properties through the current NetClient,
// keeping no copy here. The public methods only choose the key and pass through the two helpers,
// so a missing client or property reads as 0.
int ReadRoomInt(const char* key) {
  NetClient* client = NetClient::Current();
  const Value* v = client ? client->GetRoomProperty(key) : nullptr;
  const int32_t* i = v ? v->tryGet<int32_t>() : nullptr;
  return i ? *i : 0;
}
void WriteRoomInt(const char* key, int value) {
  // The cast stores the type ReadRoomInt asks tryGet for; with no current client the write is
  // dropped silently.
  if (NetClient* client = NetClient::Current()) client->SetRoomProperties({{key, Value(static_cast<int32_t>(value))}});
}
}  // namespace

void VehicleExtensions::SetMaxVehicle(int newMaxVehicles) { WriteRoomInt(RoomProps::MaxVehicles, newMaxVehicles); }
int VehicleExtensions::GetMaxVehicleAmount() { return ReadRoomInt(RoomProps::MaxVehicles); }
int VehicleExtensions::GetCurrentVehicleAmount() { return ReadRoomInt(RoomProps::CurrentVehicles); }
void VehicleExtensions::AddCurrentVehicle() { WriteRoomInt(RoomProps::CurrentVehicles, GetCurrentVehicleAmount()); }
void VehicleExtensions::RemoveCurrentVehicle() {
  WriteRoomInt(RoomProps::CurrentVehicles, GetCurrentVehicleAmount());
}

}  // namespace sk
