// The room server fuzz harness run over a fixed set of pseudo-random scripts, so every test run
// exercises it (a breach aborts with what broke); the fuzzer explores further (docs/net-protocol.md).
#include <gtest/gtest.h>

#include <random>

#include "../../fuzz/RoomServerHarness.h"

TEST(RoomServerFuzz, RandomScriptsKeepEveryFrameDecodableAndEveryRoomWhole) {
  std::mt19937 random(12345);
  size_t withRooms = 0, withCache = 0;
  for (int run = 0; run < 500; ++run) {
    std::vector<uint8_t> script(64 + random() % 4096);
    for (auto& b : script) b = static_cast<uint8_t>(random());
    const auto reach = sk::fuzz::RunRoomServerScript(script);
    withRooms += reach.mostRooms > 0;
    withCache += reach.mostCached > 0;
  }
  // The scripts get past the handshake into rooms and their caches, not just into the decoder.
  EXPECT_GT(withRooms, 100u);
  EXPECT_GT(withCache, 10u);
}

TEST(RoomServerFuzz, RandomScriptsThroughALobbyAndAWorkerKeepTheDirectoryTrue) {
  std::mt19937 random(54321);
  size_t withRooms = 0, withCache = 0;
  for (int run = 0; run < 300; ++run) {
    std::vector<uint8_t> script(64 + random() % 4096);
    for (auto& b : script) b = static_cast<uint8_t>(random());
    const auto reach = sk::fuzz::RunRoomServiceScript(script);
    withRooms += reach.mostRooms > 0;
    withCache += reach.mostCached > 0;
  }
  // The scripts follow the lobby's tickets into rooms on the worker and fill their caches.
  EXPECT_GT(withRooms, 30u);
  EXPECT_GT(withCache, 3u);
}
