// The load tool's link relay between a player socket and a service socket on 127.0.0.1, on a clock
// the test moves: what it loses and how long it holds, both ways, and the same sequence for a seed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "apps/load/LinkRelay.h"

namespace sk::apps {
namespace {

struct Socket {
  int fd = -1;
  uint16_t port = 0;
  Socket() {
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    const int buffer = 1 << 20;  // room for every datagram a test sends at once
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Socket() { close(fd); }
  void SendTo(uint16_t to, int value) const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(to);
    sendto(fd, &value, sizeof value, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  // Everything waiting, in arrival order; `from` gets the last sender's port.
  std::vector<int> Receive(uint16_t* from = nullptr) const {
    std::vector<int> got;
    int value = 0;
    sockaddr_in a{};
    socklen_t len = sizeof a;
    while (recvfrom(fd, &value, sizeof value, 0, reinterpret_cast<sockaddr*>(&a), &len) == sizeof value) {
      got.push_back(value);
      if (from) *from = ntohs(a.sin_port);
    }
    return got;
  }
};

// 400 datagrams from a player to the service through a relay; what reached the service by `untilUs`.
std::vector<int> Through(const LinkConditions& c, uint64_t seed, uint64_t untilUs) {
  Socket player, service;
  LinkRelay relay(c, seed);
  uint16_t front = 0;
  std::string error;
  EXPECT_TRUE(relay.Route(0x7F000001u, service.port, front, error)) << error;
  for (int i = 0; i < 400; ++i) player.SendTo(front, i);
  relay.Pump(0);
  std::vector<int> got;
  for (uint64_t t = 1000; t <= untilUs; t += 1000) {
    relay.Pump(t);
    auto now = service.Receive();
    got.insert(got.end(), now.begin(), now.end());
  }
  return got;
}

TEST(LinkRelay, LosesAShareAndHoldsTheRestForDelayPlusJitter) {
  const LinkConditions c{20.0, 10'000, 5'000};
  EXPECT_TRUE(Through(c, 9, 9'000).empty()) << "nothing leaves before the delay";
  const std::vector<int> got = Through(c, 9, 16'000);
  EXPECT_GT(got.size(), 280u);
  EXPECT_LT(got.size(), 360u);
  EXPECT_FALSE(std::is_sorted(got.begin(), got.end())) << "jitter lets later datagrams overtake earlier ones";
  EXPECT_EQ(Through(c, 9, 16'000), got) << "the same seed, the same losses and order";
  EXPECT_NE(Through(c, 10, 16'000), got);
  EXPECT_EQ(Through(LinkConditions{0, 0, 0}, 1, 1000).size(), 400u) << "no conditions: everything, at once";
}

TEST(LinkRelay, AnswersGoBackToThePlayerHeldAsLong) {
  Socket player, service;
  LinkRelay relay(LinkConditions{0, 5'000, 0}, 1);
  uint16_t front = 0;
  std::string error;
  ASSERT_TRUE(relay.Route(0x7F000001u, service.port, front, error)) << error;
  uint16_t again = 0;
  ASSERT_TRUE(relay.Route(0x7F000001u, service.port, again, error));
  EXPECT_EQ(again, front) << "one path per service address";
  player.SendTo(front, 1);
  relay.Pump(0);
  relay.Pump(5'000);
  uint16_t back = 0;
  ASSERT_EQ(service.Receive(&back), std::vector<int>{1});
  service.SendTo(back, 2);
  Socket stranger;
  stranger.SendTo(back, 3);  // not the service: not passed on
  relay.Pump(6'000);
  EXPECT_TRUE(player.Receive().empty());
  relay.Pump(11'000);
  EXPECT_EQ(player.Receive(), std::vector<int>{2});
  EXPECT_EQ(relay.passed(), 2u);
}

}  // namespace
}  // namespace sk::apps
