// The loopback network's lines: conditions of one machine's links, their seeded chances, what loss
// does to each channel, and how long a Poll waits for traffic.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/transport/LoopbackNetwork.h"

using namespace sk::net;
using namespace std::chrono_literals;

namespace {

struct Arrival {
  std::string from;
  Channel channel;
  int index;
  uint64_t sentUs, arrivedUs;
  bool operator==(const Arrival&) const = default;
};
void PrintTo(const Arrival& a, std::ostream* os) {
  *os << a.from << (a.channel == Channel::Reliable ? " reliable #" : " unreliable #") << a.index << " at "
      << a.arrivedUs << " us";
}

// Two machines send a packet on each channel every millisecond for 200 ms; the server notes what
// arrives when. "good" has the network's conditions, "bad" its own when given.
std::vector<Arrival> RunLines(uint64_t seed, const LinkConditions& everyone, const LinkConditions* bad) {
  uint64_t now = 0;
  LoopbackNetwork net(seed);
  net.SetClock([&] { return now; });
  net.SetConditions(everyone);
  if (bad) net.SetHostConditions("bad", *bad);
  auto server = net.Listen("rooms");
  std::map<std::string, std::unique_ptr<ClientTransport>> clients;
  clients["good"] = net.Connect("rooms", "good");
  clients["bad"] = net.Connect("rooms", "bad");
  std::map<PeerId, std::string> names;
  std::vector<Arrival> out;
  for (int ms = 0; ms < 1500; ++ms, now += 1000) {
    if (ms < 200)
      for (auto& [name, client] : clients) {
        const uint8_t bytes[3] = {static_cast<uint8_t>(ms & 0xff), static_cast<uint8_t>(ms >> 8),
                                  static_cast<uint8_t>(now / 1000 & 0xff)};
        client->Send(Channel::Reliable, bytes);
        client->Send(Channel::Unreliable, bytes);
        client->Flush();
      }
    server->Poll(0, [&](const TransportEvent& e) {
      if (e.type == TransportEvent::Type::Connected) names[e.peer] = server->PeerHost(e.peer);
      if (e.type != TransportEvent::Type::Received) return;
      const int index = e.data[0] | e.data[1] << 8;
      out.push_back({names[e.peer], e.channel, index, static_cast<uint64_t>(index) * 1000, now});
    });
    for (auto& [name, client] : clients) client->Poll(0, [](const TransportEvent&) {});
  }
  return out;
}

std::vector<Arrival> Of(const std::vector<Arrival>& all, const std::string& from, Channel channel) {
  std::vector<Arrival> out;
  for (const Arrival& a : all)
    if (a.from == from && a.channel == channel) out.push_back(a);
  return out;
}

TEST(LoopbackNetwork, OneMachineOnABadLineLosesAndDelaysOnlyItsOwnTraffic) {
  const LinkConditions bad{40, 0, 0.2f, 0};
  const auto all = RunLines(7, {}, &bad);

  // The good machine: everything, at once.
  for (Channel ch : {Channel::Reliable, Channel::Unreliable}) {
    const auto good = Of(all, "good", ch);
    ASSERT_EQ(good.size(), 200u);
    for (const Arrival& a : good) EXPECT_EQ(a.arrivedUs, a.sentUs);
  }

  // The bad one's reliable channel: all of it, in order, never early; a lost packet comes a round
  // trip late and holds up what follows.
  const auto reliable = Of(all, "bad", Channel::Reliable);
  ASSERT_EQ(reliable.size(), 200u);
  uint64_t worst = 0;
  for (size_t i = 0; i < reliable.size(); ++i) {
    EXPECT_EQ(reliable[i].index, static_cast<int>(i));
    EXPECT_GE(reliable[i].arrivedUs - reliable[i].sentUs, 40'000u);
    worst = std::max(worst, reliable[i].arrivedUs - reliable[i].sentUs);
  }
  EXPECT_GE(worst, 40'000u + 80'000u) << "at least one resend after a round trip of 80 ms";

  // Its unreliable channel: about a fifth lost for good, the rest on time and in order.
  const auto unreliable = Of(all, "bad", Channel::Unreliable);
  EXPECT_GT(unreliable.size(), 130u);
  EXPECT_LT(unreliable.size(), 185u);
  for (size_t i = 1; i < unreliable.size(); ++i) EXPECT_GT(unreliable[i].index, unreliable[i - 1].index);
  for (const Arrival& a : unreliable) EXPECT_EQ(a.arrivedUs - a.sentUs, 40'000u);
}

TEST(LoopbackNetwork, ASeedReplaysEveryLineAndOneLineDoesNotShiftAnother) {
  const LinkConditions everyone{5, 10, 0.1f, 0.1f};
  const LinkConditions bad{40, 40, 0.2f, 0}, worse{60, 20, 0.5f, 0.2f};
  const auto first = RunLines(7, everyone, &bad);
  EXPECT_EQ(RunLines(7, everyone, &bad), first) << "the same seed, the same arrivals";
  EXPECT_NE(RunLines(8, everyone, &bad), first) << "another seed, other arrivals";
  // A worse line for "bad" leaves the good machine's draws as they were.
  const auto other = RunLines(7, everyone, &worse);
  for (Channel ch : {Channel::Reliable, Channel::Unreliable}) {
    EXPECT_EQ(Of(other, "good", ch), Of(first, "good", ch));
    EXPECT_NE(Of(other, "bad", ch), Of(first, "bad", ch));
  }
}

TEST(LoopbackNetwork, AMachinesLineAppliesBothWaysToLaterLinksAndCanBeCleared) {
  uint64_t now = 0;
  LoopbackNetwork net(1);
  net.SetClock([&] { return now; });
  net.SetHostConditions("phone", {30, 0, 0, 0});
  auto server = net.Listen("rooms");
  auto client = net.Connect("rooms", "phone");
  std::vector<uint64_t> serverHeard, clientHeard;
  PeerId peer = 0;
  auto pump = [&](int ms) {
    for (int i = 0; i < ms; ++i, now += 1000) {
      server->Poll(0, [&](const TransportEvent& e) {
        if (e.type == TransportEvent::Type::Connected) peer = e.peer;
        if (e.type == TransportEvent::Type::Received) serverHeard.push_back(now);
      });
      client->Poll(0, [&](const TransportEvent& e) {
        if (e.type == TransportEvent::Type::Received) clientHeard.push_back(now);
      });
    }
  };
  pump(100);
  ASSERT_NE(peer, 0u);
  const uint8_t byte[1] = {1};
  const uint64_t sent = now;
  client->Send(Channel::Reliable, byte);
  client->Flush();
  server->Send(peer, Channel::Unreliable, byte);
  server->Flush();
  pump(100);
  ASSERT_EQ(serverHeard.size(), 1u);
  ASSERT_EQ(clientHeard.size(), 1u);
  EXPECT_EQ(serverHeard[0] - sent, 30'000u);
  EXPECT_EQ(clientHeard[0] - sent, 30'000u) << "the line is slow both ways";

  net.ClearHostConditions("phone");
  const uint64_t later = now;
  client->Send(Channel::Reliable, byte);
  client->Flush();
  pump(5);
  ASSERT_EQ(serverHeard.size(), 2u);
  EXPECT_EQ(serverHeard[1], later) << "back to the network's own line";
}

// Both sides of one bad link send a packet on each channel every millisecond for 200 ms; in each
// millisecond `serverFirst` says who sends first. Notes what arrives where and when.
std::vector<Arrival> RunBothWays(bool serverFirst) {
  uint64_t now = 0;
  LoopbackNetwork net(11);
  net.SetClock([&] { return now; });
  net.SetConditions({5, 10, 0.2f, 0.3f});
  auto server = net.Listen("rooms");
  auto client = net.Connect("rooms", "phone");
  PeerId peer = 0;
  std::vector<Arrival> out;
  int sent = 0;
  for (int ms = 0; ms < 1500; ++ms, now += 1000) {
    if (peer && sent < 200) {
      const uint8_t bytes[2] = {static_cast<uint8_t>(sent & 0xff), static_cast<uint8_t>(sent >> 8)};
      auto clientSends = [&] {
        client->Send(Channel::Reliable, bytes);
        client->Send(Channel::Unreliable, bytes);
        client->Flush();
      };
      auto serverSends = [&] {
        server->Send(peer, Channel::Reliable, bytes);
        server->Send(peer, Channel::Unreliable, bytes);
        server->Flush();
      };
      if (serverFirst) {
        serverSends();
        clientSends();
      } else {
        clientSends();
        serverSends();
      }
      ++sent;
    }
    auto noteTo = [&](const std::string& side) {
      return [&, side](const TransportEvent& e) {
        if (e.type == TransportEvent::Type::Connected && side == "server") peer = e.peer;
        if (e.type == TransportEvent::Type::Received)
          out.push_back({side, e.channel, e.data[0] | e.data[1] << 8, 0, now});
      };
    };
    server->Poll(0, noteTo("server"));
    client->Poll(0, noteTo("client"));
  }
  return out;
}

TEST(LoopbackNetwork, WhichSideSendsFirstDoesNotChangeWhatArrivesWhen) {
  const auto clientFirst = RunBothWays(false);
  const auto serverFirst = RunBothWays(true);
  for (const std::string side : {"server", "client"}) {
    const auto unreliable = Of(clientFirst, side, Channel::Unreliable);
    EXPECT_LT(unreliable.size(), 190u) << "losses towards the " << side;
    EXPECT_EQ(Of(clientFirst, side, Channel::Reliable).size(), 200u) << side;
    for (Channel ch : {Channel::Reliable, Channel::Unreliable})
      EXPECT_EQ(Of(serverFirst, side, ch), Of(clientFirst, side, ch)) << "towards the " << side;
  }
}

// Connects a client on the steady clock and lets the server learn of it.
struct SteadyLink {
  LoopbackNetwork net;
  std::unique_ptr<ServerTransport> server = net.Listen("rooms");
  std::unique_ptr<ClientTransport> client = net.Connect("rooms");
  PeerId peer = 0;
  SteadyLink() {
    server->Poll(0, [&](const TransportEvent& e) { peer = e.peer; });
    client->Poll(0, [](const TransportEvent&) {});
  }
};

template <typename Fn>
std::chrono::milliseconds Took(Fn&& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

// A worker thread polling its endpoint with a timeout sleeps instead of spinning, and still hears at
// once whatever comes. The bounds are loose: only a poll that ignores its timeout, or sleeps through
// traffic, falls outside them.
TEST(LoopbackNetwork, OnTheSteadyClockAPollSleepsUntilTrafficIsDueOrItsTimeoutHasPassed) {
  SteadyLink link;
  ASSERT_NE(link.peer, 0u);
  int heard = 0;
  auto count = [&](const TransportEvent& e) { heard += e.type != TransportEvent::Type::Disconnected; };

  // An idle link: both ends wait their timeout out.
  EXPECT_GE(Took([&] { link.server->Poll(60, count); }), 50ms);
  EXPECT_GE(Took([&] { link.client->Poll(60, count); }), 50ms);
  EXPECT_EQ(heard, 0);

  // A packet sent from another thread wakes the server.
  std::thread sender([&] {
    std::this_thread::sleep_for(30ms);
    const uint8_t byte[1] = {1};
    link.client->Send(Channel::Reliable, byte);
    link.client->Flush();
  });
  EXPECT_LT(Took([&] { link.server->Poll(5000, count); }), 2500ms);
  sender.join();
  EXPECT_EQ(heard, 1);

  // A packet on its way (40 ms of delay) wakes the client when it is due, with nothing else to wake it.
  link.net.SetConditions({40, 0, 0, 0});
  const auto took = Took([&] {  // from before the send: the packet cannot be due sooner than 40 ms on
    const uint8_t byte[1] = {2};
    link.server->Send(link.peer, Channel::Unreliable, byte);
    link.server->Flush();
    link.client->Poll(5000, count);
  });
  EXPECT_GE(took, 39ms);
  EXPECT_LT(took, 2500ms);
  EXPECT_EQ(heard, 2);

  // A connection wakes the server too, when its hello is due (still 40 ms on the way).
  std::unique_ptr<ClientTransport> late;
  std::thread connector([&] {
    std::this_thread::sleep_for(20ms);
    late = link.net.Connect("rooms");
  });
  EXPECT_LT(Took([&] { link.server->Poll(5000, count); }), 2500ms);
  connector.join();
  EXPECT_EQ(heard, 3);
}

// On a stepped clock time moves only when the test moves it: a poll must never wait for it.
TEST(LoopbackNetwork, OnASteppedClockAPollOnlyLooks) {
  uint64_t now = 0;
  LoopbackNetwork net;
  net.SetClock([&] { return now; });
  net.SetConditions({40, 0, 0, 0});
  auto server = net.Listen("rooms");
  auto client = net.Connect("rooms");
  int heard = 0;
  auto count = [&](const TransportEvent&) { ++heard; };
  EXPECT_LT(Took([&] { server->Poll(3000, count); }), 1500ms) << "the connection is 40 ms away";
  EXPECT_EQ(heard, 0);
  now += 40'000;
  server->Poll(3000, count);
  client->Poll(3000, count);
  EXPECT_EQ(heard, 2) << "both ends connected once the clock moved on";
  const uint8_t byte[1] = {1};
  client->Send(Channel::Reliable, byte);
  client->Flush();
  EXPECT_LT(Took([&] { server->Poll(3000, count); }), 1500ms) << "the packet is 40 ms away";
  EXPECT_LT(Took([&] { client->Poll(3000, count); }), 1500ms) << "an idle end";
  EXPECT_EQ(heard, 2);
}

}  // namespace
