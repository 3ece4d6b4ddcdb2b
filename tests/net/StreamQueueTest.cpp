// The per-client queues of state-stream updates in both transports: a round of a room's updates
// gathered into one datagram per peer, and overload shedding — a client that does not keep up is first
// spared the stale updates (only each view's newest waits for it), and only data that may not be
// dropped disconnects it at the queue's bound.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

#include "RawClient.h"
#include "platform/net/transport/EnetClientTransport.h"
#include "platform/net/transport/EnetServerTransport.h"
#include "platform/net/transport/LoopbackNetwork.h"
#include "platform/net/transport/StreamHold.h"
#include "server/RoomServer.h"

using namespace sk;
using namespace sk::net;
using namespace sk::net::test;

namespace {

enum class Link { Loopback, Udp };

class StreamQueueTest : public ::testing::TestWithParam<Link> {
 protected:
  static constexpr int kViews = 3;

  static server::ServerSettings Settings() {
    server::ServerSettings s;
    s.lobbyUpdateIntervalMs = 0;
    s.callsPerSecond = 0;
    s.stateUpdatesPerSecond = 0;
    s.maxQueuedBytesPerClient = 256 * 1024;
    s.streamShedBytesPerClient = 32 * 1024;
    s.maxConnectionsPerAddress = 64;
    return s;
  }

  // The server, and a and b in room "r", a owning views 1001..1003.
  void Start(const server::ServerSettings& s) {
    if (GetParam() == Link::Loopback) {
      m_server = std::make_unique<server::RoomServer>(m_net.Listen("rooms"), s);
      m_net.SetClock([this] { return m_nowUs; });
      m_server->SetClock([this] { return m_nowUs; });
    } else {
      std::string error;
      auto t = EnetServerTransport::Create("127.0.0.1", 0, 16, error);
      ASSERT_TRUE(t) << error;
      m_port = t->port();
      m_server = std::make_unique<server::RoomServer>(std::move(t), s);
    }
    a = &Enter("a");
    b = &Enter("b");
    for (int v = 1; v <= kViews; ++v) a->Send(Instantiate{1000 + v, 1, "Soldier", {}, {}, false});
    Pump([&] { return b->inbox.size() >= kViews; });
    b->inbox.clear();
  }

  void Stop() {
    m_reading.clear();
    m_clients.clear();
    m_server.reset();
  }

  RawClient& Enter(const std::string& nick) {
    std::unique_ptr<ClientTransport> t;
    std::string error;
    if (GetParam() == Link::Loopback) t = m_net.Connect("rooms");
    else t = EnetClientTransport::Create("127.0.0.1", m_port, error);
    m_clients.push_back(std::make_unique<RawClient>(std::move(t)));
    RawClient& c = *m_clients.back();
    m_reading.push_back(&c);
    EXPECT_TRUE(Pump([&] { return c.connected; })) << nick << " did not connect";
    c.Hello("v1", nick);
    if (m_server->FindRoom("v1", "r")) c.Send(JoinRoom{"r", {}});
    else c.Send(CreateRoom{"r", 0, true, true, {}, {}, {}, {}});
    EXPECT_TRUE(Pump([&] { return c.Take<JoinedRoom>().has_value(); })) << nick << " did not enter";
    c.inbox.clear();
    return c;
  }

  // Rounds of the server and reads by the clients that read, until `done` (bounded: over UDP a
  // round may find nothing yet). On the loopback each round is 0.2 ms of its clock.
  bool Pump(const std::function<bool()>& done, int rounds = 3000) {
    for (int i = 0; i < rounds; ++i) {
      m_server->Service(0);
      for (RawClient* c : m_reading) c->Poll();
      if (done()) return true;
      if (GetParam() == Link::Udp) std::this_thread::sleep_for(std::chrono::microseconds(200));
      else m_nowUs += 200;
    }
    return done();
  }
  void Rounds(int n) { Pump([] { return false; }, n); }
  void StopReading(RawClient& c) { std::erase(m_reading, &c); }

  LoopbackNetwork m_net;
  uint64_t m_nowUs = 1'000'000;
  uint16_t m_port = 0;
  std::unique_ptr<server::RoomServer> m_server;
  std::vector<std::unique_ptr<RawClient>> m_clients;
  std::vector<RawClient*> m_reading;
  RawClient* a = nullptr;
  RawClient* b = nullptr;
};

// The owners of a room send a few milliseconds apart (each in its own frame): with a gather window
// the server sends b the round in one datagram, without it one datagram each.
TEST_P(StreamQueueTest, AGatheredRoundOfUpdatesReachesEachPeerInOneDatagram) {
  for (int gatherMs : {0, 200}) {
    SCOPED_TRACE("gather " + std::to_string(gatherMs) + " ms");
    server::ServerSettings s = Settings();
    s.streamGatherMs = gatherMs;
    Start(s);
    const int before = b->unreliablePackets;
    std::vector<StateEvent> got;
    auto gotAll = [&](size_t n) {
      for (auto& e : b->TakeAll<StateEvent>()) got.push_back(e);
      return got.size() >= n;
    };
    for (int v = 1; v <= kViews; ++v) {
      a->Send(StateUpdate{1000 + v, 1, std::vector<uint8_t>(20, 1)});
      if (gatherMs) Rounds(20);  // 4 ms on the loopback, a little more over UDP
      else ASSERT_TRUE(Pump([&] { return gotAll(static_cast<size_t>(v)); }));  // relayed before the next
    }
    ASSERT_TRUE(Pump([&] { return gotAll(kViews); }));
    EXPECT_EQ(got.size(), static_cast<size_t>(kViews));
    EXPECT_EQ(b->unreliablePackets - before, gatherMs ? 1 : kViews);
    Stop();
  }
}

// With a send gather, a call and the updates queued for b in the moments after it wait for each
// other and leave together: one reliable and one unreliable packet (one datagram), none before the
// wait is over. Without it each leaves with its own round.
TEST_P(StreamQueueTest, ASendGatherHoldsAPeersCallsAndUpdatesForOneDatagram) {
  for (int gatherUs : {0, 20'000}) {
    SCOPED_TRACE("send gather " + std::to_string(gatherUs) + " us");
    server::ServerSettings s = Settings();
    s.sendGatherUs = gatherUs;
    s.sendGatherBusyPercent = 0;
    Start(s);
    const int unreliableBefore = b->unreliablePackets, reliableBefore = b->reliablePackets;
    a->Send(StateUpdate{1001, 1, std::vector<uint8_t>(20, 1)});
    Rounds(1);
    a->Send(Rpc{1001, "Footstep", static_cast<uint8_t>(MessageTarget::Others), {}});
    Rounds(1);
    a->Send(StateUpdate{1002, 1, std::vector<uint8_t>(20, 2)});
    Rounds(2);
    if (gatherUs) EXPECT_TRUE(b->inbox.empty()) << "sent before the gather was over";
    size_t states = 0;
    bool call = false;
    ASSERT_TRUE(Pump([&] {
      states += b->TakeAll<StateEvent>().size();
      call = call || b->Take<RpcEvent>().has_value();
      return states == 2 && call;
    }));
    EXPECT_EQ(b->unreliablePackets - unreliableBefore, gatherUs ? 1 : 2);
    EXPECT_EQ(b->reliablePackets - reliableBefore, 1);
    Stop();
  }
}

TEST_P(StreamQueueTest, ASlowClientUnderAStreamFloodKeepsItsConnectionAndGetsTheNewestState) {
  Start(Settings());
  StopReading(*b);
  // Calls b must get, more than the shed mark, then far more stream data than the queue's bound.
  const std::string text(3000, 'x');
  constexpr int kCalls = 30, kUpdates = 600;
  for (int i = 0; i < kCalls; ++i)
    a->Send(Rpc{1001, "Note", static_cast<uint8_t>(MessageTarget::Others), {Value(text), Value(i)}});
  Rounds(20);
  const std::vector<uint8_t> state(200, 7);
  for (int i = 1; i <= kUpdates; ++i) {
    for (int v = 1; v <= kViews; ++v) a->Send(StateUpdate{1000 + v, static_cast<uint32_t>(i), state});
    if (i % 50 == 0) Rounds(2);
  }
  Rounds(20);
  ASSERT_GT(m_server->stats().streamUpdatesShed, 0u);

  m_reading.push_back(b);
  std::map<int32_t, uint16_t> newest;
  std::vector<int32_t> calls;
  ASSERT_TRUE(Pump([&] {
    for (auto& e : b->TakeAll<StateEvent>()) newest[e.viewId] = e.sequence;
    for (auto& r : b->TakeAll<RpcEvent>()) calls.push_back(r.args.at(1).get<int32_t>());
    return newest.size() == kViews && newest.begin()->second == kUpdates && calls.size() == kCalls;
  })) << calls.size() << " calls, " << newest.size() << " views";
  EXPECT_FALSE(b->disconnected);
  for (auto& [view, sequence] : newest) EXPECT_EQ(sequence, kUpdates) << "view " << view;
  for (int i = 0; i < kCalls; ++i) EXPECT_EQ(calls[static_cast<size_t>(i)], i) << "calls arrive all and in order";
  EXPECT_EQ(m_server->FindRoom("v1", "r")->members().size(), 2u);
  EXPECT_FALSE(m_server->log().Contains("could not keep up")) << m_server->log().Dump();
}

TEST_P(StreamQueueTest, AReliableFloodStillDisconnectsAtTheBound) {
  Start(Settings());
  StopReading(*b);
  const std::string text(3000, 'x');
  for (int i = 0; i < 150; ++i) {  // 450 KB of calls for b, past its 256 KiB
    a->Send(Rpc{1001, "Note", static_cast<uint8_t>(MessageTarget::Others), {Value(text), Value(i)}});
    a->Send(StateUpdate{1002, static_cast<uint32_t>(i + 1), std::vector<uint8_t>(200, 7)});
    if (i % 10 == 0) Rounds(2);
  }
  EXPECT_TRUE(Pump([&] { return m_server->FindRoom("v1", "r")->members().size() == 1; }));
  EXPECT_TRUE(m_server->log().Contains("could not keep up")) << m_server->log().Dump();
  EXPECT_FALSE(a->disconnected);
}

INSTANTIATE_TEST_SUITE_P(BothTransports, StreamQueueTest, ::testing::Values(Link::Loopback, Link::Udp),
                         [](const auto& info) { return info.param == Link::Loopback ? "Loopback" : "Udp"; });

}  // namespace

namespace {

// What a peer's hold keeps however many views stream to it: the newest of each, within its bound,
// the oldest streams going first, and in arrival order when released.
TEST(StreamHold, KeepsTheNewestOfEachStreamWithinItsBound) {
  StreamHold hold;
  EXPECT_EQ(hold.Hold(1, std::vector<uint8_t>(10, 1)), 0u);
  EXPECT_EQ(hold.Hold(2, std::vector<uint8_t>(10, 2)), 0u);
  EXPECT_EQ(hold.Hold(1, std::vector<uint8_t>(10, 3)), 1u) << "superseded";
  std::vector<uint8_t> firsts;
  hold.Release([&](std::span<const uint8_t> f) { firsts.push_back(f[0]); });
  EXPECT_EQ(firsts, (std::vector<uint8_t>{2, 3}));
  EXPECT_TRUE(hold.empty());

  size_t dropped = 0;
  const size_t frame = 1000, streams = 3 * StreamHold::kMaxBytes / frame;
  for (uint32_t s = 0; s < streams; ++s)
    dropped += hold.Hold(s, std::vector<uint8_t>(frame, static_cast<uint8_t>(s)));
  EXPECT_LE(hold.bytes(), StreamHold::kMaxBytes);
  EXPECT_EQ(dropped + hold.frames(), streams);
  std::vector<uint8_t> kept;
  hold.Release([&](std::span<const uint8_t> f) { kept.push_back(f[0]); });
  EXPECT_EQ(kept.back(), static_cast<uint8_t>(streams - 1)) << "the newest stays";
  EXPECT_EQ(kept.front(), static_cast<uint8_t>(streams - kept.size())) << "the oldest went first";
}

}  // namespace

// A server transport whose flush takes `flushUs` of the test's clock: the round's work, as the
// server's busy share sees it.
class WorkingTransport final : public ServerTransport {
 public:
  WorkingTransport(std::unique_ptr<ServerTransport> inner, uint64_t& nowUs) : m_inner(std::move(inner)), m_now(nowUs) {}
  uint64_t flushUs = 0;
  void Poll(int timeoutMs, const TransportEventHandler& handler) override { m_inner->Poll(timeoutMs, handler); }
  void Send(PeerId peer, Channel channel, std::span<const uint8_t> frames) override {
    m_inner->Send(peer, channel, frames);
  }
  void Flush() override {
    m_now += flushUs;
    m_inner->Flush();
  }
  void Disconnect(PeerId peer) override { m_inner->Disconnect(peer); }
  std::string PeerAddress(PeerId peer) const override { return m_inner->PeerAddress(peer); }

 private:
  std::unique_ptr<ServerTransport> m_inner;
  uint64_t& m_now;
};

// The send gather follows the server's load: a thread that works most of the second lets frames
// wait for company, longer while it is still at work nearly all the time, and one with time to
// spare sends them with their round (without flapping at the mark).
TEST(SendGather, FollowsHowBusyTheServerIs) {
  LoopbackNetwork net;
  server::ServerSettings s;
  s.sendGatherUs = 1000;
  s.sendGatherBusyPercent = 50;
  s.overloadBusyPercent = 0;  // the configured gather alone (overload has its test below)
  uint64_t nowUs = 1'000'000;
  auto transport = std::make_unique<WorkingTransport>(net.Listen("rooms"), nowUs);
  WorkingTransport& work = *transport;
  server::RoomServer server(std::move(transport), s);
  server.SetClock([&] { return nowUs; });
  // `seconds` of rounds that work `percent` of the time: the gather at the end.
  auto run = [&](double seconds, uint64_t percent) {
    work.flushUs = percent * 10;
    const uint64_t idleUs = 1000 - work.flushUs;
    for (const uint64_t start = nowUs; nowUs - start < static_cast<uint64_t>(seconds * 1e6);) {
      server.Service(0);
      nowUs += idleUs;
    }
    return server.SendGatherUs();
  };
  // Each step outlasts two of the server's windows (a second, judged every quarter of one).
  EXPECT_EQ(run(2.75, 20), 0u);
  EXPECT_EQ(run(2.75, 60), 1000u);
  EXPECT_EQ(run(2.75, 40), 1000u) << "below the mark, not far enough below it to stop";
  EXPECT_EQ(run(6.0, 95), 4000u) << "doubled each second at work, up to 4 times";
  EXPECT_EQ(run(2.75, 80), 4000u) << "neither at work nearly all the time nor with time to spare";
  EXPECT_EQ(run(6.0, 60), 1000u) << "halved each second with time to spare, down to the setting";
  EXPECT_EQ(run(2.75, 20), 0u);
}

// Overloaded, the server holds the state updates their longest at once while the calls wait 1 ms at
// most; only each second it is still at work nearly all the time do the calls wait longer, and with
// time to spare the calls' wait shortens before the updates' hold does.
TEST(Overload, HoldsTheUpdatesBeforeTheCallsWait) {
  LoopbackNetwork net;
  server::ServerSettings s;  // no send gather of its own; overloaded at 85 % with long rounds
  uint64_t nowUs = 1'000'000;
  auto transport = std::make_unique<WorkingTransport>(net.Listen("rooms"), nowUs);
  WorkingTransport& work = *transport;
  server::RoomServer server(std::move(transport), s);
  server.SetClock([&] { return nowUs; });
  net.SetClock([&] { return nowUs; });
  RawClient player(net.Connect("rooms"));
  for (int i = 0; i < 5 && !player.connected; ++i) {
    server.Service(0);
    player.Poll();
  }
  player.Hello("v1", "p");
  // `seconds` of 20 ms rounds, each with traffic, that work `percent` of the time: the hold and the
  // calls' gather then.
  auto run = [&](double seconds, uint64_t percent) {
    work.flushUs = percent * 200;
    for (const uint64_t start = nowUs; nowUs - start < static_cast<uint64_t>(seconds * 1e6);) {
      player.Send(Ping{nowUs});
      server.Service(0);
      player.Poll();
      nowUs += 20'000 - work.flushUs;
    }
    return std::pair(server.StreamHoldUs(), server.SendGatherUs());
  };
  using Gathers = std::pair<uint64_t, uint64_t>;
  EXPECT_EQ(run(2.75, 20), Gathers(0, 0));
  EXPECT_EQ(run(1.5, 95), Gathers(32'000, 1'000)) << "the updates held their longest at once, the calls 1 ms";
  EXPECT_EQ(run(2.0, 95), Gathers(32'000, 4'000)) << "still at work nearly all the time: the calls wait longer";
  EXPECT_EQ(run(3.0, 65), Gathers(32'000, 1'000)) << "time to spare: the calls' wait shortens first";
  EXPECT_EQ(run(1.0, 65), Gathers(16'000, 1'000)) << "then the updates' hold";
  EXPECT_EQ(run(3.0, 95), Gathers(32'000, 1'000)) << "busy again: the updates' hold grows back first";
  // Well below the mark it stays overloaded while the hold shortens, so as not to flap.
  EXPECT_EQ(run(2.0, 50), Gathers(16'000, 1'000));
  EXPECT_TRUE(server.Overloaded());
  EXPECT_EQ(run(6.0, 50), Gathers(0, 0));
  EXPECT_FALSE(server.Overloaded());
}

namespace {

// A server transport on the loopback whose every datagram costs `datagramUs` of the test's clock,
// as the kernel's send costs a busy server most of its time whatever the datagram carries.
class CostlyTransport final : public ServerTransport {
 public:
  CostlyTransport(std::unique_ptr<ServerTransport> inner, uint64_t& nowUs, uint64_t datagramUs)
      : m_inner(std::move(inner)), m_now(nowUs), m_datagramUs(datagramUs) {}
  void Poll(int timeoutMs, const TransportEventHandler& handler) override { m_inner->Poll(timeoutMs, handler); }
  void Send(PeerId peer, Channel channel, std::span<const uint8_t> frames) override {
    m_inner->Send(peer, channel, frames);
  }
  void SendStream(PeerId peer, uint32_t stream, std::span<const uint8_t> frame) override {
    m_inner->SendStream(peer, stream, frame);
  }
  // The round's datagrams, those that left while it handled its traffic (a full buffer) as well.
  void Flush() override {
    m_inner->Flush();
    const uint64_t sent = m_inner->DatagramsSent();
    m_now += (sent - m_charged) * m_datagramUs;
    m_charged = sent;
  }
  void Disconnect(PeerId peer) override { m_inner->Disconnect(peer); }
  std::string PeerAddress(PeerId peer) const override { return m_inner->PeerAddress(peer); }
  void SetSendQueueLimit(size_t bytes) override { m_inner->SetSendQueueLimit(bytes); }
  void SetStreamShedBytes(size_t bytes) override { m_inner->SetStreamShedBytes(bytes); }
  void SetSendGatherUs(uint64_t us) override { m_inner->SetSendGatherUs(us); }
  void SetStreamHoldUs(uint64_t us) override { m_inner->SetStreamHoldUs(us); }
  uint64_t StreamFramesShed() const override { return m_inner->StreamFramesShed(); }
  uint64_t DatagramsSent() const override { return m_inner->DatagramsSent(); }

 private:
  std::unique_ptr<ServerTransport> m_inner;
  uint64_t& m_now;
  uint64_t m_datagramUs;
  uint64_t m_charged = 0;
};

// Players in a room streaming 60 updates a second each, a few calls among them, to a server whose
// datagrams cost more than it has time for. Without shedding its rounds grow: each round's updates
// fill more datagrams, which make the next round longer, and a relay waits for seconds. Overloaded,
// it holds the updates for company and keeps only the newest of each view waiting: their latency
// stays within a few of its longest waits, the stale ones are counted as shed, the calls all arrive,
// and nobody is disconnected. The calls do not wait with the updates: where the server has the time
// for their datagrams they leave with their round (taking the waiting updates along), and only a
// flood of them, past what even the longest hold leaves room for, makes them wait too.
TEST(Overload, AnOverloadedServerShedsStaleUpdatesAndKeepsItsLatencyBounded) {
  struct Case {
    const char* what;
    int overloadBusyPercent;
    int players, roomSize;
    uint64_t datagramUs;
    uint32_t callsEvery;  // a call with every so many updates of a player
    uint64_t stateAtMostUs, stateAtLeastUs, callsAtMostUs;
    uint64_t idleUs = 1000;  // the wait of a round that finds nothing to do
    uint64_t holdAtLeastUs = 0;  // how long the updates are held for company at the end
  };
  for (const Case& k : {
           Case{"shedding", 85, 8, 8, 5000, 30, 150'000, 0, 150'000},
           Case{"no shedding", 0, 8, 8, 5000, 30, UINT64_MAX, 1'000'000, UINT64_MAX},
           // Rooms of 4 on a server that has the time for their calls' datagrams once it holds the
           // updates: the calls leave within a round or two, where waiting with the updates took 31 ms.
           Case{"calls with time for their datagrams", 85, 24, 4, 600, 30, 150'000, 0, 15'000, 100, 16'000},
           Case{"a flood of calls", 85, 8, 8, 5000, 1, 150'000, 0, 150'000},
       }) {
    SCOPED_TRACE(k.what);
    constexpr int kRateHz = 60;
    constexpr uint64_t kRunUs = 14'000'000, kMeasureFromUs = 8'000'000;
    const auto players_ = static_cast<size_t>(k.players);
    LoopbackNetwork net;
    uint64_t nowUs = 1'000'000;
    net.SetClock([&] { return nowUs; });
    server::ServerSettings s;
    s.lobbyUpdateIntervalMs = 0;
    s.callsPerSecond = 0;
    s.stateUpdatesPerSecond = 0;
    s.overloadBusyPercent = k.overloadBusyPercent;
    server::RoomServer server(std::make_unique<CostlyTransport>(net.Listen("rooms"), nowUs, k.datagramUs), s);
    server.SetClock([&] { return nowUs; });

    std::vector<std::unique_ptr<RawClient>> players;
    auto step = [&] {
      server.Service(0);
      for (auto& p : players) p->Poll();
      nowUs += k.idleUs;
    };
    for (int i = 0; i < k.players; ++i) {
      players.push_back(std::make_unique<RawClient>(net.Connect("rooms")));
      RawClient& p = *players.back();
      for (int n = 0; n < 500 && !p.connected; ++n) step();
      p.Hello("v1", "p" + std::to_string(i));
      const std::string room = "r" + std::to_string(i / k.roomSize);
      if (i % k.roomSize == 0) p.Send(CreateRoom{room, 0, true, true, {}, {}, {}, {}});
      else p.Send(JoinRoom{room, {}});
      for (int n = 0; n < 500 && !p.Take<JoinedRoom>(); ++n) step();
      p.Send(Instantiate{(i % k.roomSize + 1) * kViewsPerActor + 1, 1, "Soldier", {}, {}, false});
    }
    for (int n = 0; n < 50; ++n) step();
    const auto inRooms = [&] {
      size_t n = 0;
      for (int r = 0; r * k.roomSize < k.players; ++r)
        if (const server::Room* room = server.FindRoom("v1", "r" + std::to_string(r))) n += room->members().size();
      return n;
    };
    ASSERT_EQ(inRooms(), players_);
    for (auto& p : players) p->inbox.clear();

    // Each player streams on its own schedule whatever the server's pace; an update and a call carry
    // when they were due, so one the server kept waiting shows how long.
    std::vector<uint64_t> nextUs(players_);
    for (size_t i = 0; i < players_; ++i) nextUs[i] = nowUs + i * 2000;
    uint64_t worstStateUs = 0, worstCallUs = 0, updates = 0;
    int callsSent = 0, callsGot = 0;
    const uint64_t startUs = nowUs;
    while (nowUs - startUs < kRunUs) {
      for (size_t i = 0; i < players_; ++i) {
        const int32_t view = (static_cast<int32_t>(i) % k.roomSize + 1) * kViewsPerActor + 1;  // actors count per room
        for (uint64_t& next = nextUs[i]; next <= nowUs; next += 1'000'000 / kRateHz) {
          std::vector<uint8_t> data(100);
          std::memcpy(data.data(), &next, sizeof next);
          const auto seq = static_cast<uint32_t>((next - startUs) / 1000);
          players[i]->Send(StateUpdate{view, seq, data});
          if (seq % k.callsEvery == 0) {
            const auto due = static_cast<int32_t>(next - startUs);
            players[i]->Send(Rpc{view, "Note", static_cast<uint8_t>(MessageTarget::Others), {Value(due)}});
            callsSent += k.roomSize - 1;
          }
        }
      }
      step();
      for (auto& p : players) {
        for (auto& e : p->TakeAll<StateEvent>()) {
          uint64_t sentUs;
          std::memcpy(&sentUs, e.data.data(), sizeof sentUs);
          if (sentUs - startUs >= kMeasureFromUs) worstStateUs = std::max(worstStateUs, nowUs - sentUs);
          ++updates;
        }
        for (auto& c : p->TakeAll<RpcEvent>()) {
          const auto sentUs = startUs + static_cast<uint64_t>(c.args.at(0).get<int32_t>());
          if (sentUs - startUs >= kMeasureFromUs) worstCallUs = std::max(worstCallUs, nowUs - sentUs);
          ++callsGot;
        }
      }
      if (k.stateAtLeastUs && worstStateUs >= k.stateAtLeastUs) break;  // collapsed: seen enough
    }
    EXPECT_LE(worstStateUs, k.stateAtMostUs);
    EXPECT_GE(worstStateUs, k.stateAtLeastUs);
    EXPECT_LE(worstCallUs, k.callsAtMostUs);
    if (k.overloadBusyPercent) {
      EXPECT_TRUE(server.Overloaded());
      EXPECT_GT(server.stats().streamUpdatesShed, 0u);
      EXPECT_GE(server.StreamHoldUs(), k.holdAtLeastUs);
      EXPECT_GT(updates, 0u);
      // The calls sent during the last waits may still be on their way.
      EXPECT_GE(callsGot, callsSent - 4 * k.players * (k.roomSize - 1));
      EXPECT_EQ(inRooms(), players_);
      EXPECT_TRUE(server.log().Contains("overloaded")) << server.log().Dump();
      EXPECT_FALSE(server.log().Contains("could not keep up")) << server.log().Dump();
    }
  }
}

}  // namespace
