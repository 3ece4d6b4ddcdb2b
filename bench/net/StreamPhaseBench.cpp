// What timing the state streams on their room's phase of the shared clock saves: rooms of 16 real
// client libraries (headless Runtimes, each owning one walking entity with the stock pose stream at
// 10 Hz), the room server over the loopback transport, one simulated clock stepped in 1 ms server
// rounds. Each player's frames (60 fps) start at its own moment, as real game loops do, unless
// `lockstep` (every frame of every player at once, as in the load tool's room phases). Players enter
// their rooms at random moments over 3 s, so without the room phase each streams on a moment of its own. Reported per
// second of play: the unreliable datagrams the server sends down (`down_dgrams_per_s`), the updates
// each carries, and the time from a state update leaving its owner to the viewer's frame that reads it
// (mean and 99th percentile, which includes up to a frame of the viewer's own wait).
//
// Arguments: room phase on (1) or off, lockstep frames, the server's stream gather in milliseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "platform/core/Random.h"
#include "platform/engine/Runtime.h"
#include "platform/net/client/NetClient.h"
#include "platform/net/protocol/MessageCodec.h"
#include "platform/net/transport/LoopbackNetwork.h"
#include "server/RoomServer.h"

namespace sk {
namespace {

constexpr int kRoomSize = 16;
constexpr uint64_t kFrameUs = 16'667;

std::filesystem::path ContentDir() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("skirmish-stream-bench-" + std::to_string(::getpid()));
    auto write = [&](const std::string& file, const std::string& text) {
      std::filesystem::create_directories((d / file).parent_path());
      std::ofstream(d / file) << text;
    };
    write("build.json", R"({"scenes": ["Arena"]})");
    write("scenes/Arena.json", R"({"name": "Arena", "entities": []})");
    write("templates/Walker.json",
          R"({"name": "Walker", "components": [{"type": "NetView"}, {"type": "NetTransformView"}]})");
    return d;
  }();
  return dir;
}

// Times of the state updates: when each left its owner's transport and when a viewer's read it.
struct Timings {
  std::map<std::tuple<int, int32_t, uint16_t>, uint64_t> sent;  // by room, view and sequence
  std::vector<uint64_t> delays;
  uint64_t datagramsDown = 0, updatesDown = 0;
  bool counting = false;
};

// A player's link, timing what it sends and counting what it receives.
class TimedLink final : public net::ClientTransport {
 public:
  TimedLink(std::unique_ptr<net::ClientTransport> inner, Timings& t, const uint64_t& now, int room)
      : m_inner(std::move(inner)), m_t(t), m_now(now), m_room(room) {}
  void Poll(int timeoutMs, const net::TransportEventHandler& handler) override {
    m_inner->Poll(timeoutMs, [&](const net::TransportEvent& e) {
      if (m_t.counting && e.type == net::TransportEvent::Type::Received && e.channel == net::Channel::Unreliable) {
        ++m_t.datagramsDown;
        ByteReader r(e.data);
        net::ServerMessage m;
        while (net::MessageCodec::DecodeNext(r, m))
          if (auto* s = std::get_if<net::StateEvent>(&m)) {
            ++m_t.updatesDown;
            auto it = m_t.sent.find({m_room, s->viewId, s->sequence});
            if (it != m_t.sent.end()) m_t.delays.push_back(m_now - it->second);
          }
      }
      handler(e);
    });
  }
  void Send(net::Channel channel, std::span<const uint8_t> frames) override {
    if (channel == net::Channel::Unreliable) {
      ByteReader r(frames);
      net::ClientMessage m;
      while (net::MessageCodec::DecodeNext(r, m))
        if (auto* s = std::get_if<net::StateUpdate>(&m))
          m_t.sent[{m_room, s->viewId, static_cast<uint16_t>(s->sequence)}] = m_now;
    }
    m_inner->Send(channel, frames);
  }
  void Flush() override { m_inner->Flush(); }
  void Disconnect() override { m_inner->Disconnect(); }

 private:
  std::unique_ptr<net::ClientTransport> m_inner;
  Timings& m_t;
  const uint64_t& m_now;
  int m_room;
};

struct Player {
  std::unique_ptr<Runtime> runtime;
  NetClient* net = nullptr;
  Entity* walker = nullptr;
  uint64_t nextFrameUs = 0;
  uint64_t enterAtUs = 0;  // players enter over a few seconds, as they do, each on a moment of its own
  int index = 0;
};

void BM_StreamDatagrams(benchmark::State& state) {
  const bool onRoomPhase = state.range(0) != 0;
  const bool lockstep = state.range(1) != 0;
  const int gatherMs = static_cast<int>(state.range(2));
  constexpr int kRooms = 4;
  constexpr double kSeconds = 20;
  for (auto _ : state) {
    uint64_t now = 10'000'000;
    net::LoopbackNetwork network{1};
    network.SetClock([&] { return now; });
    server::ServerSettings settings;
    settings.lobbyUpdateIntervalMs = 0;
    settings.maxConnectionsPerAddress = 1 << 20;
    settings.streamGatherMs = gatherMs;
    server::RoomServer server(network.Listen("rooms"), settings);
    server.SetClock([&] { return now; });
    Timings timings;
    Random random(7);
    std::vector<std::unique_ptr<Player>> players;
    for (int i = 0; i < kRooms * kRoomSize; ++i) {
      auto p = std::make_unique<Player>();
      p->index = i;
      RuntimeOptions o;
      o.name = "p" + std::to_string(i);
      o.contentDir = ContentDir();
      o.settingsDir = ContentDir() / ("settings-" + o.name);
      o.dataDir = ContentDir() / ("data-" + o.name);
      p->runtime = std::make_unique<Runtime>(o);
      Runtime::Scope scope(*p->runtime);
      p->runtime->LoadScene("Arena");
      p->net = &NetClient::Of(*p->runtime);
      p->net->SetClock([&] { return now; });
      const int room = i / kRoomSize;
      p->net->SetEndpoint([&network, &timings, &now, room](std::string&) -> std::unique_ptr<net::ClientTransport> {
        return std::make_unique<TimedLink>(network.Connect("rooms"), timings, now, room);
      });
      p->net->StatesOnRoomPhase = onRoomPhase;
      p->net->Connect("bench");
      p->enterAtUs = now + static_cast<uint64_t>(random.Range(0, 3'000'000));
      p->nextFrameUs = now + (lockstep ? 0 : static_cast<uint64_t>(random.Range(0, static_cast<int>(kFrameUs))));
      players.push_back(std::move(p));
    }
    auto frame = [&](Player& p) {
      Runtime::Scope scope(*p.runtime);
      NetClient& net = *p.net;
      const std::string room = "room" + std::to_string(p.index / kRoomSize);
      const bool creator = p.index % kRoomSize == 0;
      if (net.InLobby() && !net.InRoom() && !net.RoomName().size() && now >= p.enterAtUs) {
        if (creator) net.CreateRoom(room, RoomOptions{});
        else if (server.FindRoom("bench", room)) net.JoinRoom(room);
      }
      if (net.InRoom() && !p.walker) p.walker = net.Instantiate("Walker", {0, 0, 0}, Quaternion::identity());
      if (p.walker) {  // walking a circle, so every update has a change in it
        const float t = static_cast<float>(p.runtime->realtimeSinceStartup()) + static_cast<float>(p.index);
        p.walker->transform()->SetPosition({4 * std::cos(t), 0, 4 * std::sin(t)});
        p.walker->transform()->SetRotation(Quaternion::Euler({0, t * 57.3f, 0}));
      }
      p.runtime->Step(static_cast<float>(kFrameUs) / 1e6f);
    };
    auto run = [&](uint64_t us) {
      for (const uint64_t end = now + us; now < end;) {
        now += 1000;
        server.Service(0);
        for (auto& p : players)
          if (now >= p->nextFrameUs) {
            frame(*p);
            p->nextFrameUs += kFrameUs;
          }
      }
    };
    run(6'000'000);  // rooms filled, walkers made, clocks settled
    for (auto& p : players)
      if (!p->walker) state.SkipWithError("a player did not enter its room");
    timings.counting = true;
    run(static_cast<uint64_t>(kSeconds * 1e6));
    std::sort(timings.delays.begin(), timings.delays.end());
    const double players_ = static_cast<double>(players.size());
    state.counters["down_dgrams_per_s"] = static_cast<double>(timings.datagramsDown) / kSeconds / players_;
    state.counters["updates_per_dgram"] =
        static_cast<double>(timings.updatesDown) / static_cast<double>(std::max<uint64_t>(timings.datagramsDown, 1));
    state.counters["updates_per_s"] = static_cast<double>(timings.updatesDown) / kSeconds / players_;
    if (!timings.delays.empty()) {
      double sum = 0;
      for (uint64_t d : timings.delays) sum += static_cast<double>(d);
      state.counters["delay_mean_ms"] = sum / static_cast<double>(timings.delays.size()) / 1000;
      state.counters["delay_p99_ms"] =
          static_cast<double>(timings.delays[timings.delays.size() * 99 / 100]) / 1000;
    }
  }
}
BENCHMARK(BM_StreamDatagrams)
    ->ArgNames({"room_phase", "lockstep", "gather_ms"})
    ->Args({0, 0, 0})
    ->Args({1, 0, 0})
    ->Args({0, 0, 8})
    ->Args({1, 0, 8})
    ->Args({0, 0, 17})
    ->Args({1, 0, 17})
    ->Args({0, 1, 0})
    ->Args({1, 1, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace sk
