// The demo's speed: how many times faster than real time a room of 12 bots plays a match on
// one process (with 1 to 15 stepping threads; 0 is the demo's default for this machine; and on
// the default threads with the peers hearing the room 1 to 3 frames late, which is how far they
// may run ahead of the slowest), and what one frame of one peer costs in a 12-player match that
// is under way.
#include <benchmark/benchmark.h>

#include <chrono>

#include "DemoRoom.h"
#include "bots/DemoRunner.h"
#include "platform/net/transport/LoopbackNetwork.h"
#include "server/RoomServer.h"

namespace sk {
namespace {

DemoOptions TwelveBotMatch() {
  DemoOptions o;
  o.bots = 12;
  o.timeLimit = 1;
  o.matches = 1;
  o.speed = 0;
  o.reportClock = false;
  return o;
}

void PlayMatches(benchmark::State& state, const DemoOptions& o) {
  double simulated = 0, wall = 0;
  for (auto _ : state) {
    DemoRoom room(o);
    const DemoStats s = room.runner.Run();
    if (!s.finished) state.SkipWithError("the demo did not finish its match");
    simulated += s.simulatedSeconds;
    wall += s.wallSeconds;
  }
  state.counters["x_realtime"] = wall > 0 ? simulated / wall : 0;
  state.counters["sim_s"] = simulated / static_cast<double>(state.iterations());
  state.counters["threads"] = static_cast<double>(DemoRunner::ThreadsFor(o.threads, 12));
}

void BM_TwelveBotDemoMatch(benchmark::State& state) {
  DemoOptions o = TwelveBotMatch();
  o.threads = static_cast<int>(state.range(0));
  PlayMatches(state, o);
}
BENCHMARK(BM_TwelveBotDemoMatch)
    ->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(12)->Arg(15)->Arg(0)
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_TwelveBotDemoMatchPeerLag(benchmark::State& state) {
  DemoOptions o = TwelveBotMatch();
  o.peerLagFrames = static_cast<int>(state.range(0));
  PlayMatches(state, o);
}
BENCHMARK(BM_TwelveBotDemoMatchPeerLag)->Arg(1)->Arg(2)->Arg(3)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_PeerFrameInTwelvePlayerMatch(benchmark::State& state) {
  DemoOptions o;
  o.bots = 12;
  o.timeLimit = 30;
  o.matches = 1;
  o.speed = 0;
  o.frameTime = 1.0f / 60.0f;  // the game's own frame rate
  o.threads = 1;
  DemoRoom room(o);
  // Until every bot is in the room and has spawned.
  for (int i = 0; i < 60 * 120; ++i) {
    const DemoStats s = room.runner.Stats();
    if (s.peersInRoom == 12 && s.spawns >= 12) break;
    room.runner.StepFrame();
  }
  if (room.runner.Stats().spawns < 12) state.SkipWithError("the bots did not all spawn");
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const auto start = Clock::now();
    room.runner.StepFrame();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds / 12);  // one peer's share of the room's frame
  }
}
BENCHMARK(BM_PeerFrameInTwelvePlayerMatch)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(3.0);

}  // namespace
}  // namespace sk
