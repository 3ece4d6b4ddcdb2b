// libFuzzer target: the room server's handling of whatever its clients send, through a fake transport
// (fuzz/RoomServerHarness.h says what it checks).
#include "RoomServerHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sk::fuzz::RunRoomServerScript({data, size});
  return 0;
}
