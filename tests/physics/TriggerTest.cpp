// Trigger volumes: one enter and one exit per pair, also when a collider is disabled or
// destroyed inside; what takes part (bodies and controllers, not static colliders).
#include "physics/PhysicsFixture.h"

namespace sk::test {
namespace {

class TriggerTest : public PhysicsFixture {
 protected:
  TriggerTest() {
    volume = Box("Volume", {0, 0, 0}, {2, 2, 2});
    volume->isTrigger = true;
    volumeLog = volume->entity()->AddComponent<HookRecorder>();
    world.SetGravity({0, 0, 0});
  }
  // A kinematic ball moved by its transform, with its own recorder.
  Entity* Ball(const std::string& name, const Vector3& at) {
    Entity* e = MakeEntity(name, at);
    e->AddComponent<SphereCollider>()->radius = 0.25f;
    e->AddComponent<Rigidbody>()->isKinematic = true;
    e->AddComponent<HookRecorder>();
    return e;
  }
  static std::vector<std::string>& Log(Entity* e) { return e->GetComponent<HookRecorder>()->log; }

  BoxCollider* volume;
  HookRecorder* volumeLog;
};

TEST_F(TriggerTest, EnterAndExitOncePerPair) {
  Entity* ball = Ball("Ball", {-3, 0, 0});
  PhysicsStep(3);
  EXPECT_TRUE(volumeLog->log.empty());
  for (float x = -3; x <= 3; x += 0.25f) {
    ball->transform()->SetPosition({x, 0, 0});
    PhysicsStep();
  }
  PhysicsStep(3);
  EXPECT_EQ(volumeLog->log, (std::vector<std::string>{"enter:Ball", "exit:Ball"}));
  EXPECT_EQ(Log(ball), (std::vector<std::string>{"enter:Volume", "exit:Volume"}));
}

TEST_F(TriggerTest, DisablingInsideRaisesTheExitAtOnce) {
  Entity* ball = Ball("Ball", {0, 0, 0});
  PhysicsStep(2);
  ASSERT_EQ(volumeLog->log, (std::vector<std::string>{"enter:Ball"}));
  ball->GetComponent<SphereCollider>()->SetEnabled(false);
  EXPECT_EQ(volumeLog->log, (std::vector<std::string>{"enter:Ball", "exit:Ball"}));
  EXPECT_EQ(Log(ball), (std::vector<std::string>{"enter:Volume", "exit:Volume"}));
  PhysicsStep(3);
  EXPECT_EQ(volumeLog->log.size(), 2u) << "no second exit";
  ball->GetComponent<SphereCollider>()->SetEnabled(true);
  PhysicsStep(2);
  EXPECT_EQ(volumeLog->log.back(), "enter:Ball") << "back on, back in";

  // Switching the volume itself off tells both sides too.
  volume->SetEnabled(false);
  EXPECT_EQ(volumeLog->log.back(), "exit:Ball");
  EXPECT_EQ(Log(ball).back(), "exit:Volume");
}

TEST_F(TriggerTest, DestroyingInsideRaisesTheExitOnce) {
  Entity* ball = Ball("Ball", {0, 0, 0});
  Entity* other = Ball("Other", {0.5f, 0, 0});
  PhysicsStep(2);
  ASSERT_EQ(volumeLog->log.size(), 2u);
  rt.Destroy(ball);
  EXPECT_EQ(volumeLog->log, (std::vector<std::string>{"enter:Ball", "enter:Other", "exit:Ball"}));
  // Destroyed in the middle of a frame, with the rest of that frame's destruction.
  rt.Destroy(other, 0.01f);
  PhysicsStep(3);
  EXPECT_EQ(volumeLog->log, (std::vector<std::string>{"enter:Ball", "enter:Other", "exit:Ball", "exit:Other"}));
}

TEST_F(TriggerTest, ControllersTriggerButStaticCollidersDoNot) {
  Box("StaticCrate", {0.5f, 0, 0}, {0.5f, 0.5f, 0.5f});
  Entity* walker = MakeEntity("Walker", {-4, 0, 0});
  auto* cc = walker->AddComponent<CharacterController>();
  PhysicsStep(2);
  EXPECT_TRUE(volumeLog->log.empty()) << "static colliders do not trigger";
  for (int i = 0; i < 40; ++i) {
    cc->Move({0.1f, 0, 0});
    PhysicsStep();
  }
  EXPECT_GT(walker->transform()->position().x, -0.5f) << "triggers do not block the controller";
  EXPECT_EQ(volumeLog->log, (std::vector<std::string>{"enter:Walker"}));
}

TEST_F(TriggerTest, AControllerNeverTriggersItsOwnVolumesAlsoWhenEnabledLater) {
  // As a soldier is built: the controller starts disabled, its trigger child joins first.
  Entity* soldier = MakeEntity("Soldier", {5, 0, 0});
  auto* cc = soldier->AddComponent<CharacterController>();
  cc->SetEnabled(false);
  Entity* splash = MakeEntity("Splash", {0, 1, 0}, {}, 0, soldier->transform());
  auto* box = splash->AddComponent<BoxCollider>();
  box->isTrigger = true;
  auto* splashLog = splash->AddComponent<HookRecorder>();
  PhysicsStep(2);
  for (int round = 0; round < 2; ++round) {  // enabled, and enabled again as on a respawn
    cc->SetEnabled(true);
    PhysicsStep(3);
    cc->SetEnabled(false);
  }
  EXPECT_TRUE(splashLog->log.empty()) << "its own controller is not in its volume";
  cc->SetEnabled(true);
  // Another controller still is.
  Entity* other = MakeEntity("Other", {5, 0, 0.3f});
  other->AddComponent<CharacterController>();
  PhysicsStep(2);
  EXPECT_EQ(splashLog->log, (std::vector<std::string>{"enter:Other"}));
}

TEST_F(TriggerTest, PairsFollowWhatMovesAndKeepWhatStandsStill) {
  Floor(-1);
  Entity* walker = MakeEntity("Walker", {4, 0.08f, 0});
  auto* cc = walker->AddComponent<CharacterController>();
  auto frames = [&](int n, const Vector3& step) {
    for (int i = 0; i < n; ++i) {
      cc->Move(step + Vector3(0, -0.05f, 0));
      PhysicsStep();
    }
  };
  frames(5, {});
  ASSERT_TRUE(cc->isGrounded());
  EXPECT_TRUE(volumeLog->log.empty());

  // The volume is placed over the standing controller, stays a while and goes back.
  volume->transform()->SetPosition({4, 0, 0});
  frames(20, {});
  EXPECT_EQ(volumeLog->log, (std::vector<std::string>{"enter:Walker"})) << "one enter however long it stays";
  RaycastHit hit;
  ASSERT_TRUE(world.Raycast({4, 5, 0.8f}, {0, -1, 0}, hit));
  EXPECT_EQ(hit.collider, volume) << "queries find it where it was moved to";
  volume->transform()->SetPosition({0, 0, 0});
  frames(2, {});
  EXPECT_EQ(volumeLog->log, (std::vector<std::string>{"enter:Walker", "exit:Walker"}));
  ASSERT_TRUE(world.Raycast({4, 5, 0.8f}, {0, -1, 0}, hit));
  EXPECT_NE(hit.collider, volume);

  // The controller walks in on its own and stands there.
  frames(40, {-0.1f, 0, 0});
  frames(20, {});
  EXPECT_EQ(volumeLog->log, (std::vector<std::string>{"enter:Walker", "exit:Walker", "enter:Walker"}));
}

}  // namespace
}  // namespace sk::test
