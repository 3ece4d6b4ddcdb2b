// The server socket's batched kernel calls under ENet: a round's datagrams to many peers leave in a
// few sendmmsg calls and theirs arrive through a few recvmmsg calls, each reaching the right peer,
// while the clients' own sockets in the same process go through ENet's functions as before.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "platform/net/transport/EnetClientTransport.h"
#include "platform/net/transport/EnetServerTransport.h"

using namespace sk::net;

namespace {

TEST(EnetSocketBatch, ARoundOfDatagramsToManyPeersTakesFewKernelCalls) {
  constexpr int kClients = 150;  // more than one batch of each way
  std::string error;
  auto server = EnetServerTransport::Create("127.0.0.1", 0, kClients + 8, error);
  ASSERT_TRUE(server) << error;
  std::vector<std::unique_ptr<EnetClientTransport>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(EnetClientTransport::Create("127.0.0.1", server->port(), error));
    ASSERT_TRUE(clients.back()) << error;
  }
  std::vector<PeerId> peers;
  std::map<int, std::string> got;  // client -> what the server sent it
  std::map<PeerId, uint8_t> heardFrom;
  std::vector<bool> connected(kClients);
  auto pump = [&](const std::function<bool()>& done) {
    for (int round = 0; round < 2000; ++round) {
      server->Poll(0, [&](const TransportEvent& e) {
        if (e.type == TransportEvent::Type::Connected) peers.push_back(e.peer);
        if (e.type == TransportEvent::Type::Received && !e.data.empty()) heardFrom[e.peer] = e.data[0];
      });
      server->Flush();
      for (int i = 0; i < kClients; ++i) {
        clients[static_cast<size_t>(i)]->Poll(0, [&, i](const TransportEvent& e) {
          if (e.type == TransportEvent::Type::Connected) connected[static_cast<size_t>(i)] = true;
          if (e.type == TransportEvent::Type::Received) got[i] = std::string(e.data.begin(), e.data.end());
        });
        clients[static_cast<size_t>(i)]->Flush();
      }
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return done();
  };
  ASSERT_TRUE(pump([&] {
    return peers.size() == kClients && std::count(connected.begin(), connected.end(), true) == kClients;
  }));

  // Each client says who it is; the server answers each peer with what that peer said.
  for (int i = 0; i < kClients; ++i) {
    const std::vector<uint8_t> hello{static_cast<uint8_t>(i)};
    clients[static_cast<size_t>(i)]->Send(Channel::Unreliable, hello);
    clients[static_cast<size_t>(i)]->Flush();
  }
  const auto before = server->socketCounters();
  ASSERT_TRUE(pump([&] { return heardFrom.size() == kClients; }));
  const auto afterReceive = server->socketCounters();
  for (auto& [peer, who] : heardFrom) {
    const std::string text = "for client " + std::to_string(who);
    server->Send(peer, Channel::Reliable, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }
  const auto beforeSend = server->socketCounters();
  server->Flush();
  const auto afterSend = server->socketCounters();
  EXPECT_GE(afterSend.datagramsOut - beforeSend.datagramsOut, static_cast<uint64_t>(kClients));
  EXPECT_LE(afterSend.sendCalls - beforeSend.sendCalls, 3u) << "64 datagrams a call";
  EXPECT_EQ(afterSend.sendsDropped, 0u);
  EXPECT_GE(afterReceive.datagramsIn - before.datagramsIn, static_cast<uint64_t>(kClients));
  EXPECT_LT(afterReceive.receiveCalls - before.receiveCalls, afterReceive.datagramsIn - before.datagramsIn);

  ASSERT_TRUE(pump([&] { return got.size() == kClients; }));
  for (int i = 0; i < kClients; ++i) EXPECT_EQ(got[i], "for client " + std::to_string(i));
}

}  // namespace
