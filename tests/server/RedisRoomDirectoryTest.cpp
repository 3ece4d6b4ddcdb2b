// The room directory several processes share in Redis, two directories standing for two server
// processes on one redis-server of the test's own (refreshed by hand): each lists and finds the other's
// rooms with where to reach them, a name held elsewhere cannot be reserved, Redis lost while running
// leaves each process its own rooms (said in its log and status) and every room comes back with Redis;
// Redis unreachable at the start is a clear error.
#include <gtest/gtest.h>

#include "platform/net/protocol/MessageCodec.h"
#include "server/RedisTestServer.h"
#include "server/directory/RedisRoomDirectory.h"

using namespace sk;
using namespace sk::server;
using sk::test::RedisTestServer;

namespace {

DirectoryRoom Room(const std::string& name, int worker, uint8_t players) {
  DirectoryRoom r;
  r.appVersion = "1.0";
  r.listing.name = name;
  r.listing.playerCount = players;
  r.listing.maxPlayers = 8;
  r.properties = {{"gm", Value(std::string("DM"))}};
  r.worker = worker;
  return r;
}

bool HasLine(const std::vector<LogEntry>& lines, const std::string& part) {
  for (const auto& l : lines)
    if (l.message.find(part) != std::string::npos) return true;
  return false;
}

std::string Names(const std::vector<DirectoryRoom>& rooms) {
  std::string out;
  for (const auto& r : rooms) out += (out.empty() ? "" : ",") + r.listing.name + (r.process.empty() ? "" : "@remote");
  return out;
}

class RedisRoomDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SK_SKIP_WITHOUT_REDIS();
    std::string error;
    ASSERT_TRUE(m_redis.Start(error)) << error;
  }

  RedisRoomDirectory::Options Options(const std::string& id, const std::string& address) const {
    RedisRoomDirectory::Options o;
    o.store.redis.address = {"127.0.0.1", m_redis.port()};
    o.store.redis.connectTimeoutMs = 300;
    o.store.redis.commandTimeoutMs = 300;
    o.store.redis.reconnectIntervalMs = 0;
    o.store.protocolHash = net::MessageCodec::ProtocolHash();
    o.store.processId = id;
    o.address = address;
    o.refreshMs = 60'000;  // the test refreshes by hand
    return o;
  }
  std::unique_ptr<RedisRoomDirectory> Directory(const std::string& id, const std::string& address) {
    auto d = std::make_unique<RedisRoomDirectory>(Options(id, address));
    std::string error;
    EXPECT_TRUE(d->Start(error)) << error;
    return d;
  }

  RedisTestServer m_redis;
};

TEST_F(RedisRoomDirectoryTest, EachProcessListsAndFindsTheOthersRoomsWithWhereToReachThem) {
  auto a = Directory("a", "10.0.0.1:7777"), b = Directory("b", "10.0.0.2:7777");
  a->ReportLoad({1, ":7801", 1, 3, 0.1, false, 0});
  b->ReportLoad({2, "10.0.0.2:7902", 1, 5, 0.1, false, 0});
  a->Publish(Room("Alpha", 1, 3));
  b->Publish(Room("Bravo", 2, 5));
  uint64_t order = 0;
  ASSERT_TRUE(b->Reserve("1.0", "Charlie", 2, ~0ull, order));
  ASSERT_TRUE(a->SyncNow() && b->SyncNow() && a->SyncNow());

  EXPECT_EQ(Names(a->List("1.0")), "Alpha,Bravo@remote") << "a reservation is not listed anywhere";
  EXPECT_EQ(Names(b->List("1.0")), "Alpha@remote,Bravo");
  EXPECT_TRUE(a->List("2.0").empty());
  auto bravo = a->Find("1.0", "Bravo");
  ASSERT_TRUE(bravo);
  EXPECT_EQ(bravo->process, "b");
  EXPECT_EQ(bravo->address, "10.0.0.2:7902");
  EXPECT_EQ(bravo->worker, 2);
  EXPECT_EQ(bravo->listing.playerCount, 5);
  EXPECT_EQ(bravo->properties.size(), 1u) << "random joins filter remote rooms on their whole table too";
  auto alpha = b->Find("1.0", "Alpha");
  ASSERT_TRUE(alpha);
  EXPECT_EQ(alpha->address, "10.0.0.1:7801") << "a worker address without a host gets its process's host";
  EXPECT_TRUE(a->Find("1.0", "Alpha")->process.empty()) << "this process's own room";

  EXPECT_FALSE(a->Reserve("1.0", "Bravo", 1, ~0ull, order)) << "a name another process holds is taken";
  EXPECT_TRUE(a->Reserve("2.0", "Bravo", 1, ~0ull, order)) << "in another version it is free";
  EXPECT_EQ(a->RoomCount(), 2u) << "the limits count this process's rooms only";
  ASSERT_EQ(a->Processes().size(), 2u);

  // A room that ends leaves the other's list at the next refresh.
  b->Remove("1.0", "Bravo");
  ASSERT_TRUE(b->SyncNow() && a->SyncNow());
  EXPECT_EQ(Names(a->List("1.0")), "Alpha");
}

TEST_F(RedisRoomDirectoryTest, ANewRoomGoesToTheLeastLoadedProcessAndIsListedThereOnly) {
  auto a = Directory("a", "127.0.0.1:7777"), b = Directory("b", "127.0.0.1:8777");
  a->ReportLoad({1, ":7801", 1, 3, 0.1, false, 0});
  b->ReportLoad({1, ":8801", 1, 4, 0.1, true, 0});  // past its limits
  b->ReportLoad({2, ":8802", 1, 2, 0.1, false, 0});
  uint64_t firstOrder = 0, order = 0;
  ASSERT_TRUE(a->Reserve("1.0", "Older", 1, ~0ull, firstOrder));
  a->Publish(Room("Older", 1, 3));
  ASSERT_TRUE(a->SyncNow() && b->SyncNow() && a->SyncNow());

  EXPECT_FALSE(a->WorkerElsewhereForNewRoom(3)) << "B holds more players (6) than A (3)";
  auto elsewhere = b->WorkerElsewhereForNewRoom(6);
  ASSERT_TRUE(elsewhere);
  EXPECT_EQ(elsewhere->process, "a");
  EXPECT_EQ(elsewhere->worker, 1);
  EXPECT_EQ(elsewhere->address, "127.0.0.1:7801");
  EXPECT_TRUE(b->WorkerElsewhereForNewRoom(6)) << "A counts 4 with the room just sent";
  EXPECT_TRUE(b->WorkerElsewhereForNewRoom(6));
  EXPECT_FALSE(b->WorkerElsewhereForNewRoom(6)) << "three rooms sent make A as loaded as B";

  // B's lobby reserved the name for the creator it sent to A; once A lists the room, it is that room.
  ASSERT_TRUE(b->Reserve("1.0", "Sent", 2, ~0ull, order));
  EXPECT_GT(order, firstOrder) << "orders are the wall clock's, the same in every process";
  b->SentElsewhere("1.0", "Sent", *elsewhere);
  auto going = b->Find("1.0", "Sent");
  ASSERT_TRUE(going) << "joiners follow the creator before the room is listed";
  EXPECT_FALSE(going->reserved);
  EXPECT_EQ(going->process, "a");
  EXPECT_EQ(going->address, "127.0.0.1:7801");
  EXPECT_TRUE(b->List("1.0").size() == 1) << "but it is not listed before it exists";
  a->Publish(Room("Sent", 1, 1));
  ASSERT_TRUE(a->SyncNow() && b->SyncNow());
  auto sent = b->Find("1.0", "Sent");
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->process, "a");
  EXPECT_EQ(Names(b->List("1.0")), "Older@remote,Sent@remote");
  EXPECT_EQ(b->Find("1.0", "Older")->createdOrder, firstOrder);
}

TEST_F(RedisRoomDirectoryTest, TwoLobbiesNeverOpenOneNameAtOnce) {
  auto a = Directory("a", "127.0.0.1:7777"), b = Directory("b", "127.0.0.1:8777");
  uint64_t order = 0;
  // Within one refresh: neither has seen the other's room yet; Redis decides.
  ASSERT_TRUE(a->Reserve("1.0", "Same", 1, ~0ull, order));
  EXPECT_FALSE(b->Reserve("1.0", "Same", 1, ~0ull, order));
  EXPECT_TRUE(b->Reserve("2.0", "Same", 1, ~0ull, order)) << "another version's name";
  EXPECT_FALSE(b->Find("1.0", "Same")) << "the refused reservation is gone";

  // A room that closes gives its name back at the next refresh.
  a->Remove("1.0", "Same");
  ASSERT_TRUE(a->SyncNow());
  EXPECT_TRUE(b->Reserve("1.0", "Same", 1, ~0ull, order));

  // A process that is gone holds no name.
  b->Publish(Room("Held", 1, 1));
  ASSERT_TRUE(b->SyncNow());
  b->Stop();
  EXPECT_TRUE(a->Reserve("1.0", "Held", 1, ~0ull, order));
}

TEST_F(RedisRoomDirectoryTest, RedisLostKeepsOwnRoomsAndEveryRoomComesBackWithIt) {
  auto a = Directory("a", "127.0.0.1:7777"), b = Directory("b", "127.0.0.1:8777");
  a->Publish(Room("Alpha", 1, 3));
  b->Publish(Room("Bravo", 1, 5));
  ASSERT_TRUE(a->SyncNow() && b->SyncNow() && a->SyncNow());
  a->TakeLogLines();

  m_redis.Stop();
  EXPECT_FALSE(a->SyncNow());
  EXPECT_EQ(Names(a->List("1.0")), "Alpha") << "only its own rooms while Redis is gone";
  EXPECT_FALSE(a->status().connected);
  EXPECT_NE(a->status().lastError.find(a->status().redis), std::string::npos) << a->status().lastError;
  EXPECT_TRUE(HasLine(a->TakeLogLines(), "directory: lost the connection (redis 127.0.0.1:")) << "said once, in the log";
  EXPECT_FALSE(a->SyncNow());
  EXPECT_FALSE(HasLine(a->TakeLogLines(), "lost")) << "not again at every refresh";
  a->Publish(Room("Delta", 1, 1));  // the process goes on: rooms open while Redis is away

  std::string error;
  ASSERT_TRUE(m_redis.Restart(error)) << error;  // empty: no persistence
  ASSERT_TRUE(a->SyncNow());
  EXPECT_TRUE(HasLine(a->TakeLogLines(), "is back: this process's 2 rooms are registered again"));
  b->SyncNow();  // its connection broke with the restart too
  ASSERT_TRUE(b->SyncNow() && a->SyncNow());
  EXPECT_EQ(Names(a->List("1.0")), "Alpha,Bravo@remote,Delta");
  EXPECT_EQ(Names(b->List("1.0")), "Alpha@remote,Bravo,Delta@remote");
  EXPECT_TRUE(a->status().connected);
  EXPECT_EQ(a->status().registrations, 2);
}

TEST_F(RedisRoomDirectoryTest, RedisUnreachableAtTheStartIsAClearError) {
  RedisRoomDirectory::Options o = Options("a", "127.0.0.1:7777");
  o.store.redis.address.port = sk::test::FreeLocalPort();
  RedisRoomDirectory d(o);
  std::string error;
  EXPECT_FALSE(d.Start(error));
  EXPECT_NE(error.find("cannot reach redis 127.0.0.1:" + std::to_string(o.store.redis.address.port)), std::string::npos)
      << error;
}

}  // namespace
