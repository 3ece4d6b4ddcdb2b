// Bots on the real soldier, in rooms of the demo's kind (a loopback room service and headless
// peers on one simulated clock): a bot walks its soldier along a navigation path across each map
// to the farthest spawn point; in a deathmatch of six, bots reload emptied magazines and run
// from danger when low on health.
#include <gtest/gtest.h>

#include <cmath>

#include "bots/BotPerception.h"
#include "bots/DemoRunner.h"
#include "platform/engine/Entity.h"
#include "platform/engine/Transform.h"
#include "platform/net/transport/LoopbackNetwork.h"
#include "server/RoomServer.h"

namespace sk {
namespace {

struct Room {
  net::LoopbackNetwork network{3};
  DemoRunner runner;
  server::RoomServer server;
  explicit Room(const DemoOptions& o) : runner(o, network, "bots"), server(network.Listen("bots")) {
    server.SetClock([this] { return runner.NowUs(); });
    runner.SetServiceStep([this] { server.Service(0); });
    runner.Start();
  }
  bool FramesUntil(const std::function<bool()>& done, int frames) {
    for (int i = 0; i < frames && !done(); ++i) runner.StepFrame();
    return done();
  }
};

float Flat(const Vector3& a, const Vector3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

TEST(BotScenario, ABotWalksAcrossEachMapToTheFarthestSpawnPoint) {
  for (const char* map : {"Depot", "Harbor", "Outpost"}) {
    SCOPED_TRACE(map);
    DemoOptions o;
    o.bots = 1;
    o.map = map;
    o.timeLimit = 0;
    o.matches = 0;
    o.reportClock = false;
    Room room(o);
    BotPeer& bot = *room.runner.peers().front();
    ASSERT_TRUE(room.FramesUntil([&] { return bot.brain()->playing(); }, 30 * 60)) << "never spawned";
    Runtime::Scope scope(bot.runtime());
    Entity* soldier = BotPerception::OwnSoldier(bot.runtime());
    ASSERT_NE(soldier, nullptr);
    const Vector3 start = soldier->transform()->position();
    Vector3 goal = start;
    for (const char* tag : {"DeathMatchSpawn", "RedTeamSpawn", "BlueTeamSpawn"})
      for (Entity* e : bot.runtime().FindAllWithTag(tag))
        if (Flat(e->transform()->position(), start) > Flat(goal, start)) goal = e->transform()->position();
    ASSERT_GT(Flat(goal, start), 30.0f);
    bot.brain()->mind().Order(goal);
    const bool arrived = room.FramesUntil(
        [&] { return bot.brain()->mind().navigator().state() == BotNavigator::State::Arrived; }, 30 * 90);
    soldier = BotPerception::OwnSoldier(bot.runtime());
    ASSERT_NE(soldier, nullptr) << "the soldier died on the way";
    EXPECT_TRUE(arrived) << "stuck at " << soldier->transform()->position().x << ", "
                         << soldier->transform()->position().z << " on the way to " << goal.x << ", " << goal.z;
    EXPECT_LT(Flat(soldier->transform()->position(), goal), 1.5f);
  }
}

TEST(BotScenario, InADeathmatchBotsReloadAndRunWhenLowOnHealth) {
  DemoOptions o;
  o.bots = 6;
  o.timeLimit = 2;
  o.matches = 1;
  o.reportClock = false;
  o.scoreInterval = 0;
  // A match in which a bot gets low on health and lives to run: the seed picks who meets whom,
  // and with seed 1 no bot did so in these two minutes once the peers heard the room two frames
  // late.
  o.seed = 2;
  Room room(o);
  int reloads = 0, retreats = 0;
  room.FramesUntil(
      [&] {
        reloads = retreats = 0;
        for (auto& p : room.runner.peers()) {
          reloads += p->brain()->mind().reloads();
          retreats += p->brain()->mind().retreats();
        }
        return reloads > 0 && retreats > 0;
      },
      30 * 130);
  EXPECT_GT(reloads, 0) << "no bot refilled an empty magazine";
  EXPECT_GT(retreats, 0) << "no bot ran from danger";
}

}  // namespace
}  // namespace sk
