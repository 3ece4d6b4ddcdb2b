// libFuzzer target: a lobby and a room worker under whatever their clients send, tickets included
// (fuzz/RoomServerHarness.h says what it checks).
#include "RoomServerHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sk::fuzz::RunRoomServiceScript({data, size});
  return 0;
}
