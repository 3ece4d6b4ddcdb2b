// The character controller: grounded only on ground, ramps up to the slope limit, walls it
// slides along, steps up to the step offset, ceilings, hits reported to its entity, and the
// enable / detectCollisions / resize switches.
#include "physics/PhysicsFixture.h"

namespace sk::test {
namespace {

class CharacterControllerTest : public PhysicsFixture {
 protected:
  // Height 2, radius 0.5: standing on y = 0 puts the entity (capsule centre) at 1 + skinWidth.
  CharacterController* Walker(const Vector3& at) {
    Entity* e = MakeEntity("Walker", at);
    recorder = e->AddComponent<HookRecorder>();
    return e->AddComponent<CharacterController>();
  }
  // Frames of walking: `step` sideways per frame plus a push down, as gravity gives.
  static void Walk(CharacterController* cc, const Vector3& step, int frames) {
    for (int i = 0; i < frames; ++i) cc->Move(step + Vector3(0, -0.05f, 0));
  }
  static Vector3 Pos(CharacterController* cc) { return cc->transform()->position(); }

  HookRecorder* recorder = nullptr;
};

constexpr float kStand = 1.08f;  // centre height of the default capsule on y = 0

TEST_F(CharacterControllerTest, GroundedOnlyWhenGroundIsWithinSkinWidth) {
  Floor(0);
  CharacterController* cc = Walker({0, 3, 0});
  EXPECT_FALSE(HasFlag(cc->Move({0, -0.05f, 0}), CollisionFlags::Below));
  EXPECT_FALSE(cc->isGrounded());
  for (int i = 0; i < 60 && !cc->isGrounded(); ++i) cc->Move({0, -0.1f, 0});
  ASSERT_TRUE(cc->isGrounded());
  EXPECT_NEAR(Pos(cc).y, kStand, 0.01f) << "rests skinWidth above the floor";
  EXPECT_EQ(cc->collisionFlags(), CollisionFlags::Below);

  // Moving sideways without a push down is not a touch of the ground.
  EXPECT_FALSE(HasFlag(cc->Move({0.1f, 0, 0}), CollisionFlags::Below));
  // A gap just inside the skin still counts; one just beyond it does not.
  cc->transform()->SetPosition({0, 1.05f, 0});
  EXPECT_TRUE(HasFlag(cc->Move({0, -0.001f, 0}), CollisionFlags::Below));
  cc->transform()->SetPosition({0, 1.1f, 0});
  EXPECT_FALSE(HasFlag(cc->Move({0, -0.001f, 0}), CollisionFlags::Below));
  EXPECT_NEAR(Pos(cc).y, 1.099f, 1e-4f);
  ASSERT_FALSE(recorder->controllerHits.empty());
  EXPECT_EQ(recorder->controllerHits[0].collider->name(), "Floor");
  EXPECT_NEAR(recorder->controllerHits[0].normal.y, 1, 1e-3f);
}

TEST_F(CharacterControllerTest, WalksUpA30DegreeRampButNotUpA60DegreeOne) {
  struct Case {
    float degrees;
    bool climbs;
  } cases[] = {{30, true}, {60, false}};
  for (const Case& c : cases) {
    Runtime local(Options(dir));
    PhysicsWorld& w = local.Service<PhysicsWorld>();
    Entity* floor = local.CreateEntity("Floor");
    floor->transform()->SetPosition({0, -0.5f, 0});
    floor->AddComponent<BoxCollider>()->size = {100, 1, 100};
    // A slab tilted about X so that its top face rises along +Z from z = 2.
    const float a = c.degrees * kDeg2Rad, length = 20;
    Entity* ramp = local.CreateEntity("Ramp");
    ramp->transform()->SetRotation(Quaternion::Euler(-c.degrees, 0, 0));
    ramp->transform()->SetPosition({0, std::sin(a) * length / 2 - std::cos(a) * 0.5f,
                                    2 + std::cos(a) * length / 2 + std::sin(a) * 0.5f});
    ramp->AddComponent<BoxCollider>()->size = {10, 1, length};
    w.SyncTransforms();
    Entity* e = local.CreateEntity("Walker");
    e->transform()->SetPosition({0, kStand, 0});
    auto* cc = e->AddComponent<CharacterController>();
    Walk(cc, {0, 0, 0.1f}, 120);
    const Vector3 p = e->transform()->position();
    if (c.climbs) {
      ASSERT_GT(p.z, 8) << c.degrees;
      // On the slope the capsule's lowest point rests on the surface at its own z.
      EXPECT_NEAR(p.y, (p.z - 2) * std::tan(a) + 0.5f / std::cos(a) + 0.5f + 0.08f, 0.15f) << c.degrees;
      EXPECT_TRUE(cc->isGrounded());
    } else {
      EXPECT_LT(p.z, 2.2f) << c.degrees;
      EXPECT_LT(p.y, kStand + 0.35f) << "climbed no further than a step, " << c.degrees;
    }
  }
}

TEST_F(CharacterControllerTest, SlidesAlongAWallWhenWalkingDiagonallyIntoIt) {
  Floor(0);
  auto* wall = Box("Wall", {2.5f, 1, 0}, {1, 4, 40});
  CharacterController* cc = Walker({0, kStand, 0});
  CollisionFlags flags = CollisionFlags::None;
  for (int i = 0; i < 40; ++i) flags = cc->Move({0.1f, -0.05f, 0.1f});
  const Vector3 p = Pos(cc);
  EXPECT_NEAR(p.x, 2.0f - 0.5f - 0.08f, 0.02f) << "stops at the wall, skinWidth away";
  EXPECT_NEAR(p.z, 4.0f, 0.05f) << "keeps the motion along the wall";
  EXPECT_NEAR(p.y, kStand, 0.01f);
  EXPECT_TRUE(HasFlag(flags, CollisionFlags::Sides));
  EXPECT_TRUE(HasFlag(flags, CollisionFlags::Below));
  bool wallHit = false;
  for (const auto& h : recorder->controllerHits)
    if (h.collider == wall) {
      wallHit = true;
      EXPECT_NEAR(h.normal.x, -1, 1e-3f);
      EXPECT_EQ(h.controller, cc);
      EXPECT_NEAR(h.moveDirection.x, h.moveDirection.z, 1e-4f);
    }
  EXPECT_TRUE(wallHit);
  // Straight into a corner: nowhere to slide.
  Box("End", {0, 1, 4.9f}, {10, 4, 1});
  for (int i = 0; i < 30; ++i) cc->Move({0.1f, -0.05f, 0.1f});
  const Vector3 corner = Pos(cc);
  cc->Move({0.1f, -0.05f, 0.1f});
  EXPECT_NEAR((Pos(cc) - corner).magnitude(), 0, 1e-3f);
}

TEST_F(CharacterControllerTest, StepsUpLedgesNoHigherThanTheStepOffset) {
  struct Case {
    float height;
    bool climbs;
  } cases[] = {{0.1f, true}, {0.25f, true}, {0.35f, false}, {0.6f, false}};
  for (const Case& c : cases) {
    Runtime local(Options(dir));
    PhysicsWorld& w = local.Service<PhysicsWorld>();
    Entity* floor = local.CreateEntity("Floor");
    floor->transform()->SetPosition({0, -0.5f, 0});
    floor->AddComponent<BoxCollider>()->size = {100, 1, 100};
    Entity* ledge = local.CreateEntity("Ledge");
    ledge->transform()->SetPosition({0, c.height / 2, 5});
    ledge->AddComponent<BoxCollider>()->size = {10, c.height, 6};  // z from 2 to 8
    w.SyncTransforms();
    Entity* e = local.CreateEntity("Walker");
    e->transform()->SetPosition({0, kStand, 0});
    auto* cc = e->AddComponent<CharacterController>();
    ASSERT_FLOAT_EQ(cc->stepOffset, 0.3f);
    Walk(cc, {0, 0, 0.1f}, 50);
    const Vector3 p = e->transform()->position();
    if (c.climbs) {
      EXPECT_GT(p.z, 4.5f) << c.height;
      EXPECT_NEAR(p.y, c.height + kStand, 0.02f) << c.height;
      EXPECT_TRUE(cc->isGrounded()) << c.height;
    } else {
      // Stopped at the ledge (the rounded bottom meets its rim a little before the face).
      EXPECT_GT(p.z, 1.3f) << c.height;
      EXPECT_LT(p.z, 2 - 0.5f + 0.01f) << c.height;
      EXPECT_NEAR(p.y, kStand, 0.02f) << c.height;
    }
  }
}

TEST_F(CharacterControllerTest, CeilingsStopAJumpAndSetAbove) {
  Floor(0);
  Box("Ceiling", {0, 3.5f, 0}, {10, 1, 10});  // underside at y = 3
  CharacterController* cc = Walker({0, kStand, 0});
  const CollisionFlags flags = cc->Move({0, 2.5f, 0});
  EXPECT_TRUE(HasFlag(flags, CollisionFlags::Above));
  EXPECT_NEAR(Pos(cc).y, 3 - 1 - 0.08f, 0.01f);
}

TEST_F(CharacterControllerTest, ReportsVelocityAndObeysItsSwitches) {
  Floor(0);
  CharacterController* cc = Walker({0, kStand, 0});
  rt.Step();  // a frame, so that deltaTime is the frame's
  cc->Move({0.1f, 0, 0});
  EXPECT_NEAR(cc->velocity().x, 0.1f / rt.deltaTime(), 1e-3f);
  EXPECT_NEAR(cc->velocity().y, 0, 1e-4f);

  cc->SetEnabled(false);
  const Vector3 before = Pos(cc);
  EXPECT_EQ(cc->Move({1, 0, 0}), CollisionFlags::None);
  EXPECT_EQ(Pos(cc), before) << "a disabled controller does not move";
  EXPECT_FALSE(world.Raycast(before + Vector3(-3, 0, 0), {1, 0, 0})) << "nor collide";
  cc->SetEnabled(true);
  RaycastHit hit;
  ASSERT_TRUE(world.Raycast(before + Vector3(-3, 0, 0), {1, 0, 0}, hit));
  EXPECT_EQ(hit.collider, cc);

  cc->detectCollisions = false;
  cc->Move({0, -0.01f, 0});
  EXPECT_FALSE(world.Raycast(before + Vector3(-3, 0, 0), {1, 0, 0})) << "others pass through";
  EXPECT_TRUE(cc->isGrounded()) << "but it still collides itself";
  cc->detectCollisions = true;
  world.SyncTransforms();

  // Height and centre change at the next move: a crouch leaves the head height empty.
  ASSERT_TRUE(world.Raycast(before + Vector3(-3, 0.8f, 0), {1, 0, 0}));
  cc->height = 1;
  cc->center = {0, -0.5f, 0};
  cc->Move({0, -0.01f, 0});
  EXPECT_FALSE(world.Raycast(before + Vector3(-3, 0.8f, 0), {1, 0, 0}));
  EXPECT_TRUE(cc->isGrounded());
  EXPECT_NEAR(Pos(cc).y, kStand, 0.02f) << "the entity stays; the capsule shrank around its centre";
}

TEST_F(CharacterControllerTest, ControllerHitReachesEveryActiveComponentOncePerCollider) {
  Floor(0);
  auto* crate = Box("Crate", {0, 0.5f, 2}, {1, 1, 1});
  CharacterController* cc = Walker({0, kStand, 0});
  auto* second = cc->entity()->AddComponent<HookRecorder>();
  recorder->log.clear();
  for (int i = 0; i < 20; ++i) cc->Move({0, -0.05f, 0.1f});
  auto count = [](const HookRecorder* r, const std::string& what) {
    return std::count(r->log.begin(), r->log.end(), what);
  };
  EXPECT_EQ(count(recorder, "controller:Crate"), count(second, "controller:Crate"));
  EXPECT_GE(count(recorder, "controller:Crate"), 1);
  // Once per move for each collider touched (floor and crate every frame here).
  EXPECT_LE(count(recorder, "controller:Floor"), 20);
  second->SetEnabled(false);
  const auto before = second->log.size();
  cc->Move({0, -0.05f, 0.1f});
  EXPECT_EQ(second->log.size(), before);
  (void)crate;
}

TEST_F(CharacterControllerTest, PushedOutWhenStartingInsideSomething) {
  Floor(0);
  CharacterController* cc = Walker({0, 0.8f, 0});  // bottom 0.2 below the floor's top
  cc->Move({0, -0.05f, 0});
  EXPECT_GT(Pos(cc).y, 0.99f);
  EXPECT_LT(Pos(cc).y, kStand + 0.02f);
}

}  // namespace
}  // namespace sk::test
