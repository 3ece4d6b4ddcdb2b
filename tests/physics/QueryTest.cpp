// Ray casts (masks, triggers, bodies, rotated shapes, bad input) and sphere overlaps.
#include <cmath>

#include "physics/PhysicsFixture.h"

namespace sk::test {
namespace {

using QueryTest = PhysicsFixture;

// Allowed error for distances, points and normal components, which come out of float geometry and
// are seldom exact.
constexpr float kTol = 2e-3f;

TEST_F(QueryTest, RaycastReportsTheNearestSurface) {
  Floor(0);
  // Centred at z = 5 and 1 deep, so the near face is at 4.5. The wall spans y 0 to 2, and a level
  // ray at y = 1 runs above the floor without meeting it.
  auto* wall = Box("Wall", {0, 1, 5}, {4, 2, 1});
  RaycastHit hit;
  ASSERT_TRUE(world.Raycast({0, 1, 0}, {0, 0, 1}, hit));
  EXPECT_EQ(hit.collider, wall);
  EXPECT_EQ(hit.transform, wall->transform());
  EXPECT_EQ(hit.rigidbody, nullptr);
  EXPECT_NEAR(hit.distance, 4.5f, kTol);
  EXPECT_NEAR(hit.point.z, 4.5f, kTol);
  EXPECT_NEAR(hit.normal.z, -1, kTol);

  // At x = 3, z = 3 the ray passes beside the wall and drops from y = 10 to the floor at 0. The
  // distance is 10 world units, not the 5 that counting in lengths of the direction vector would
  // give.
  ASSERT_TRUE(world.Raycast({3, 10, 3}, {0, -2, 0}, hit));  // direction need not be unit length
  EXPECT_EQ(hit.collider->name(), "Floor");
  EXPECT_NEAR(hit.distance, 10, kTol);
  EXPECT_NEAR(hit.normal.y, 1, kTol);

  // The wall's face at 4.5 lies 0.1 past this limit.
  EXPECT_FALSE(world.Raycast({0, 1, 0}, {0, 0, 1}, hit, 4.4f)) << "beyond maxDistance";
  EXPECT_FALSE(world.Raycast({0, 1, 0}, {0, 0, -1}, hit)) << "nothing behind";
}

TEST_F(QueryTest, LayerMaskSelectsWhatARayFinds) {
  // Along +X: layer 2 ("Ignore Raycast") at 2, layer 8 at 4, layer 0 at 6.
  Box("Ignored", {2, 0, 0}, {0.5f, 2, 2}, {}, Physics::kIgnoreRaycastLayer);
  // The three boxes stand in one line, so the mask alone decides which of them is the nearest hit.
  Box("Player", {4, 0, 0}, {0.5f, 2, 2}, {}, 8);
  Box("Default", {6, 0, 0}, {0.5f, 2, 2}, {}, 0);
  // Each row gives the nearest box whose layer bit is in the mask. The default mask leaves out the
  // ignore-raycast layer, so the ray goes through "Ignored" to "Player"; with bits 0 and 8 both
  // set, "Player" at 4 wins over "Default" at 6. No box is on layer 9, and a mask of 0 selects
  // nothing.
  struct Case {
    int mask;
    const char* expected;  // nullptr: no hit
  } cases[] = {
      {Physics::kDefaultRaycastLayers, "Player"},
      {Physics::kAllLayers, "Ignored"},
      {1 << 0, "Default"},
      {(1 << 0) | (1 << 8), "Player"},
      {1 << 9, nullptr},
      {0, nullptr},
  };
  for (const Case& c : cases) {
    RaycastHit hit;
    const bool found = world.Raycast({0, 0, 0}, {1, 0, 0}, hit, 100, c.mask);
    if (!c.expected) {
      EXPECT_FALSE(found) << "mask " << c.mask;
    } else {
      ASSERT_TRUE(found) << "mask " << c.mask;
      EXPECT_EQ(hit.collider->name(), c.expected) << "mask " << c.mask;
    }
  }
  // A layer changed at run time counts from the next step.
  rt.Find("Player")->SetLayer(9);
  // The new layer is taken up during the step. Mask 1 << 9 found nothing in the table above and
  // now finds the box that left layer 8.
  PhysicsStep();
  RaycastHit hit;
  ASSERT_TRUE(world.Raycast({0, 0, 0}, {1, 0, 0}, hit, 100, 1 << 9));
  EXPECT_EQ(hit.collider->name(), "Player");
}

TEST_F(QueryTest, QueriesHitTriggersIsOneWorldSetting) {
  auto* volume = Box("Volume", {0, 0, 3}, {2, 2, 2});
  // Set after Box() has already synced, so the change needs the second SyncTransforms below before
  // the queries.
  volume->isTrigger = true;
  Box("Wall", {0, 0, 6}, {2, 2, 1});
  world.SyncTransforms();

  RaycastHit hit;
  // The volume's near face is at z = 2 and the wall's at 5.5, so with triggers counted the volume
  // comes first.
  ASSERT_TRUE(world.Raycast({0, 0, 0}, {0, 0, 1}, hit));
  EXPECT_EQ(hit.collider, volume);
  EXPECT_EQ(world.OverlapSphere({0, 0, 3}, 0.5f).size(), 1u);

  // No sync or step follows: the setting applies to the very next query. The ray now goes through
  // the volume to the wall, and RaycastAll lists one hit instead of two.
  world.SetQueriesHitTriggers(false);
  ASSERT_TRUE(world.Raycast({0, 0, 0}, {0, 0, 1}, hit));
  EXPECT_EQ(hit.collider->name(), "Wall");
  EXPECT_TRUE(world.OverlapSphere({0, 0, 3}, 0.5f).empty());
  std::vector<RaycastHit> all;
  EXPECT_EQ(world.RaycastAll({0, 0, 0}, {0, 0, 1}, all), 1);

  // The static facade reads the same world inside the Runtime.
  Runtime::Scope scope(rt);
  // False here shows that the facade sees the value set through world. Turning it back on through
  // the facade brings the volume back, so volume and wall make two hits.
  EXPECT_FALSE(Physics::queriesHitTriggers());
  Physics::SetQueriesHitTriggers(true);
  EXPECT_EQ(Physics::RaycastAll({0, 0, 0}, {0, 0, 1}).size(), 2u);
}

TEST_F(QueryTest, HitOnABodyNamesTheChildColliderAndTheBodysTransform) {
  // The car has a body but no collider of its own; its shape comes from the children. The bumper's
  // local z of -2 puts it at world z = 3, and its near face at 2.5.
  Entity* car = MakeEntity("Car", {0, 0, 5});
  auto* rb = car->AddComponent<Rigidbody>();
  rb->isKinematic = true;
  Entity* bumper = MakeEntity("Bumper", {0, 0, -2}, {}, 0, car->transform());
  auto* bumperBox = bumper->AddComponent<BoxCollider>();
  // World position (0, 2, 5), above the bumper, so a ray at y = 2 can meet only the roof.
  Entity* roof = MakeEntity("Roof", {0, 2, 0}, {}, 11, car->transform());
  auto* roofBox = roof->AddComponent<BoxCollider>();
  world.SyncTransforms();

  RaycastHit hit;
  ASSERT_TRUE(world.Raycast({0, 0, 0}, {0, 0, 1}, hit));
  EXPECT_EQ(hit.collider, bumperBox);
  EXPECT_EQ(hit.rigidbody, rb);
  // The collider names the part that was struck, while the transform is that of the entity holding
  // the body. Code that needs the part's own transform must go through hit.collider.
  EXPECT_EQ(hit.transform, car->transform());
  EXPECT_EQ(bumperBox->attachedRigidbody(), rb);
  EXPECT_NEAR(hit.distance, 2.5f, kTol);

  // Each part of a body keeps its own layer.
  ASSERT_TRUE(world.Raycast({0, 2, 0}, {0, 0, 1}, hit));
  EXPECT_EQ(hit.collider, roofBox);
  // The mask clears only the roof's bit. The bumper is still selectable but lies below this ray,
  // so nothing is left to hit.
  EXPECT_FALSE(world.Raycast({0, 2, 0}, {0, 0, 1}, hit, 100, ~(1 << 11)));

  // Without the body the parts are static colliders of their own.
  car->transform()->SetPosition({0, 0, 6});
  // Only the body component goes; the children and their colliders stay. With the car moved to z =
  // 6 the bumper is at 4 and its face at 3.5, so the distance checked below proves that the
  // rebuilt static collider uses the current pose and not the old 2.5.
  rt.Destroy(rb);
  world.SyncTransforms();
  ASSERT_TRUE(world.Raycast({0, 0, 0}, {0, 0, 1}, hit));
  EXPECT_EQ(hit.collider, bumperBox);
  EXPECT_EQ(hit.rigidbody, nullptr);
  EXPECT_EQ(hit.transform, bumper->transform());
  EXPECT_NEAR(hit.distance, 3.5f, kTol);
}

TEST_F(QueryTest, RotatedAndScaledCollidersAreWhereTheTransformSays) {
  // An off-centre box makes a mirrored rotation visible: its centre must land on
  // TransformPoint(center) for every rotation.
  const Quaternion rotations[] = {Quaternion::Euler(0, 90, 0), Quaternion::Euler(0, -90, 0), Quaternion::Euler(90, 0, 0),
                                  Quaternion::Euler(0, 0, 90), Quaternion::Euler(30, 60, 10)};
  // Every rotation gets a Runtime of its own, so a box from an earlier round cannot answer for the
  // current one.
  for (const Quaternion& q : rotations) {
    Runtime local(Options(dir));
    PhysicsWorld& w = local.Service<PhysicsWorld>();
    Entity* e = local.CreateEntity("Offset");
    e->transform()->SetRotation(q);
    // The uneven scale acts on the centre as well as the size: 1.5 along local X becomes 3 units
    // from the origin.
    e->transform()->SetLocalScale({2, 1, 1});
    auto* box = e->AddComponent<BoxCollider>();
    box->center = {1.5f, 0, 0};
    box->size = {0.5f, 0.5f, 0.5f};
    w.SyncTransforms();
    const Vector3 c = e->transform()->TransformPoint(box->center);
    // Guards the test itself. The centre must be well away from the origin, or the centre and its
    // mirror image would overlap and the checks below could not tell them apart.
    ASSERT_GT(c.magnitude(), 2.9f);
    RaycastHit hit;
    ASSERT_TRUE(w.Raycast(c + Vector3(0, 10, 0), Vector3::down(), hit)) << q;
    EXPECT_NEAR(hit.point.x, c.x, kTol) << q;
    EXPECT_NEAR(hit.point.z, c.z, kTol) << q;
    EXPECT_TRUE(w.CheckSphere(c, 0.05f)) << q;
    // A rotation applied the wrong way round can put the box at the opposite point, for example at
    // z = +3 instead of -3 for a 90 degree yaw.
    EXPECT_FALSE(w.CheckSphere(-c, 0.05f)) << "mirror image of the centre, " << q;
  }
  // A quarter turn about Y takes local +X to world -Z in our convention.
  EXPECT_NEAR((Quaternion::Euler(0, 90, 0) * Vector3(1.5f, 0, 0)).z, -1.5f, 1e-5f);
}

TEST_F(QueryTest, CapsuleDirectionAndMeshColliders) {
  auto* capsule = MakeEntity("Log", {0, 0, 0})->AddComponent<CapsuleCollider>();
  // The full height of 6 includes the round ends, so the capsule ends at z = -3 and 3. At z = 2.9
  // the ray meets the end cap and at 3.1 it misses.
  capsule->direction = 2;  // along Z
  capsule->radius = 0.5f;
  capsule->height = 6;
  // One upright quad (two triangles) at x = 5, facing -X, plus a broken triangle.
  auto* quad = MakeEntity("Quad", {5, 0, 0})->AddComponent<MeshCollider>();
  // Index 99 is past the four vertices. The quad must still be found, so one bad triangle may not
  // cost the mesh its good ones.
  quad->SetMesh({{0, -1, -1}, {0, 1, -1}, {0, 1, 1}, {0, -1, 1}}, {0, 1, 2, 0, 2, 3, 0, 1, 99});
  world.SyncTransforms();

  RaycastHit hit;
  ASSERT_TRUE(world.Raycast({0, 5, 2.9f}, Vector3::down(), hit)) << "capsule reaches z = 3";
  EXPECT_EQ(hit.collider, capsule);
  EXPECT_FALSE(world.Raycast({0, 5, 3.1f}, Vector3::down()));
  EXPECT_FALSE(world.Raycast({1.0f, 5, 0}, Vector3::down())) << "and is thin across X";

  // The point y = z = 0.5 lies on the diagonal shared by both triangles. Either may be reported,
  // which is why the triangle index is only checked for not being negative.
  ASSERT_TRUE(world.Raycast({2, 0.5f, 0.5f}, {1, 0, 0}, hit));
  EXPECT_EQ(hit.collider, quad);
  EXPECT_NEAR(hit.distance, 3, kTol);
  EXPECT_GE(hit.triangleIndex, 0);
  EXPECT_FALSE(world.Raycast({2, 0.5f, 1.5f}, {1, 0, 0})) << "outside the quad";
}

TEST_F(QueryTest, BadRaysFindNothing) {
  // The floor is 1 unit below the start of the downward rays, so a miss there comes from the bad
  // argument and not from an empty world.
  Floor(0);
  const float nan = std::nanf("");
  RaycastHit hit;
  EXPECT_FALSE(world.Raycast({0, 1, 0}, {0, 0, 0}, hit));
  EXPECT_FALSE(world.Raycast({0, 1, 0}, {nan, -1, 0}, hit));
  EXPECT_FALSE(world.Raycast({nan, 1, 0}, {0, -1, 0}, hit));
  EXPECT_FALSE(world.Raycast({0, 1, 0}, {0, -1, 0}, hit, -1));
  EXPECT_FALSE(world.Raycast({0, 1, 0}, {0, -1, 0}, hit, nan));
  // Infinity is a valid limit, unlike NaN or a negative one.
  EXPECT_TRUE(world.Raycast({0, 1, 0}, {0, -1, 0}, hit, INFINITY));
  EXPECT_TRUE(world.OverlapSphere({0, 0, 0}, nan).empty());
  // Outside any Runtime the facade finds nothing rather than failing.
  EXPECT_FALSE(Physics::Raycast({0, 1, 0}, {0, -1, 0}));
}

TEST_F(QueryTest, RaycastAllListsEachColliderOnceNearestFirst) {
  Box("Far", {0, 0, 9}, {1, 1, 1});
  Box("Near", {0, 0, 3}, {1, 1, 1});
  Box("Middle", {0, 0, 6}, {1, 1, 1});
  std::vector<RaycastHit> hits;
  // The near faces are at 2.5, 5.5 and 8.5, so the limit of 8 drops "Far". The boxes were created
  // in another order, so the result has to be sorted by distance.
  ASSERT_EQ(world.RaycastAll({0, 0, 0}, {0, 0, 1}, hits, 8.0f), 2);
  EXPECT_EQ(hits[0].collider->name(), "Near");
  EXPECT_EQ(hits[1].collider->name(), "Middle");
  EXPECT_LT(hits[0].distance, hits[1].distance);
}

TEST_F(QueryTest, OverlapSphereListsCollidersInCreationOrder) {
  // Created in an order that matches neither distance nor names.
  Box("C", {1.5f, 0, 0}, {1, 1, 1});
  Box("A", {-1, 0, 0}, {1, 1, 1});
  Box("Outside", {0, 0, 10}, {1, 1, 1});
  auto* b = MakeEntity("B", {0, 0.5f, 0})->AddComponent<SphereCollider>();
  // On layer 9, so that the masked query below drops this box alone.
  Box("D", {0, -1.5f, 0}, {1, 1, 1}, {}, 9);
  world.SyncTransforms();

  auto names = [](const std::vector<Collider*>& v) {
    std::vector<std::string> out;
    for (Collider* c : v) out.push_back(c->name());
    return out;
  };
  // Nearest points lie 1 from the origin for C, 0.5 for A and 1 for D, while B reaches the origin
  // itself. Radius 1.5 takes in all four, and 0.2 leaves only B. "Outside" starts at z = 9.5.
  EXPECT_EQ(names(world.OverlapSphere({0, 0, 0}, 1.5f)), (std::vector<std::string>{"C", "A", "B", "D"}));
  EXPECT_EQ(names(world.OverlapSphere({0, 0, 0}, 1.5f, ~(1 << 9))), (std::vector<std::string>{"C", "A", "B"}));
  EXPECT_EQ(names(world.OverlapSphere({0, 0, 0}, 0.2f)), (std::vector<std::string>{"B"}));
  EXPECT_TRUE(world.CheckSphere({0, 0, 0}, 0.2f));
  EXPECT_FALSE(world.CheckSphere({0, 5, 0}, 0.2f));

  // Disabled colliders are out of the world.
  b->SetEnabled(false);
  // Queried with no step or sync after the switch, so disabling takes effect at once. The others
  // keep their order.
  EXPECT_EQ(names(world.OverlapSphere({0, 0, 0}, 1.5f)), (std::vector<std::string>{"C", "A", "D"}));
}

}  // namespace
}  // namespace sk::test

namespace sk::test {
namespace {

TEST_F(QueryTest, EachQueryMayIgnoreOrFindTriggersWhateverTheWorldSetting) {
  auto* water = Box("Water", {0, 0, 3}, {2, 2, 2});
  water->isTrigger = true;
  Box("Wall", {0, 0, 6}, {2, 2, 1});
  world.SyncTransforms();
  using T = QueryTriggerInteraction;
  // Ignore and Collide must give the same answers in both rounds; only UseGlobal may change with
  // the world setting.
  for (bool global : {true, false}) {
    world.SetQueriesHitTriggers(global);
    SCOPED_TRACE(global ? "world finds triggers" : "world skips triggers");
    RaycastHit hit;
    ASSERT_TRUE(world.Raycast({0, 0, 0}, {0, 0, 1}, hit, 100, Layers::kAll, T::Ignore));
    EXPECT_EQ(hit.collider->name(), "Wall");
    ASSERT_TRUE(world.Raycast({0, 0, 0}, {0, 0, 1}, hit, 100, Layers::kAll, T::Collide));
    EXPECT_EQ(hit.collider, water);
    ASSERT_TRUE(world.Raycast({0, 0, 0}, {0, 0, 1}, hit, 100, Layers::kAll, T::UseGlobal));
    EXPECT_EQ(hit.collider->name(), global ? "Water" : "Wall");
    std::vector<RaycastHit> all;
    EXPECT_EQ(world.RaycastAll({0, 0, 0}, {0, 0, 1}, all, 100, Layers::kAll, T::Ignore), 1);
    EXPECT_EQ(world.RaycastAll({0, 0, 0}, {0, 0, 1}, all, 100, Layers::kAll, T::Collide), 2);
    // The wall starts 2.5 beyond this sphere's centre, so the water volume alone decides the
    // overlap results.
    EXPECT_TRUE(world.OverlapSphere({0, 0, 3}, 0.5f, Layers::kAll, T::Ignore).empty());
    EXPECT_EQ(world.OverlapSphere({0, 0, 3}, 0.5f, Layers::kAll, T::Collide).size(), 1u);
    EXPECT_FALSE(world.CheckSphere({0, 0, 3}, 0.5f, Layers::kAll, T::Ignore));
    EXPECT_TRUE(world.CheckSphere({0, 0, 3}, 0.5f, Layers::kAll, T::Collide));
  }
}

// The soldier's ground probe starts at the centre of its own capsule: the capsule it starts in
// must not be what the ray finds, for every shape the body may use.
TEST_F(QueryTest, ARayStartingInsideAColliderPassesOutOfIt) {
  Floor(0);
  Entity* soldier = MakeEntity("Soldier", {0, 0, 0});
  auto* capsule = soldier->AddComponent<CharacterController>();
  // Height 1.8 around a centre at 0.9 puts the feet at y = 0, on the floor.
  capsule->height = 1.8f;
  capsule->radius = 0.4f;
  capsule->center = {0, 0.9f, 0};
  Box("Crate", {5, 1, 0}, {1, 1, 1});
  auto* ball = MakeEntity("Ball", {-5, 1, 0})->AddComponent<SphereCollider>();
  ball->radius = 0.5f;
  PhysicsStep();

  RaycastHit hit;
  // Starts at the capsule's centre. A distance of 0.9 is the way to the floor, so neither a hit at
  // 0 nor the capsule's own lower end was reported.
  ASSERT_TRUE(world.Raycast({0, 0.9f, 0}, {0, -1, 0}, hit, 1.5f));
  EXPECT_EQ(hit.collider->name(), "Floor");
  EXPECT_NEAR(hit.distance, 0.9f, kTol);
  EXPECT_NEAR(hit.normal.y, 1, kTol);
  // The centres of the crate and the ball, so box and sphere shapes are held to the same rule as
  // the capsule.
  for (Vector3 inside : {Vector3(5, 1, 0), Vector3(-5, 1, 0)}) {
    ASSERT_TRUE(world.Raycast(inside, {0, -1, 0}, hit, 5)) << inside.x;
    EXPECT_EQ(hit.collider->name(), "Floor") << inside.x;
  }
  // From outside the same colliders are found.
  ASSERT_TRUE(world.Raycast({0, 0.9f, -3}, {0, 0, 1}, hit, 10));
  EXPECT_EQ(hit.collider, capsule);
  std::vector<RaycastHit> all;
  EXPECT_EQ(world.RaycastAll({0, 0.9f, 0}, {0, -1, 0}, all, 5), 1) << "the capsule it starts in is not listed";
}

}  // namespace
}  // namespace sk::test
