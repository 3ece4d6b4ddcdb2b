// Overload shedding in both transports: a client that does not keep up is first spared the stale
// state-stream updates (only each view's newest waits for it), and only data that may not be dropped
// past the queue's bound disconnects it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "RawClient.h"
#include "platform/net/transport/EnetClientTransport.h"
#include "platform/net/transport/EnetServerTransport.h"
#include "platform/net/transport/LoopbackNetwork.h"
#include "server/RoomServer.h"

using namespace sk;
using namespace sk::net;
using namespace sk::net::test;

namespace {

enum class Link { Loopback, Udp };

// Runs each test over both links, in one thread: a sends, Pump services the server and polls the
// clients in m_reading, and b falls behind once it is taken off that list. Members are destroyed
// in reverse order, so the clients go before the server and the server before the loopback network
// it listens on.
class StreamShedTest : public ::testing::TestWithParam<Link> {
 protected:
  static constexpr int kViews = 3;

  void SetUp() override {
    server::ServerSettings s;
    s.lobbyUpdateIntervalMs = 0;
    s.callsPerSecond = 0;
    s.stateUpdatesPerSecond = 0;
    // The tests' sizes lean on these two marks: shedding at 32768 bytes, disconnection at 262144.
    s.maxQueuedBytesPerClient = 256 * 1024;
    s.streamShedBytesPerClient = 32 * 1024;
    s.maxConnectionsPerAddress = 64;
    if (GetParam() == Link::Loopback) {
      m_server = std::make_unique<server::RoomServer>(m_net.Listen("rooms"), s);
    } else {
      std::string error;
      auto t = EnetServerTransport::Create("127.0.0.1", 0, 16, error);
      // A failed assertion here leaves m_server null, and gtest then skips the test body.
      ASSERT_TRUE(t) << error;
      m_port = t->port();
      m_server = std::make_unique<server::RoomServer>(std::move(t), s);
    }
    // The order matters: a finds no room and creates it, b then joins it. The pointers stay valid
    // as m_clients grows, because each client is a separate heap object.
    a = &Enter("a");
    b = &Enter("b");
    for (int v = 1; v <= kViews; ++v) a->Send(Instantiate{1000 + v, 1, "Soldier", {}, {}, false});
    Pump([&] { return b->inbox.size() >= kViews; });
    b->inbox.clear();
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
  // round may find nothing yet).
  bool Pump(const std::function<bool()>& done, int rounds = 3000) {
    for (int i = 0; i < rounds; ++i) {
      m_server->Service(0);
      for (RawClient* c : m_reading) c->Poll();
      if (done()) return true;
      if (GetParam() == Link::Udp) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return done();
  }
  void Rounds(int n) { Pump([] { return false; }, n); }
  // Ends only the polling; the client object and its connection stay, so data for it backs up.
  void StopReading(RawClient& c) { std::erase(m_reading, &c); }

  LoopbackNetwork m_net;
  uint16_t m_port = 0;
  std::unique_ptr<server::RoomServer> m_server;
  std::vector<std::unique_ptr<RawClient>> m_clients;
  std::vector<RawClient*> m_reading;
  RawClient* a = nullptr;
  RawClient* b = nullptr;
};

TEST_P(StreamShedTest, ASlowClientUnderAStreamFloodKeepsItsConnectionAndGetsTheNewestState) {
  StopReading(*b);
  // Calls b must get, more than the shed mark, then far more stream data than the queue's bound.
  const std::string text(3000, 'x');
  // The calls carry 30 * 3000 = 90000 bytes, over the shed mark but under the bound. The stream
  // adds 600 * 3 * 200 = 360000, which would pass the bound if it were all queued.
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
  // Without this the later checks could pass on a run where the flood never reached the shed mark.
  ASSERT_GT(m_server->stats().streamUpdatesShed, 0u);

  m_reading.push_back(b);
  std::map<int32_t, uint16_t> newest;
  std::vector<int32_t> calls;
  ASSERT_TRUE(Pump([&] {
    for (auto& e : b->TakeAll<StateEvent>()) newest[e.viewId] = e.sequence;
    for (auto& r : b->TakeAll<RpcEvent>()) calls.push_back(r.args.at(1).get<int32_t>());
    // The size test comes first so that begin() is valid. It looks at the lowest view id only; the
    // loop further down checks the others.
    return newest.size() == kViews && newest.begin()->second == kUpdates && calls.size() == kCalls;
  })) << calls.size() << " calls, " << newest.size() << " views";
  EXPECT_FALSE(b->disconnected);
  for (auto& [view, sequence] : newest) EXPECT_EQ(sequence, kUpdates) << "view " << view;
  for (int i = 0; i < kCalls; ++i) EXPECT_EQ(calls[static_cast<size_t>(i)], i) << "calls arrive all and in order";
  EXPECT_EQ(m_server->FindRoom("v1", "r")->members().size(), 2u);
  EXPECT_FALSE(m_server->log().Contains("could not keep up")) << m_server->log().Dump();
}

TEST_P(StreamShedTest, AReliableFloodStillDisconnectsAtTheBound) {
  StopReading(*b);
  const std::string text(3000, 'x');
  // Counting the text alone, the bound is passed at the 88th call: 88 * 3000 = 264000 bytes.
  for (int i = 0; i < 150; ++i) {  // 450 KB of calls for b, past its 256 KiB
    a->Send(Rpc{1001, "Note", static_cast<uint8_t>(MessageTarget::Others), {Value(text), Value(i)}});
    a->Send(StateUpdate{1002, static_cast<uint32_t>(i + 1), std::vector<uint8_t>(200, 7)});
    if (i % 10 == 0) Rounds(2);
  }
  // The room outlives b's removal because a is still a member, so FindRoom keeps finding it.
  EXPECT_TRUE(Pump([&] { return m_server->FindRoom("v1", "r")->members().size() == 1; }));
  EXPECT_TRUE(m_server->log().Contains("could not keep up")) << m_server->log().Dump();
  EXPECT_FALSE(a->disconnected);
}

INSTANTIATE_TEST_SUITE_P(BothTransports, StreamShedTest, ::testing::Values(Link::Loopback, Link::Udp),
                         [](const auto& info) { return info.param == Link::Loopback ? "Loopback" : "Udp"; });

}  // namespace
