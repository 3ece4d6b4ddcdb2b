// The loopback network's lines: conditions of one machine's links, their seeded chances, and what
// loss does to each channel.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/net/transport/LoopbackNetwork.h"

using namespace sk::net;

namespace {

struct Arrival {
  std::string from;
  Channel channel;
  int index;
  uint64_t sentUs, arrivedUs;
  bool operator==(const Arrival&) const = default;
};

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

}  // namespace
