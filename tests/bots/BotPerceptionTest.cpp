// What a bot sees and how it aims, on the real Depot map with soldiers placed by hand: seen in
// the open, hidden by the container, out of the view cone or the view distance, seen through a
// trigger volume; a bot turns on a seen enemy and fires only after its reaction time and never
// at one behind a wall; and the --skill text.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "bots/BotMind.h"
#include "bots/BotPerception.h"
#include "bots/BotSkill.h"
#include "platform/engine/Entity.h"
#include "platform/engine/Runtime.h"
#include "platform/engine/Transform.h"
#include "platform/nav/Navigation.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/PhysicsWorld.h"

namespace sk {
namespace {

// Gives each test a fresh runtime with the map loaded. A test places soldiers with Soldier, then
// either asks once what one of them sees through Look, or hands one to an Aimer, which steps the
// runtime and lets a BotMind think frame by frame. Soldier and Look open their own Runtime::Scope,
// so a test needs one only where it touches the runtime directly.
class BotSight : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's directories.
    // Tests within one process share the path, which TearDown empties.
    m_dir = std::filesystem::temp_directory_path() / ("skirmish-bot-sight-" + std::to_string(getpid()));
    RuntimeOptions o;
    o.name = "sight";
    o.settingsDir = m_dir / "settings";
    o.dataDir = m_dir / "data";
    o.frameTime = 1.0f / 30.0f;
    rt = std::make_unique<Runtime>(o);
    Runtime::Scope scope(*rt);
    Navigation::Of(*rt).seedTags = {"DeathMatchSpawn"};
    ASSERT_TRUE(rt->LoadScene("Depot")) << rt->lastContentError();
  }
  void TearDown() override {
    // The runtime goes first, so its directories are not removed while it still uses them. The
    // error_code overload keeps a failed removal from throwing.
    rt.reset();
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  // A soldier standing at `at` and looking towards `lookAt` (yaw only).
  Entity* Soldier(const char* name, const Vector3& at, const Vector3& lookAt) {
    Runtime::Scope scope(*rt);
    TemplateRef t = rt->FindTemplate("RedTeamSoldier");
    EXPECT_TRUE(t);
    Vector3 d = lookAt - at;
    // Dropping the height keeps the soldier upright. `lookAt` must differ from `at` in x or z, or
    // no direction is left to normalize.
    d.y = 0;
    Entity* e = rt->Instantiate(t, at, Quaternion::LookRotation(d.normalized()));
    e->SetName(name);
    return e;
  }
  std::vector<SeenSoldier> Look(Entity* self) {
    Runtime::Scope scope(*rt);
    // Soldiers may have been placed with no frame stepped since, so the physics world is brought
    // up to date with their transforms before sight is tested.
    rt->Service<PhysicsWorld>().SyncTransforms();
    std::vector<SeenSoldier> seen;
    perception.See(*rt, self, false, seen);
    return seen;
  }
  std::filesystem::path m_dir;
  std::unique_ptr<Runtime> rt;
  BotPerception perception;
};

TEST_F(BotSight, SeesOnlyWhatAPlayerCouldSee) {
  struct Case {
    const char* what;
    Vector3 self, lookAt, enemy;
    bool seen;
  };
  // The container stands across x = -6..6, z = 16.5..19.5, 3 m tall.
  const Case cases[] = {
      {"in the open, ahead", {-20, 0, 0}, {-20, 0, 10}, {-20, 0, 12}, true},
      {"behind the container", {0, 0, 12}, {0, 0, 24}, {0, 0, 24}, false},
      {"beside the container", {8, 0, 12}, {8, 0, 24}, {8, 0, 24}, true},
      {"behind the viewer", {-20, 0, 0}, {-20, 0, 10}, {-20, 0, -10}, false},
      {"at the edge of the cone", {-20, 0, 0}, {-20, 0, 10}, {-10, 0, 10}, true},  // 45 degrees
      {"just outside the cone", {-20, 0, 0}, {-20, 0, 10}, {-8, 0, 8}, false},     // 56 degrees
      {"past the view distance", {-55, 0, -55}, {55, 0, 55}, {55, 0, 55}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Entity* self = Soldier("Self", c.self, c.lookAt);
    Entity* enemy = Soldier("Enemy", c.enemy, c.self);
    // Only the last case goes beyond this: its soldiers stand 110 m apart on both axes, about 156
    // m in a straight line.
    perception.viewDistance = 120;
    const auto seen = Look(self);
    // The exact count also shows that the viewer does not list itself. It must stop the test on
    // failure, because seen[0] is read next.
    ASSERT_EQ(seen.size(), c.seen ? 1u : 0u);
    if (c.seen) {
      EXPECT_EQ(seen[0].soldier.get(), enemy);
      EXPECT_EQ(seen[0].name, "Enemy");
      EXPECT_GT(seen[0].aimPoint.y, 0.5f);  // a hit zone, not the feet
    }
    rt->Destroy(self);
    rt->Destroy(enemy);
    // A frame after the two destroys lets the removals take effect before the next case counts
    // soldiers.
    rt->Step();
  }
}

TEST_F(BotSight, TriggerVolumesDoNotBlockTheView) {
  Entity* self = Soldier("Self", {-20, 0, 0}, {-20, 0, 10});
  Soldier("Enemy", {-20, 0, 12}, {-20, 0, 0});
  {
    Runtime::Scope scope(*rt);
    Entity* zone = rt->CreateEntity("WaterZone");
    zone->transform()->SetPosition({-20, 1, 6});
    zone->transform()->SetLocalScale({6, 3, 2});
    zone->AddComponent<BoxCollider>()->isTrigger = true;
    Entity* wall = rt->CreateEntity("Wall");
    wall->transform()->SetPosition({-20, 1.5f, 9});
    wall->transform()->SetLocalScale({6, 3, 0.3f});
    auto* solid = wall->AddComponent<BoxCollider>();
    // Zone and wall both stand on the line from z = 0 to z = 12. With the wall's collider off, the
    // first look tests the trigger alone; switching it on then shows that a solid box on that line
    // does hide the enemy.
    solid->SetEnabled(false);
  }
  EXPECT_EQ(Look(self).size(), 1u);
  {
    Runtime::Scope scope(*rt);
    rt->Find("Wall")->GetComponent<BoxCollider>()->SetEnabled(true);
  }
  EXPECT_EQ(Look(self).size(), 0u);
}

// The test plays the game's part: the view turns by what the brain asks.
struct Aimer {
  Runtime& rt;
  BotMind mind;
  Entity* self;
  // Frames count from 0 at the start of Run, so -1 means it never happened.
  int firstFireFrame = -1, firstTurnFrame = -1;

  void Run(int frames) {
    Runtime::Scope scope(rt);
    for (int f = 0; f < frames; ++f) {
      rt.Step();
      rt.Service<PhysicsWorld>().SyncTransforms();
      // A fresh intent each frame keeps the last frame's turn or shot from carrying over.
      BotIntent intent;
      mind.Think(rt, self, false, intent);
      Transform* t = self->transform();
      // turnYaw is relative, so it is added to the present yaw. Nothing else in the intent is
      // acted on: the soldier stays on its spot and a shot is only noted.
      t->SetRotation(Quaternion::Euler(0, t->eulerAngles().y + intent.turnYaw, 0));
      if (intent.turnYaw != 0 && firstTurnFrame < 0) firstTurnFrame = f;
      if (intent.fire && firstFireFrame < 0) firstFireFrame = f;
    }
  }
};

TEST_F(BotSight, ABotTurnsOnASeenEnemyAfterItsReactionTimeAndFiresOnTarget) {
  for (int level : {1, 3, 5}) {
    SCOPED_TRACE(level);
    Entity* self = Soldier("Self", {-20, 0, 0}, {-20, 0, 10});
    // 40 degrees to the right: in view, but off the crosshair.
    Entity* enemy = Soldier("Enemy", {-12, 0, 9.5f}, {-20, 0, 0});
    Aimer a{*rt, BotMind(), self};
    a.mind.skill = BotSkill::ForLevel(level);
    a.Run(90);  // 3 s at 30 frames a second
    const float frame = 1.0f / 30.0f;
    ASSERT_GE(a.firstTurnFrame, 0);
    // The slack is 0.1 s plus two frames, about 0.17 s: with a reaction time of 0.5 s, a turn
    // before about 0.33 s would fail.
    EXPECT_GE(a.firstTurnFrame * frame, a.mind.skill.reactionTime - 0.1f - 2 * frame);
    // Checked before the upper bound, which the -1 of a bot that never fired would otherwise meet.
    ASSERT_GE(a.firstFireFrame, 0) << "never fired";
    EXPECT_LE(a.firstFireFrame * frame, a.mind.skill.reactionTime + 1.0f);
    EXPECT_EQ(a.mind.state(), BotState::Fight);
    rt->Destroy(self);
    rt->Destroy(enemy);
    rt->Step();
  }
}

TEST_F(BotSight, ABotNeverFiresAtAnEnemyBehindAWall) {
  // The line to the enemy passes through the container at x = 0.35 to 0.65, well inside its width,
  // and he is only about 6 degrees off the view's centre, so the container alone hides him.
  Entity* self = Soldier("Self", {0, 0, 13}, {0, 0, 24});
  Soldier("Enemy", {1, 0, 23}, {0, 0, 13});
  Aimer a{*rt, BotMind(), self};
  a.mind.skill = BotSkill::ForLevel(5);
  a.Run(150);
  EXPECT_EQ(a.firstFireFrame, -1);
  EXPECT_NE(a.mind.state(), BotState::Fight);
  EXPECT_EQ(a.mind.shotsFired(), 0);
}

TEST(BotSkillTest, LevelsAndRanges) {
  // Better levels react sooner, err less, correct and turn faster.
  for (int l = 1; l < 5; ++l) {
    // Neighbouring levels are compared strictly, so two levels sharing a value fail too.
    const BotSkill a = BotSkill::ForLevel(l), b = BotSkill::ForLevel(l + 1);
    EXPECT_GT(a.reactionTime, b.reactionTime);
    EXPECT_GT(a.aimError, b.aimError);
    EXPECT_LT(a.aimCorrection, b.aimCorrection);
    EXPECT_LT(a.trackingSpeed, b.trackingSpeed);
  }
  // Levels outside 1 to 5 are clamped to the nearest end here, whereas Parse below refuses them.
  EXPECT_EQ(BotSkill::ForLevel(0).level, 1);
  EXPECT_EQ(BotSkill::ForLevel(9).level, 5);

  struct Case {
    const char* text;
    bool ok;
    int low, high;
  };
  for (const Case& c : {Case{"3", true, 3, 3}, Case{"1-5", true, 1, 5}, Case{"2-2", true, 2, 2}, Case{"0", false, 0, 0},
                        Case{"6", false, 0, 0}, Case{"5-1", false, 0, 0}, Case{"a", false, 0, 0}, Case{"", false, 0, 0}, Case{"1-", false, 0, 0},
                        Case{"3 ", false, 0, 0}}) {
    SCOPED_TRACE(c.text);
    BotSkillRange r;
    std::string error;
    ASSERT_EQ(r.Parse(c.text, error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(r.low, c.low);
      EXPECT_EQ(r.high, c.high);
    } else {
      // A refusal has to quote the text as given, so the error for 5-1 must contain "5-1" with its
      // quotation marks.
      EXPECT_NE(error.find(std::string("\"") + c.text + "\""), std::string::npos) << error;
    }
  }
  BotSkillRange r;
  std::string error;
  ASSERT_TRUE(r.Parse("1-5", error));
  std::vector<int> levels;
  // Ten bots over five levels make two a level in rising order: bots 0 and 1 get level 1, bots 8
  // and 9 level 5.
  for (int i = 0; i < 10; ++i) levels.push_back(r.LevelFor(i, 10));
  EXPECT_EQ(levels, (std::vector<int>{1, 1, 2, 2, 3, 3, 4, 4, 5, 5}));
}

}  // namespace
}  // namespace sk
