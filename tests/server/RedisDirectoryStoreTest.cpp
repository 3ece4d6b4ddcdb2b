// The room directory's store in Redis, with two or three stores as server processes on one redis-server
// of the test's own: each lists the others' rooms (not its own), changes and removals reach the others,
// versions stay apart, a store that stops refreshing drops out when its keys expire, a Redis that
// restarts empty (or loses the keys) gets every room back, and entries this build cannot read are
// skipped, never trusted.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/net/protocol/MessageCodec.h"
#include "server/RedisTestServer.h"
#include "server/directory/RedisDirectoryStore.h"

using namespace sk;
using namespace sk::server;
using sk::test::RedisTestServer;

namespace {

DirectoryEntry Room(const std::string& version, const std::string& name, int players, int worker = 1) {
  DirectoryEntry r;
  r.appVersion = version;
  r.listing.name = name;
  r.listing.playerCount = static_cast<uint8_t>(players);
  r.listing.maxPlayers = 8;
  r.listing.lobbyProperties = {{"map", Value(std::string("Depot"))}, {"gm", Value(std::string("DM"))}};
  r.properties = r.listing.lobbyProperties;
  r.properties.push_back({"tl", Value(int32_t{300})});
  r.worker = worker;
  r.createdOrder = 40 + players;
  r.workerAddress = "127.0.0.1:" + std::to_string(7000 + worker);
  return r;
}

std::vector<std::string> Names(const DirectorySnapshot& s) {
  std::vector<std::string> names;
  for (const auto& r : s.rooms) names.push_back(r.process + "/" + r.appVersion + "/" + r.listing.name);
  std::sort(names.begin(), names.end());
  return names;
}

class RedisDirectoryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SK_SKIP_WITHOUT_REDIS();
    std::string error;
    ASSERT_TRUE(m_redis.Start(error)) << error;
  }

  std::unique_ptr<RedisDirectoryStore> Store(const std::string& id, int expiryMs = 10000) {
    RedisDirectoryStore::Options o;
    o.redis.address = {"127.0.0.1", m_redis.port()};
    o.redis.connectTimeoutMs = 300;
    o.redis.commandTimeoutMs = 300;
    o.redis.reconnectIntervalMs = 0;
    o.protocolHash = net::MessageCodec::ProtocolHash();
    o.processId = id;
    o.expiryMs = expiryMs;
    auto store = std::make_unique<RedisDirectoryStore>(o);
    std::string error;
    EXPECT_TRUE(store->Connect(error)) << error;
    return store;
  }

  static DirectoryProcess Self(const std::string& id, int players = 0, int rooms = 0) {
    const std::string host = "127.0.0.1:" + std::to_string(id == "a" ? 7000 : 8000);
    return {id, host + "777", players, rooms, true, 2, host + "802"};
  }

  DirectorySnapshot Sync(RedisDirectoryStore& store, const std::vector<DirectoryEntry>& rooms, int players = 0) {
    DirectorySnapshot s;
    std::string error;
    EXPECT_TRUE(store.Sync(Self(store.processId(), players, static_cast<int>(rooms.size())), rooms, s, error))
        << error;
    EXPECT_TRUE(s.problems.empty()) << s.problems.front();
    return s;
  }

  RedisTestServer m_redis;
};

TEST_F(RedisDirectoryStoreTest, EachProcessListsTheOthersRoomsAndTheirChanges) {
  auto a = Store("a"), b = Store("b");
  Sync(*a, {Room("1.0", "Alpha", 2), Room("2.0", "Alpha", 1)}, 3);
  DirectorySnapshot seenByB = Sync(*b, {Room("1.0", "Bravo", 5, 2)}, 5);
  EXPECT_EQ(Names(seenByB), (std::vector<std::string>{"a/1.0/Alpha", "a/2.0/Alpha"}))
      << "one name in two versions is two rooms, and B's own room is not in its list";
  DirectorySnapshot seenByA = Sync(*a, {Room("1.0", "Alpha", 2), Room("2.0", "Alpha", 1)}, 3);
  ASSERT_EQ(Names(seenByA), (std::vector<std::string>{"b/1.0/Bravo"}));
  EXPECT_EQ(seenByA.rooms[0].process, "b");
  EXPECT_EQ(RedisDirectoryStore::EncodeRoom(seenByA.rooms[0]), RedisDirectoryStore::EncodeRoom(Room("1.0", "Bravo", 5, 2)))
      << "the listing, its tables and its worker come back as they were stored";
  ASSERT_EQ(seenByA.processes.size(), 2u);
  for (const auto& p : seenByA.processes) EXPECT_EQ(p, p.id == "a" ? Self("a", 3, 2) : Self("b", 5, 1));

  // A player count that changes, a room that closes, a room that opens.
  Sync(*a, {Room("1.0", "Alpha", 6), Room("1.0", "Charlie", 1)}, 7);
  seenByB = Sync(*b, {Room("1.0", "Bravo", 5, 2)}, 5);
  ASSERT_EQ(Names(seenByB), (std::vector<std::string>{"a/1.0/Alpha", "a/1.0/Charlie"}));
  for (const auto& r : seenByB.rooms)
    EXPECT_EQ(r.listing.playerCount, r.listing.name == "Alpha" ? 6 : 1) << r.listing.name;
  EXPECT_EQ(a->registrations(), 1) << "changes are written as changes, not as a new registration";

  // A clean stop takes the process and its rooms out at once.
  std::string error;
  ASSERT_TRUE(a->Remove(error)) << error;
  seenByB = Sync(*b, {Room("1.0", "Bravo", 5, 2)}, 5);
  EXPECT_TRUE(seenByB.rooms.empty());
  EXPECT_EQ(seenByB.processes.size(), 1u);
}

TEST_F(RedisDirectoryStoreTest, AProcessThatStopsRefreshingDropsOutWhenItsKeysExpire) {
  auto a = Store("a"), b = Store("b", 300);
  Sync(*b, {Room("1.0", "Bravo", 1)});
  EXPECT_EQ(Names(Sync(*a, {})), (std::vector<std::string>{"b/1.0/Bravo"}));
  // B "dies": no more refreshes. Redis keeps time in real milliseconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(450));
  DirectorySnapshot s = Sync(*a, {});
  EXPECT_TRUE(s.rooms.empty());
  ASSERT_EQ(s.processes.size(), 1u);
  EXPECT_EQ(s.processes[0].id, "a");
  RedisReply members;
  std::string error;
  ASSERT_TRUE(a->client().Run(RedisClient::Command{"SMEMBERS", a->keys().Processes()}, members, error)) << error;
  EXPECT_EQ(members.elements.size(), 1u) << "the dead process's id is taken out of the set";
}

TEST_F(RedisDirectoryStoreTest, EveryRoomComesBackAfterRedisLosesThem) {
  for (const bool restart : {true, false}) {
    SCOPED_TRACE(restart ? "redis restarted empty" : "the keys were flushed under a live connection");
    auto a = Store("a"), b = Store("b");
    const std::vector<DirectoryEntry> rooms = {Room("1.0", "Alpha", 2), Room("1.0", "Delta", 4)};
    Sync(*a, rooms);
    std::string error;
    if (restart) {
      ASSERT_TRUE(m_redis.Restart(error)) << error;
      DirectorySnapshot s;
      EXPECT_FALSE(a->Sync(Self("a"), rooms, s, error)) << "the broken connection is reported";
      EXPECT_FALSE(b->Sync(Self("b"), {}, s, error));
    } else {
      RedisReply r;
      ASSERT_TRUE(b->client().Run(RedisClient::Command{"FLUSHALL"}, r, error)) << error;
    }
    Sync(*a, rooms);
    EXPECT_EQ(a->registrations(), 2);
    EXPECT_EQ(Names(Sync(*b, {})), (std::vector<std::string>{"a/1.0/Alpha", "a/1.0/Delta"}));
    RedisReply r;
    ASSERT_TRUE(b->client().Run(RedisClient::Command{"FLUSHALL"}, r, error)) << error;
  }
}

TEST_F(RedisDirectoryStoreTest, EntriesThisBuildCannotReadAreSkipped) {
  auto a = Store("a"), b = Store("b");
  Sync(*b, {Room("1.0", "Bravo", 1)});
  std::string good = RedisDirectoryStore::EncodeRoom(Room("1.0", "Echo", 1));
  std::string error;
  std::vector<RedisReply> replies;
  const std::string rooms = a->keys().Rooms("b");
  ASSERT_TRUE(a->client().Run({{"HSET", rooms, "garbage", "x"},
                               {"HSET", rooms, DirectoryKeys::RoomField("1.0", "Cut"), good.substr(0, good.size() - 3)},
                               {"HSET", rooms, DirectoryKeys::RoomField("1.0", "NotEcho"), good},
                               {"HSET", rooms, DirectoryKeys::RoomField("1.0", "Long"), good + "!"},
                               {"SADD", a->keys().Processes(), "no such:id*"}},
                              replies, error))
      << error;
  DirectorySnapshot s;
  ASSERT_TRUE(a->Sync(Self("a"), {}, s, error)) << error;
  EXPECT_EQ(Names(s), (std::vector<std::string>{"b/1.0/Bravo"}));
  EXPECT_EQ(s.problems.size(), 5u);
}

TEST(DirectoryKeysTest, KeysComeOnlyFromCheckedIdsAndRoomFieldsCannotCollide) {
  for (const char* id : {"p0123456789abcdef", "eu-west.1", "A_b"}) EXPECT_TRUE(DirectoryKeys::ValidId(id)) << id;
  for (const char* id : {"", "a:b", "a b", "a*", "a\nb", "{a}", "\xc3\xa9"})
    EXPECT_FALSE(DirectoryKeys::ValidId(id)) << id;
  EXPECT_FALSE(DirectoryKeys::ValidId(std::string(65, 'a')));
  EXPECT_TRUE(DirectoryKeys::ValidId(DirectoryKeys::NewProcessId()));
  EXPECT_NE(DirectoryKeys::NewProcessId(), DirectoryKeys::NewProcessId());

  // ("1.0", "x") against ("1.0x", ""), and a version holding the separator.
  EXPECT_NE(DirectoryKeys::RoomField("1.0", "x"), DirectoryKeys::RoomField("1.0x", ""));
  EXPECT_NE(DirectoryKeys::RoomField("3:a", "b"), DirectoryKeys::RoomField("3", "a:b"));
  std::string version, name;
  ASSERT_TRUE(DirectoryKeys::SplitRoomField(DirectoryKeys::RoomField("1.0 calls 0x1:2", "Room: 1"), version, name));
  EXPECT_EQ(version, "1.0 calls 0x1:2");
  EXPECT_EQ(name, "Room: 1");
  for (const char* bad : {"", ":x", "x:y", "9:short", "-1:x", "1234567:x"})
    EXPECT_FALSE(DirectoryKeys::SplitRoomField(bad, version, name)) << bad;
}

}  // namespace
