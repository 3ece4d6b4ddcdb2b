// `skirmish load`: its options turn bad values into clear errors, and a short run of a few players
// on 127.0.0.1 (with and without link conditions) reports numbers that add up.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "apps/load/LoadOptions.h"
#include "apps/load/LoadRun.h"
#include "apps/load/LoadServers.h"

namespace sk::apps {
namespace {

// Parses `args` as the load command's options; "" when they parse, else the parser's message.
std::string Parse(std::vector<std::string> args, LoadOptions& o) {
  CLI::App app;
  AddLoadOptions(app, o);
  std::reverse(args.begin(), args.end());  // CLI11 takes a vector in reverse order
  try {
    app.parse(args);
  } catch (const CLI::ParseError& e) {
    return e.what();
  }
  return "";
}

TEST(LoadOptions, BadValuesNameTheOptionAndTheRange) {
  struct Case {
    std::vector<std::string> args;
    const char* mentions;
  } cases[] = {
      {{"--loss", "120"}, "--loss"},          {{"--loss", "-1"}, "--loss"},
      {{"--delay-ms", "-5"}, "--delay-ms"},   {{"--jitter-ms", "many"}, "--jitter-ms"},
      {{"--players", "0"}, "--players"},      {{"--room-size", "256"}, "--room-size"},
      {{"--client-threads", "-1"}, "--client-threads"}, {{"--servers", "0"}, "--servers"},
      {{"--seconds", "0"}, "--seconds"},      {{"--state-hz", "-1"}, "--state-hz"},
      {{"--seed", "x"}, "--seed"},
  };
  for (const Case& c : cases) {
    LoadOptions o;
    const std::string error = Parse(c.args, o);
    EXPECT_NE(error.find(c.mentions), std::string::npos) << c.args[0] << " " << c.args[1] << ": \"" << error << "\"";
  }
  LoadOptions o;
  EXPECT_EQ(Parse({"--loss", "2.5", "--delay-ms", "40", "--jitter-ms", "10", "--seed", "7", "--players", "5000",
                   "--servers", "2"},
                  o),
            "");
  EXPECT_TRUE(o.shapesLink());
  EXPECT_EQ(o.seed, 7u);
  EXPECT_EQ(CheckLoadOptions(o), "");
}

TEST(LoadOptions, CombinationsBeyondWhatAHostHoldsSayHowToMendThem) {
  struct Case {
    std::vector<std::string> args;
    const char* mentions;  // "" : the options are fine
  } cases[] = {
      {{"--players", "9000", "--client-threads", "2"}, "use --client-threads 3 or more"},
      {{"--players", "5000"}, "use --servers 2 or more"},
      {{"--players", "4079"}, ""},
      {{"--players", "4080"}, "holds at most 4079"},
      // Rooms go to servers whole: 3 rooms of 255 on 2 servers put 510 on one.
      {{"--players", "765", "--room-size", "255", "--servers", "2"}, ""},
      {{"--server", "localhost"}, "is not HOST:PORT"},
      {{"--server", "127.0.0.1:0"}, "is not HOST:PORT"},
      {{"--server", "127.0.0.1:7777", "--servers", "2"}, "with --server the service runs elsewhere"},
      {{"--server", "127.0.0.1:7777", "--breakdown"}, "with --server the service runs elsewhere"},
      {{"--server", "127.0.0.1:7777", "--players", "6000"}, ""},  // the outside service's own limits hold there
      {{"--server", "127.0.0.1:7777", "--workers", "2"}, "with --server the service runs elsewhere"},
      {{"--players", "9000", "--workers", "2"}, "use --workers 3 or more"},
      {{"--players", "9000", "--workers", "3"}, ""},
      {{"--workers", "2", "--servers", "2"}, "leave out --servers"},
      {{"--server", "127.0.0.1:7777", "--stream-gather-ms", "8"}, "with --server the service runs elsewhere"},
  };
  for (const Case& c : cases) {
    LoadOptions o;
    ASSERT_EQ(Parse(c.args, o), "");
    const std::string error = CheckLoadOptions(o);
    if (*c.mentions == 0)
      EXPECT_EQ(error, "") << c.args[0] << " " << c.args[1];
    else
      EXPECT_NE(error.find(c.mentions), std::string::npos) << c.args[0] << " " << c.args[1] << ": \"" << error << "\"";
  }
}

TEST(LoadOptions, ByDefaultThePlayersHaveAThreadForEachOfTheirCpus) {
  struct Case {
    int clientThreads, players;
    size_t playerCpus;
    int threads;
  } cases[] = {
      {0, 10000, 11, 11},  // one per CPU
      {0, 9000, 2, 3},     // but as many as the players' hosts need
      {0, 5, 11, 5},       // and no more than the players
      {0, 100, 0, 1},      // no CPU known: one
      {4, 10000, 11, 4},   // as asked
  };
  for (const Case& c : cases) {
    LoadOptions o;
    o.clientThreads = c.clientThreads;
    o.players = c.players;
    EXPECT_EQ(PlayerThreads(o, c.playerCpus), c.threads) << c.clientThreads << " " << c.players << " " << c.playerCpus;
  }
}

// A few players in two rooms of 16, measured briefly.
LoadOptions SmallRun() {
  LoadOptions o;
  o.players = 32;
  o.clientThreads = 2;
  o.seconds = 0.5;
  o.settleSeconds = 0.1;
  o.warmupSeconds = 5;
  return o;
}

TEST(LoadRun, AFewPlayersOnLoopbackGetWhatTheirRoomsOffer) {
  LoadReport r;
  std::string error;
  ASSERT_TRUE(RunLoad(SmallRun(), r, error, true)) << error;
  EXPECT_EQ(r.inRoom, 32);
  EXPECT_EQ(r.servers, 1);
  // Two rooms of 16, each player 15 messages a second to 15 others.
  EXPECT_DOUBLE_EQ(r.offeredDeliveriesPerSecond, 2 * 16 * 15 * 15.0);
  EXPECT_GT(r.deliveriesPerSecond, 0.6 * r.offeredDeliveriesPerSecond);
  EXPECT_LT(r.deliveriesPerSecond, 1.3 * r.offeredDeliveriesPerSecond);
  EXPECT_GT(r.stampedPerSecond, 0.8 * r.deliveriesPerSecond);
  EXPECT_GT(r.latency.count(), 1000u);
  EXPECT_LE(r.latency.PercentileUs(0.5), r.latency.PercentileUs(0.99));
  EXPECT_LE(r.latency.PercentileUs(0.99), r.latency.maxUs());
  // Each relay ends where its datagram reached the socket (the kernel's stamp), before its decoding.
  EXPECT_EQ(r.decodedLatency.count(), r.latency.count());
  // Split by kind: every relay is a call or a state update, and both kinds came.
  EXPECT_EQ(r.callLatency.count() + r.stateLatency.count(), r.latency.count());
  EXPECT_GT(r.callLatency.count(), 0u);
  EXPECT_GT(r.stateLatency.count(), 0u);
  EXPECT_GT(r.latency.PercentileUs(0.5), 0u);
  EXPECT_LE(r.latency.PercentileUs(0.5), r.decodedLatency.PercentileUs(0.5));
  EXPECT_LE(r.latency.PercentileUs(0.99), r.decodedLatency.PercentileUs(0.99));
  // Each player receives 15 senders' 32-byte updates 10 times a second, and their calls.
  EXPECT_GT(r.payloadPerPlayer, 15 * 10 * 32.0);
  EXPECT_GE(r.wirePerPlayer, r.payloadPerPlayer);
  // The payload by message adds up to the whole, and a state relay costs 6 bytes beyond its state.
  double byMessage = 0;
  for (const auto& m : r.payloadByMessage) {
    byMessage += m.bytesPerSecond;
    if (m.name == "StateEvent") {
      EXPECT_DOUBLE_EQ(m.bytesPerSecond / m.perSecond, 32 + 6.0);
    }
  }
  EXPECT_NEAR(byMessage, r.payloadPerPlayer, 1e-6 * r.payloadPerPlayer);
  ASSERT_FALSE(r.payloadByMessage.empty());
  EXPECT_EQ(r.payloadByMessage[0].name, "StateEvent") << "most of the bytes are state";
  EXPECT_EQ(r.refused, 0u);
  EXPECT_EQ(r.disconnected, 0);
  EXPECT_EQ(r.relayPassed + r.relayDropped, 0u) << "no link conditions: no relay";
}

TEST(LoadRun, PlayersFollowTheLobbyToTheirRoomsWorkers) {
  LoadOptions o = SmallRun();
  o.workers = 2;
  LoadReport r;
  std::string error;
  ASSERT_TRUE(RunLoad(o, r, error, true)) << error;
  EXPECT_EQ(r.inRoom, 32);
  EXPECT_EQ(r.redirects, 32u) << "every entry went on from the lobby to a worker";
  EXPECT_EQ(r.servers, 3) << "the lobby and two workers, each on its thread";
  EXPECT_GT(r.deliveriesPerSecond, 0.6 * r.offeredDeliveriesPerSecond);
  EXPECT_GT(r.stampedPerSecond, 0.8 * r.deliveriesPerSecond);
  EXPECT_EQ(r.disconnected, 0);
  EXPECT_TRUE(r.refusalsSeen.empty()) << r.firstRefusal;
}

// Past what one endpoint holds (4,095 peers), the service's bound must still let every player be on
// the lobby and a worker at once while it moves: twice the endpoint's slots refused players at 8,000.
TEST(LoadServers, WithWorkersTheServiceBoundLeavesRoomForEveryPlayerOnItsWay) {
  for (int players : {40, 5000, 9000}) {
    LoadOptions o;
    o.players = players;
    o.workers = 2;
    LoadServers servers;
    std::string error;
    ASSERT_TRUE(servers.Start(o, {players}, error)) << error;
    EXPECT_GE(servers.clientLimit(), 2 * players) << players << " players";
    servers.Stop();
  }
}

// With the servers timed (--breakdown), the server's stream settings still reach its transport: a
// long gather puts a room's round of state in one datagram per player instead of one per update.
TEST(LoadRun, TheTimedServerGathersStreamsAsTheServerWould) {
  LoadOptions o = SmallRun();
  o.callsPerSecond = 0;
  o.breakdown = true;
  o.streamGatherMs = 40;
  LoadReport r;
  std::string error;
  ASSERT_TRUE(RunLoad(o, r, error, true)) << error;
  EXPECT_EQ(r.inRoom, 32);
  EXPECT_GT(r.stampedPerSecond, 0.8 * r.offeredDeliveriesPerSecond);
  // 150 updates a second each: about 14 datagrams gathered, 60 on the room phase alone.
  EXPECT_LT(r.datagramsPerPlayer, 30) << "the timed transport did not gather";
  EXPECT_GT(r.breakdown.sent.count(), 0u) << "stream relays are timed too";
}

// As the game's client, a player reads what arrived once a frame and flushes its sends once a frame:
// however much arrives between its frames, it sends at most two datagrams a frame (the
// acknowledgements of what it read, then its own messages). A relay's latency starts at the sender's
// flush, not when its update fell due, so slow frames show in the receiver's decoding only.
TEST(LoadRun, PlayersReadAndFlushOnceAFrame) {
  LoadOptions o = SmallRun();
  o.frameHz = 10;
  o.seconds = 1;
  LoadReport r;
  std::string error;
  ASSERT_TRUE(RunLoad(o, r, error, true)) << error;
  EXPECT_EQ(r.inRoom, 32);
  EXPECT_NEAR(r.framesPerPlayer, 10, 2);
  // Each player receives 225 relays a second in 10 frames.
  EXPECT_GT(r.stampedPerSecond, 0.8 * r.offeredDeliveriesPerSecond);
  EXPECT_LE(r.datagramsOutPerPlayer, 2 * 10 + 2);
  EXPECT_LE(r.datagramsInPerSecond / r.inRoom, 2 * 10 + 2) << "the server saw more than the players sent";
  // An update waits up to a frame (100 ms) after its moment for the flush: not in the relay latency.
  EXPECT_LT(r.latency.PercentileUs(0.5), 20'000u);
  // The receiver reads it at its next frame, up to 100 ms after it arrived.
  EXPECT_GT(r.decodedLatency.PercentileUs(0.5), r.latency.PercentileUs(0.5) + 20'000u);
}

TEST(LoadRun, TheLinkDelayIsOnBothLegsOfARelay) {
  LoadOptions o = SmallRun();
  o.delayMs = 15;
  LoadReport r;
  std::string error;
  ASSERT_TRUE(RunLoad(o, r, error, true)) << error;
  EXPECT_EQ(r.inRoom, 32);
  // Sender to server and server to receiver: two delayed legs.
  EXPECT_GE(r.latency.PercentileUs(0.5), 2 * 15'000u);
  EXPECT_GT(r.relayPassed, 0u);
  EXPECT_EQ(r.relayDropped, 0u);
}

}  // namespace
}  // namespace sk::apps
