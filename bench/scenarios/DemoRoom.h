// A room service on a demo runner's clock, as `skirmish demo` builds it: the scenario benches play
// their matches in one.
#pragma once

#include "bots/DemoRunner.h"
#include "platform/net/transport/LoopbackNetwork.h"
#include "server/RoomServer.h"

namespace sk {

struct DemoRoom {
  net::LoopbackNetwork network{1};
  DemoRunner runner;
  server::RoomServer server;
  explicit DemoRoom(const DemoOptions& o) : runner(o, network, "bench"), server(network.Listen("bench")) {
    server.SetClock([this] { return runner.NowUs(); });
    runner.SetServiceStep([this] { server.Service(0); });
    runner.Start();
  }
};

}  // namespace sk
