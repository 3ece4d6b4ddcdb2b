// Vehicles' figures: one peer's frame in a test-mode match on Outpost where two players each
// drive a vehicle with the throttle held (four vehicles stand on the map, two of them driven),
// and the bytes per second one driven vehicle's body stream costs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "DemoRoom.h"
#include "bots/DemoRunner.h"
#include "platform/input/InputSystem.h"
#include "platform/net/client/NetClient.h"
#include "platform/net/client/NetView.h"
#include "platform/net/protocol/ByteStream.h"
#include "platform/net/transport/LoopbackNetwork.h"
#include "platform/netsync/NetRigidbodyView.h"
#include "server/RoomServer.h"
#include "vehicles/VehicleStats.h"

namespace sk {
namespace {

std::vector<VehicleStats*> Vehicles(BotPeer& p) {
  auto all = p.runtime().FindObjectsOfType<VehicleStats>();
  std::sort(all.begin(), all.end(), [](VehicleStats* a, VehicleStats* b) {
    return a->GetComponent<NetView>()->viewId() < b->GetComponent<NetView>()->viewId();
  });
  return all;
}

// Peer i asks for vehicle i; true once every peer sits in the driver seat of its own.
bool SeatDrivers(DemoRunner& runner) {
  bool all = true;
  for (std::size_t i = 0; i < runner.peers().size(); ++i) {
    BotPeer& p = *runner.peers()[i];
    Runtime::Scope scope(p.runtime());
    auto vs = Vehicles(p);
    if (vs.size() <= i || !p.net().LocalPlayer()) return false;
    if (vs[i]->GetPlayerCurrentSeatIndex() == 0) continue;
    all = false;
    vs[i]->OnPlayerVehicleEnterRequest();
  }
  return all;
}

void BM_PeerFrameTwoDrivenVehicles(benchmark::State& state) {
  DemoOptions o;
  o.bots = 2;
  o.mode = "Test";
  o.map = "Outpost";
  o.timeLimit = 30;
  o.matches = 1;
  o.speed = 0;
  o.frameTime = 1.0f / 60.0f;
  o.threads = 1;
  DemoRoom room(o);
  for (int i = 0; i < 60 * 120; ++i) {
    const DemoStats s = room.runner.Stats();
    if (s.peersInRoom == 2 && s.spawns >= 2) break;
    room.runner.StepFrame();
  }
  for (auto& peer : room.runner.peers())
    if (BotBrain* brain = peer->brain()) brain->SetEnabled(false);  // the players here only drive
  using Clock = std::chrono::steady_clock;
  // The baseline: the same match with both players on foot and the four vehicles parked.
  const auto baseStart = Clock::now();
  for (int i = 0; i < 600; ++i) room.runner.StepFrame();
  const double baselineUs = std::chrono::duration<double>(Clock::now() - baseStart).count() * 1e6 / 600 / 2;
  bool seated = false;
  for (int i = 0; i < 60 * 10 && !seated; ++i) {
    if (i % 90 == 0) seated = SeatDrivers(room.runner);
    room.runner.StepFrame();
  }
  if (!seated) {
    state.SkipWithError("the two players did not get their driver seats");
    return;
  }
  for (auto& peer : room.runner.peers()) peer->runtime().Service<InputSystem>().PressKey(KeyCode::W);

  BotPeer& driver = *room.runner.peers()[0];
  NetRigidbodyView* stream = nullptr;
  {
    Runtime::Scope scope(driver.runtime());
    stream = Vehicles(driver)[0]->entity()->GetComponentInChildren<NetRigidbodyView>(true);
  }
  // The stream while the vehicle drives (five seconds of throttle from a standstill, before
  // it reaches a wall).
  const int updatesBefore = stream->sentUpdates();
  const double simulatedBefore = driver.runtime().time();
  for (int i = 0; i < 300; ++i) room.runner.StepFrame();
  const double simulated = driver.runtime().time() - simulatedBefore;
  const double perSecond = simulated > 0 ? (stream->sentUpdates() - updatesBefore) / simulated : 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    room.runner.StepFrame();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds / 2);
  }
  // One update's payload, as the stream writes it.
  ByteWriter w;
  {
    Runtime::Scope scope(driver.runtime());
    NetStream s(w);
    stream->SerializeState(s);
  }
  state.counters["baseline_on_foot_us"] = baselineUs;
  state.counters["updates_per_s"] = perSecond;
  state.counters["payload_bytes"] = static_cast<double>(w.size());
  state.counters["payload_bytes_per_s"] = perSecond * static_cast<double>(w.size());
}
BENCHMARK(BM_PeerFrameTwoDrivenVehicles)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
}  // namespace sk
