// A bot in a real room (loopback service, the real soldier and weapons on Depot) that comes to
// see an enemy turns on him, aims and hurts him within its skill's reaction time and one second
// more; the hit is read from the victim's health on the victim's own peer, which judges damage.
#include <gtest/gtest.h>

#include <cmath>

#include "BotKit.h"

namespace sk::test {
namespace {

class BotFight : public BotScenarioKit, public ::testing::WithParamInterface<int> {};

TEST_P(BotFight, ABotThatSeesAnEnemyHitsHimWithinItsReactionTimeAndOneSecond) {
  BotPeer& ann = AddPeer("Ann");
  CreateRoom(ann, "DM", 10, "Depot");
  BotPeer& bot = AddBot("Bot", GetParam());
  ASSERT_TRUE(UntilPlaying(bot)) << bot.runtime().log().Dump();
  // The bot waits in the open south-west corner; Ann, as soon as she is there, behind the
  // container.
  const Vector3 post{-35, 0.1f, -35};
  On(bot, [&] {
    Soldier(bot)->transform()->SetPosition(post);
    Mind(bot).Order(post);
  });
  ASSERT_TRUE(PressSpawn(ann));
  ASSERT_TRUE(StepUntil([&] { return Soldier(ann) != nullptr; }, 60));
  Place(ann, {0, 0.1f, 21});
  StepSeconds(2);
  ASSERT_EQ(Stats(ann, ann)->PlayerHealth, 100);

  // Ann steps out 12 m from the bot, 30 degrees off its line of sight, in the open.
  Vector3 spot;
  On(bot, [&] {
    Entity* self = Soldier(bot);
    const Vector3 at = self->transform()->position();
    const Vector3 forward = BotPerception::Eye(self)->forward();
    const float yaw = std::atan2(forward.x, forward.z) + 30.0f / 57.2957795f;
    spot = at + Vector3{std::sin(yaw), 0, std::cos(yaw)} * 12.0f;
    spot.y = 0.1f;
  });
  Place(ann, spot);
  // From the frame the bot's peer shows her there, the clock runs.
  ASSERT_TRUE(StepUntil([&] { return Flat(SoldierOn(bot, ann)->transform()->position(), spot) < 0.3f; }, 60));
  ASSERT_TRUE(On(bot, [&] {
    Entity* self = Soldier(bot);
    return BotPerception::LineOfSight(bot.runtime(), self, BotPerception::Eye(self)->position(),
                                      spot + Vector3{0, 1.2f, 0}, SoldierOn(bot, ann));
  })) << "nothing may stand between them";
  const double seenAt = bot.runtime().timeAsDouble();
  const float allowed = Mind(bot).skill.reactionTime + 1.0f;
  StepUntil([&] { return Stats(ann, ann)->PlayerHealth < 100; }, static_cast<int>((allowed + 0.5f) / kFrame));
  const double took = bot.runtime().timeAsDouble() - seenAt;
  EXPECT_LT(Stats(ann, ann)->PlayerHealth, 100) << "no hit; shots " << Mind(bot).shotsFired() << ", state "
                                                << BotStateName(Mind(bot).state());
  EXPECT_LE(took, allowed) << "skill " << GetParam() << ": first hit after " << took << " s";
  EXPECT_GT(Mind(bot).shotsFired(), 0);
}

INSTANTIATE_TEST_SUITE_P(Skills, BotFight, ::testing::Values(1, 3, 5),
                         [](const ::testing::TestParamInfo<int>& info) { return "Level" + std::to_string(info.param); });

}  // namespace
}  // namespace sk::test
