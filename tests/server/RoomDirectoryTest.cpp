// The in-process room directory: reservations, publishing, expiry and lobbies kept apart.
#include <gtest/gtest.h>

#include "server/directory/LocalRoomDirectory.h"

namespace sk::server {
namespace {

DirectoryRoom Published(const std::string& version, const std::string& name, int worker, uint8_t players) {
  DirectoryRoom r;
  r.appVersion = version;
  r.listing.name = name;
  r.listing.playerCount = players;
  r.worker = worker;
  return r;
}

TEST(LocalRoomDirectory, AReservationHoldsTheNameUntilPublishedOrExpired) {
  LocalRoomDirectory d;
  uint64_t order = 0, second = 0;
  ASSERT_TRUE(d.Reserve("1.0", "Arena", 2, 1000, order));
  EXPECT_FALSE(d.Reserve("1.0", "Arena", 3, 1000, second)) << "a reserved name is taken";
  EXPECT_TRUE(d.Reserve("2.0", "Arena", 3, 1000, second)) << "another version's lobby is another namespace";
  EXPECT_TRUE(d.List("1.0").empty()) << "a reservation is not listed";
  ASSERT_TRUE(d.Find("1.0", "Arena"));
  EXPECT_TRUE(d.Find("1.0", "Arena")->reserved);

  // Both reservations were made with 1000 as their limit: at 999 neither has ended, at 1000 both
  // have, so the limit itself already counts as expired.
  EXPECT_EQ(d.ExpireReservations(999), 0u);
  EXPECT_EQ(d.ExpireReservations(1000), 2u);
  EXPECT_FALSE(d.Find("1.0", "Arena"));

  ASSERT_TRUE(d.Reserve("1.0", "Arena", 2, 5000, order));
  DirectoryRoom live = Published("1.0", "Arena", 2, 1);
  // Publishing carries on the order that Reserve handed out, and the list must give back the same
  // one.
  live.createdOrder = order;
  d.Publish(live);
  EXPECT_EQ(d.ExpireReservations(10000), 0u) << "a published room does not expire";
  ASSERT_EQ(d.List("1.0").size(), 1u);
  EXPECT_EQ(d.List("1.0")[0].worker, 2);
  EXPECT_EQ(d.List("1.0")[0].createdOrder, order);
  EXPECT_FALSE(d.Reserve("1.0", "Arena", 1, 20000, second)) << "a live room's name is taken";
  d.Remove("1.0", "Arena");
  EXPECT_EQ(d.RoomCount(), 0u);
}

TEST(LocalRoomDirectory, ListsOneLobbyInNameOrderAndKeepsTheLatestLoads) {
  LocalRoomDirectory d;
  d.Publish(Published("1.0", "b", 1, 3));
  d.Publish(Published("1.0", "a", 2, 1));
  // A longer version string is a lobby of its own, so room c stays out of the list for 1.0.
  d.Publish(Published("1.0 calls 0x1", "c", 1, 1));
  // Same version and name as the first room: the player count goes from 3 to 4 and the list keeps
  // two entries.
  d.Publish(Published("1.0", "b", 1, 4));  // replaces
  auto list = d.List("1.0");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].listing.name, "a");
  EXPECT_EQ(list[1].listing.name, "b");
  EXPECT_EQ(list[1].listing.playerCount, 4);
  EXPECT_EQ(d.Versions(), (std::vector<std::string>{"1.0", "1.0 calls 0x1"}));

  // Loads are kept per worker and come back in worker order. Three reports for two workers leave
  // two entries, and worker 2 shows its second report: 2 players, overloaded.
  d.ReportLoad({2, "w2", 1, 1, 0.5, false, 10});
  d.ReportLoad({1, "w1", 2, 7, 0.2, false, 10});
  d.ReportLoad({2, "w2", 1, 2, 0.95, true, 20});
  auto loads = d.Loads();
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_EQ(loads[0].worker, 1);
  EXPECT_TRUE(loads[1].overloaded);
  EXPECT_EQ(loads[1].players, 2);
}

}  // namespace
}  // namespace sk::server
