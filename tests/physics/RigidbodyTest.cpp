// Rigid bodies: falling and landing with a contact event, force modes, explosions, the
// kinematic switch, kinematic moves and the layer collision matrix.
#include "physics/PhysicsFixture.h"

namespace sk::test {
namespace {

using RigidbodyTest = PhysicsFixture;

// A dynamic 1 x 1 x 1 box.
Rigidbody* Crate(Entity* e, float mass = 1) {
  // Expects an entity with its pose already set and no collider or body yet. The box keeps its
  // default size, and gravity acts on the body unless the caller changes that.
  e->AddComponent<BoxCollider>();
  auto* rb = e->AddComponent<Rigidbody>();
  rb->mass = mass;
  return rb;
}

TEST_F(RigidbodyTest, DynamicBoxFallsLandsAndReportsTheContactOnce) {
  // Both sides carry a recorder, since the contact is reported to each with the other's collider
  // and a mirrored view.
  auto* floorRecorder = Floor(0)->entity()->AddComponent<HookRecorder>();
  Entity* crate = MakeEntity("Crate", {0, 3, 0});
  auto* recorder = crate->AddComponent<HookRecorder>();
  Rigidbody* rb = Crate(crate);

  PhysicsStep(25);  // half a second: still in the air, falling
  // Free fall covers 0.5 * 9.81 * 0.25 = 1.23 in half a second, which leaves the crate near y =
  // 1.77. The extra 0.2 allows for stepwise integration.
  EXPECT_LT(crate->transform()->position().y, 3.0f - 0.5f * 9.81f * 0.25f + 0.2f);
  EXPECT_LT(rb->velocity().y, -4.0f);
  EXPECT_TRUE(recorder->log.empty());

  // Three more seconds, enough to land and settle with the centre half a box above the floor.
  PhysicsStep(150);
  EXPECT_NEAR(crate->transform()->position().y, 0.5f, 0.03f);
  EXPECT_NEAR(rb->velocity().magnitude(), 0, 0.05f);
  EXPECT_LT(Quaternion::Angle(crate->transform()->rotation(), Quaternion::identity()), 1.0f);
  // The crate has been touching the floor for many steps by now, yet the hook came once, for the
  // start of the contact.
  ASSERT_EQ(recorder->log, (std::vector<std::string>{"hit:Floor"}));
  ASSERT_EQ(floorRecorder->log, (std::vector<std::string>{"hit:Crate"}));

  const Collision& c = recorder->collisions[0];
  EXPECT_EQ(c.collider->name(), "Floor");
  EXPECT_EQ(c.rigidbody, nullptr);
  // The velocity is the receiver's relative to the other collider. A fall of 2.5 units ends at
  // about 7 units per second, so the crate sees about -7 and the floor, below, about +7.
  EXPECT_LT(c.relativeVelocity.y, -5.0f) << "the crate was falling onto the floor";
  ASSERT_FALSE(c.contacts.empty());
  for (const ContactPoint& p : c.contacts) {
    EXPECT_NEAR(p.normal.y, 1, 1e-3f) << "from the floor towards the crate";
    EXPECT_NEAR(p.point.y, 0, 0.15f) << "at the floor (the first step of contact overlaps a little)";
    EXPECT_EQ(p.thisCollider, crate->GetComponent<Collider>());
  }
  const Collision& fc = floorRecorder->collisions[0];
  // The field holds the other side's body: the crate's here, and null in the crate's own report
  // because the floor has none.
  EXPECT_EQ(fc.rigidbody, rb);
  EXPECT_GT(fc.relativeVelocity.y, 5.0f);
  EXPECT_NEAR(fc.contacts[0].normal.y, -1, 1e-3f);
}

TEST_F(RigidbodyTest, ForceModesOverOneStep) {
  world.SetGravity({0, 0, 0});
  const float dt = rt.fixedDeltaTime();
  // With a step of 0.02 s the rows expect 0.1, 0.2, 5 and 10. Force and Impulse are divided by the
  // mass of 2, the other two ignore it; Force and Acceleration are scaled by the step, the other
  // two are not.
  struct Case {
    ForceMode mode;
    float expectedSpeed;  // of a 2 kg body pushed with 10 along +Z
  } cases[] = {
      {ForceMode::Force, 10 / 2.0f * dt},
      {ForceMode::Acceleration, 10 * dt},
      {ForceMode::Impulse, 10 / 2.0f},
      {ForceMode::VelocityChange, 10},
  };
  float x = 0;
  for (const Case& c : cases) {
    // Earlier bodies stay in the world and keep drifting along Z. Lanes 3 apart in X keep the unit
    // boxes from touching.
    Rigidbody* rb = Crate(MakeEntity("Body", {x += 3, 0, 0}), 2);
    rb->AddForce({0, 0, 10}, c.mode);
    PhysicsStep();
    EXPECT_NEAR(rb->velocity().z, c.expectedSpeed, 1e-4f) << int(c.mode);
    // No new push before this step. Were the force kept, the Force row would go from 0.1 to 0.2.
    PhysicsStep();
    EXPECT_NEAR(rb->velocity().z, c.expectedSpeed, 1e-4f) << "a force lasts one step, mode " << int(c.mode);
  }
}

TEST_F(RigidbodyTest, ExplosionPushesBodiesAwayFadingWithDistance) {
  world.SetGravity({0, 0, 0});
  Rigidbody* near = Crate(MakeEntity("Near", {2, 0, 0}));
  Rigidbody* far = Crate(MakeEntity("Far", {0, 0, -5}));
  Rigidbody* outside = Crate(MakeEntity("Outside", {0, 0, 12}));
  // The radius of 8 takes in the bodies at 2 and 5 but not the one at 12. Each lies on an axis
  // through the centre, so the push must run along that axis alone.
  for (Rigidbody* rb : {near, far, outside}) rb->AddExplosionForce(100, {0, 0, 0}, 8, 0, ForceMode::Impulse);
  PhysicsStep();
  EXPECT_GT(near->velocity().x, 0);
  EXPECT_NEAR(near->velocity().normalized().x, 1, 1e-3f);
  EXPECT_LT(far->velocity().z, 0);
  EXPECT_NEAR(far->velocity().normalized().z, -1, 1e-3f);
  EXPECT_GT(near->velocity().magnitude(), far->velocity().magnitude());
  // Compared exactly: a body out of range gets no push at all, not a small one.
  EXPECT_EQ(outside->velocity().magnitude(), 0);

  // The upwards modifier lifts what it throws.
  Rigidbody* lifted = Crate(MakeEntity("Lifted", {0, 0, 30}));
  // The blast is 2 units behind the body and level with it, so without the upwards modifier of 1
  // the push would have no Y part.
  lifted->AddExplosionForce(100, {0, 0, 28}, 8, 1, ForceMode::Impulse);
  PhysicsStep();
  EXPECT_GT(lifted->velocity().y, 0);
  EXPECT_GT(lifted->velocity().z, 0);
}

TEST_F(RigidbodyTest, KinematicBodiesFollowTheirTransformUntilSwitchedOff) {
  Floor(0);
  Entity* lift = MakeEntity("Lift", {0, 3, 0});
  Rigidbody* rb = Crate(lift);
  rb->isKinematic = true;
  // In these 0.4 s a dynamic body would have dropped by about 0.8.
  PhysicsStep(20);
  EXPECT_FLOAT_EQ(lift->transform()->position().y, 3) << "kinematic bodies do not fall";
  rb->AddForce({0, 100, 0}, ForceMode::Impulse);
  PhysicsStep();
  EXPECT_FLOAT_EQ(lift->transform()->position().y, 3) << "nor take forces";

  // The move is carried out by the next step. One unit in 0.02 s gives a velocity of 50, which
  // lasts for that step only.
  rb->MovePosition({1, 3, 0});
  PhysicsStep();
  EXPECT_FLOAT_EQ(lift->transform()->position().x, 1);
  EXPECT_NEAR(rb->velocity().x, 1 / rt.fixedDeltaTime(), 1e-2f) << "a kinematic move has a velocity";
  PhysicsStep();
  EXPECT_FLOAT_EQ(rb->velocity().x, 0) << "and comes to rest after it";

  // The body is at rest when it turns dynamic, so it drops straight down and keeps x near 1.
  // Landing at 0.5 also shows that the impulse given while kinematic was not saved up.
  rb->isKinematic = false;
  PhysicsStep(100);
  EXPECT_NEAR(lift->transform()->position().y, 0.5f, 0.03f);
  EXPECT_NEAR(lift->transform()->position().x, 1, 0.05f);
}

// A hit zone carried along by its soldier a few centimetres a step, turning as it goes: rays and
// overlaps find it where it is after every step, and never where it is not (its broadphase
// bounds run ahead of it and lag behind it).
TEST_F(RigidbodyTest, AKinematicBodyCarriedInSmallStepsIsFoundExactlyWhereItIs) {
  Entity* soldier = MakeEntity("Soldier", {0, 0, 0});
  // The zone sits on the soldier's turning axis, so the yaw turns it in place and its centre stays
  // at the soldier's x.
  Entity* zone = MakeEntity("Head", {0, 1.6f, 0}, {}, 0, soldier->transform());
  zone->AddComponent<Rigidbody>()->isKinematic = true;
  auto* sphere = zone->AddComponent<SphereCollider>();
  sphere->radius = 0.15f;
  PhysicsStep();
  std::vector<Collider*> found;
  for (int i = 1; i <= 60; ++i) {
    // Only the parent is written. Each step the child body has to pick up its new world pose from
    // the transform hierarchy.
    soldier->transform()->SetPositionAndRotation({0.04f * static_cast<float>(i), 0, 0},
                                                 Quaternion::Euler(0, 3.0f * static_cast<float>(i), 0));
    PhysicsStep();
    const float x = 0.04f * static_cast<float>(i);
    RaycastHit hit;
    ASSERT_TRUE(world.Raycast({x, 1.6f, -5}, {0, 0, 1}, hit, 10, Layers::kAll)) << "step " << i;
    EXPECT_EQ(hit.collider, sphere);
    EXPECT_NEAR(hit.distance, 5 - 0.15f, 1e-3f) << "step " << i;
    // Misses the 0.15 sphere by 0.1 on either side. Broadphase bounds wider than the shape may
    // offer it as a candidate, but the exact test must turn it down.
    for (const float off : {-0.25f, 0.25f})
      EXPECT_FALSE(world.Raycast({x + off, 1.6f, -5}, {0, 0, 1}, 10, Layers::kAll)) << "step " << i << " " << off;
    std::vector<RaycastHit> hits;
    EXPECT_EQ(world.RaycastAll({x + 0.25f, 1.6f, -5}, {0, 0, 1}, hits, 10, Layers::kAll), 0) << "step " << i;
    EXPECT_EQ(world.OverlapSphere({x, 1.6f, 0}, 0.05f, found, Layers::kAll), 1) << "step " << i;
    // The two radii add up to 0.2, less than the offset of 0.25, so a pose left behind by several
    // steps would show up here.
    EXPECT_EQ(world.OverlapSphere({x - 0.25f, 1.6f, 0}, 0.05f, found, Layers::kAll), 0) << "step " << i;
  }
}

// A soldier's whole-body capsule: a kinematic body whose collider is off until death, carried
// along by its parent meanwhile, and found where it is as soon as the collider is on.
TEST_F(RigidbodyTest, AKinematicBodysColliderSwitchedOnLaterIsFoundAtOnceWhereTheBodyIs) {
  Entity* soldier = MakeEntity("Soldier", {0, 0, 0});
  Entity* part = MakeEntity("WholeBody", {0, 1, 0}, {}, 0, soldier->transform());
  auto* rb = part->AddComponent<Rigidbody>();
  rb->isKinematic = true;
  auto* capsule = part->AddComponent<CapsuleCollider>();
  capsule->radius = 0.3f;
  capsule->height = 1.8f;
  // Switched off before the first step, so the body goes through its first steps with no active
  // shape.
  capsule->SetEnabled(false);
  PhysicsStep();
  soldier->transform()->SetPosition({5, 0, 0});
  PhysicsStep(2);
  EXPECT_FALSE(world.Raycast({5, 1, -5}, {0, 0, 1}, 10, Layers::kAll)) << "no collider, nothing to hit";
  EXPECT_FLOAT_EQ(rb->position().x, 5) << "the body still follows its transform";

  // No step or sync comes between this and the ray. Enabling must place the shape at the body's
  // present x = 5, not at 0 where it was switched off. The front is then at 5 - 0.3 = 4.7.
  capsule->SetEnabled(true);
  RaycastHit hit;
  ASSERT_TRUE(world.Raycast({5, 1, -5}, {0, 0, 1}, hit, 10, Layers::kAll)) << "found before the next step";
  EXPECT_EQ(hit.collider, capsule);
  EXPECT_NEAR(hit.distance, 4.7f, 1e-3f);

  soldier->transform()->SetPosition({8, 0, 0});
  PhysicsStep();
  EXPECT_TRUE(world.Raycast({8, 1, -5}, {0, 0, 1}, 10, Layers::kAll)) << "moved with its parent";
  EXPECT_FALSE(world.Raycast({5, 1, -5}, {0, 0, 1}, 10, Layers::kAll));

  capsule->SetEnabled(false);
  PhysicsStep();
  EXPECT_FALSE(world.Raycast({8, 1, -5}, {0, 0, 1}, 10, Layers::kAll));
  capsule->SetEnabled(true);
  rb->isKinematic = false;  // the death: it falls as a whole
  // Far enough down not to matter: in 0.6 s the body falls about 1.8, from y = 1 to about -0.8.
  Floor(-10);
  PhysicsStep(30);
  EXPECT_LT(part->transform()->position().y, 0.5f);
}

TEST_F(RigidbodyTest, FrozenAxesTakeNoPush) {
  world.SetGravity({0, 0, 0});
  Rigidbody* rb = Crate(MakeEntity("Body", {0, 0, 0}));
  // The flags combine freely. The pushes below act on all three axes, so the free ones show that
  // only the frozen ones are held.
  rb->constraints = RigidbodyConstraints::FreezeRotationY | RigidbodyConstraints::FreezePositionX;
  rb->AddTorque({5, 5, 5}, ForceMode::Impulse);
  rb->AddForce({5, 5, 5}, ForceMode::Impulse);
  // A speed of 5 along Z for 0.1 s gives about 0.5 units, well over the 0.2 asked for.
  PhysicsStep(5);
  EXPECT_NEAR(rb->angularVelocity().y, 0, 1e-4f);
  EXPECT_GT(rb->angularVelocity().x, 1);
  EXPECT_NEAR(rb->transform()->position().x, 0, 1e-5f);
  EXPECT_GT(rb->transform()->position().z, 0.2f);
}

TEST_F(RigidbodyTest, TeleportingATransformMovesItsBody) {
  world.SetGravity({0, 0, 0});
  Entity* e = MakeEntity("Body", {0, 0, 0});
  Rigidbody* rb = Crate(e);
  rb->SetVelocity({0, 0, 1});
  PhysicsStep();
  // Unlike MovePosition on a kinematic body, writing the transform is a jump: the 10 units must
  // not turn into speed, and the earlier velocity along Z goes on.
  e->transform()->SetPosition({10, 0, 0});
  PhysicsStep();
  EXPECT_NEAR(e->transform()->position().x, 10, 1e-4f);
  EXPECT_NEAR(rb->velocity().z, 1, 1e-4f) << "teleports keep the velocity";
  EXPECT_TRUE(world.CheckSphere({10, 0, e->transform()->position().z}, 0.1f));
}

TEST_F(RigidbodyTest, ASleepingCrateWakesWhenPushedOrMoved) {
  Floor(0);
  // Placed exactly at its resting height, so it only has to settle and not to land.
  Entity* crate = MakeEntity("Crate", {0, 0.5f, 0});
  Rigidbody* rb = Crate(crate);
  PhysicsStep(200);
  ASSERT_TRUE(rb->IsSleeping()) << "a body at rest goes to sleep";
  const Vector3 rest = crate->transform()->position();
  PhysicsStep(20);
  // Exact equality is meant: even a tiny drift would show that the body is still being simulated.
  EXPECT_EQ(crate->transform()->position(), rest) << "and stays put while asleep";

  // A kinematic paddle sweeps into it.
  Entity* paddle = MakeEntity("Paddle", {-3, 0.5f, 0});
  Rigidbody* kb = Crate(paddle);
  kb->isKinematic = true;
  PhysicsStep();
  // The paddle goes from x = -3 to 0 in steps of 0.1. Both boxes are 1 wide, so they meet near
  // paddle x = -1, and at the end the crate has to be about 1 unit along.
  for (int i = 1; i <= 30; ++i) {
    kb->MovePosition({-3 + 0.1f * static_cast<float>(i), 0.5f, 0});
    PhysicsStep();
  }
  EXPECT_GT(crate->transform()->position().x, rest.x + 0.5f) << "pushed along by the paddle";

  // Asleep again, then moved by its transform: the body and the queries follow.
  rt.Destroy(paddle);
  PhysicsStep(250);
  ASSERT_TRUE(rb->IsSleeping());
  // Written while the body sleeps, so the step has to notice the change although it has nothing to
  // simulate for this crate.
  crate->transform()->SetPosition({20, 0.5f, 0});
  PhysicsStep();
  EXPECT_NEAR(crate->transform()->position().x, 20, 1e-3f);
  EXPECT_TRUE(world.CheckSphere({20, 0.5f, 0}, 0.1f));
  RaycastHit hit;
  // The floor reaches x = 50 and lies below too, so the crate is found first only if its shape
  // really moved to x = 20.
  ASSERT_TRUE(world.Raycast({20, 5, 0}, {0, -1, 0}, hit));
  EXPECT_EQ(hit.rigidbody, rb);
}

TEST_F(RigidbodyTest, IgnoredLayersPassThroughEachOther) {
  // Built with Box because Floor() uses layer 0, and the pair to be ignored needs a layer of its
  // own.
  Box("Floor", {0, -0.5f, 0}, {100, 1, 100}, {}, 12);
  world.IgnoreLayerCollision(8, 12);
  // Asked with the layers swapped: the setting belongs to the pair, whatever the order.
  EXPECT_TRUE(world.GetIgnoreLayerCollision(12, 8));
  EXPECT_EQ(world.LayerCollisionMask(8) & (1 << 12), 0);
  Entity* ghost = MakeEntity("Ghost", {-2, 2, 0}, {}, 8);
  Crate(ghost);
  Entity* crate = MakeEntity("Crate", {2, 2, 0}, {}, 0);
  Crate(crate);
  // In 1.2 s the ghost falls about 7 units, from 2 to about -5, while the crate on layer 0 lands
  // on the same slab.
  PhysicsStep(60);
  EXPECT_LT(ghost->transform()->position().y, -2);
  EXPECT_NEAR(crate->transform()->position().y, 0.5f, 0.03f);
  // The matrix does not change what rays find.
  EXPECT_TRUE(world.Raycast({-2, 5, 0}, Vector3::down(), 10, 1 << 12));
  world.IgnoreLayerCollision(40, 2);  // reported in the log, changes nothing
}

}  // namespace
}  // namespace sk::test
