// The Redis client under the room directory, against a redis-server of the test's own: addresses it
// accepts, arguments that reach Redis as they are (no text can become a second command), clear errors
// that never carry the password, reconnecting after Redis comes back, and a stalled Redis timed out.
#include <gtest/gtest.h>

#include "server/RedisTestServer.h"
#include "server/directory/RedisClient.h"

using namespace sk::server;
using sk::test::RedisTestServer;

namespace {

TEST(RedisAddressTest, AcceptsHostAndPortOnlyAndSaysWhatIsWrong) {
  struct Case {
    const char* text;
    const char* host;  // nullptr: refused
    int port;
    const char* errorPart;
  };
  const Case cases[] = {
      {"redis://127.0.0.1:6380", "127.0.0.1", 6380, ""},
      {"redis://cache.example.org", "cache.example.org", 6379, ""},
      {"redis://db-1:7000/", "db-1", 7000, ""},
      {"127.0.0.1:6379", nullptr, 0, "starts with redis://"},
      {"redis://", nullptr, 0, "names its host"},
      {"redis://:6379", nullptr, 0, "names its host"},
      {"redis://host:0", nullptr, 0, "1 to 65535"},
      {"redis://host:70000", nullptr, 0, "1 to 65535"},
      {"redis://host:", nullptr, 0, "1 to 65535"},
      {"redis://host:12ab", nullptr, 0, "1 to 65535"},
      {"redis://user:hunter2@host:6379", nullptr, 0, "no user or password"},
      {"redis://ho st:6379", nullptr, 0, "name or an IPv4 address"},
  };
  for (const Case& c : cases) {
    RedisAddress a;
    std::string error;
    const bool ok = ParseRedisAddress(c.text, a, error);
    EXPECT_EQ(ok, c.host != nullptr) << c.text << ": " << error;
    if (c.host) {
      EXPECT_EQ(a.host, c.host) << c.text;
      EXPECT_EQ(a.port, c.port) << c.text;
    } else {
      EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.text << ": " << error;
      EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
    }
  }
}

class RedisClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SK_SKIP_WITHOUT_REDIS();
    std::string error;
    ASSERT_TRUE(m_redis.Start(error)) << error;
  }
  RedisClient::Options Options() const {
    RedisClient::Options o;
    o.address = {"127.0.0.1", m_redis.port()};
    o.connectTimeoutMs = 300;
    o.commandTimeoutMs = 300;
    return o;
  }
  RedisTestServer m_redis;
};

TEST_F(RedisClientTest, ArgumentsReachRedisAsTheyAreAndPipelinesKeepTheirOrder) {
  RedisClient client(Options());
  std::string error;
  ASSERT_TRUE(client.Connect(error)) << error;
  // What a client could choose as a room name: protocol text, a NUL, spaces, quotes.
  const std::string hostile = std::string("a b\r\n*1\r\n$8\r\nFLUSHALL\r\n\"'") + '\0' + "end";
  std::vector<RedisReply> replies;
  ASSERT_TRUE(client.Run({{"SET", "kept", "1"}, {"SET", hostile, hostile}, {"GET", hostile}, {"DBSIZE"}}, replies,
                         error))
      << error;
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_EQ(replies[1].text, "OK");
  EXPECT_EQ(replies[2].type, RedisReply::Type::String);
  EXPECT_EQ(replies[2].text, hostile);
  EXPECT_EQ(replies[3].integer, 2) << "the name became a command of its own";

  // A Redis error is that command's reply; the others still come, and the single form fails with it.
  ASSERT_TRUE(client.Run({{"HGET", "kept", "x"}, {"GET", "kept"}}, replies, error)) << error;
  EXPECT_TRUE(replies[0].IsError());
  EXPECT_EQ(replies[1].text, "1");
  RedisReply reply;
  EXPECT_FALSE(client.Run(RedisClient::Command{"HGET", "kept", "x"}, reply, error));
  EXPECT_NE(error.find("WRONGTYPE"), std::string::npos) << error;
  EXPECT_TRUE(client.connected()) << "an error reply is no broken connection";
}

TEST_F(RedisClientTest, ConnectsAgainOncePerIntervalAfterRedisComesBack) {
  uint64_t nowMs = 1000;
  RedisClient::Options o = Options();
  o.reconnectIntervalMs = 1000;
  RedisClient client(o);
  client.SetClock([&] { return nowMs; });
  std::string error;
  ASSERT_TRUE(client.Connect(error)) << error;

  m_redis.Stop();
  RedisReply reply;
  EXPECT_FALSE(client.Run(RedisClient::Command{"PING"}, reply, error));
  EXPECT_FALSE(client.connected());
  EXPECT_NE(error.find("127.0.0.1:" + std::to_string(m_redis.port())), std::string::npos) << error;

  ASSERT_TRUE(m_redis.Restart(error)) << error;
  nowMs += 100;  // within the interval: no new attempt, the last reason again
  EXPECT_FALSE(client.Run(RedisClient::Command{"PING"}, reply, error));
  nowMs += 1000;
  EXPECT_TRUE(client.Run(RedisClient::Command{"PING"}, reply, error)) << error;
  EXPECT_EQ(reply.text, "PONG");
}

TEST_F(RedisClientTest, AStalledRedisTimesOutAndTheNextCommandStartsAfresh) {
  RedisClient::Options o = Options();
  o.reconnectIntervalMs = 0;
  RedisClient client(o);
  std::string error;
  ASSERT_TRUE(client.Connect(error)) << error;
  m_redis.Pause();
  std::vector<RedisReply> replies;
  EXPECT_FALSE(client.Run({{"SET", "a", "1"}, {"GET", "a"}}, replies, error));
  EXPECT_TRUE(replies.empty());
  EXPECT_FALSE(client.connected()) << "a connection whose replies are out of step must not be reused";
  m_redis.Resume();
  RedisReply reply;
  ASSERT_TRUE(client.Run(RedisClient::Command{"GET", "a"}, reply, error)) << error;
  EXPECT_EQ(reply.text, "1") << "the stalled command still ran once Redis went on";
}

TEST(RedisClientAuthTest, AWrongPasswordIsAClearErrorThatNeverShowsIt) {
  SK_SKIP_WITHOUT_REDIS();
  RedisTestServer redis;
  std::string error;
  ASSERT_TRUE(redis.Start(error, {"--requirepass", "right-secret-42"})) << error;
  RedisClient::Options o;
  o.address = {"127.0.0.1", redis.port()};
  for (const char* password : {"", "wrong-secret-17"}) {
    o.password = password;
    RedisClient client(o);
    RedisReply reply;
    const bool ok = client.Connect(error) && client.Run(RedisClient::Command{"SET", "k", "v"}, reply, error);
    EXPECT_FALSE(ok) << "password \"" << password << "\"";
    EXPECT_EQ(error.find("secret"), std::string::npos) << error;
  }
  o.password = "right-secret-42";
  RedisClient client(o);
  EXPECT_TRUE(client.Connect(error)) << error;
}

}  // namespace
