// Colliders, bodies and wheels as content files describe them: a template read from JSON,
// instantiated, and simulated.
#include <fstream>

#include "physics/PhysicsFixture.h"

namespace sk::test {
namespace {

// Each test builds its own Runtime over a temporary content directory. The constructor has to
// finish writing the files before that Runtime loads them, and the directory outlives it, being a
// fixture member while the Runtime is a local of the test body.
class ContentTest : public ::testing::Test {
 protected:
  ContentTest() {
    std::filesystem::create_directories(dir.path() / "content" / "templates");
    // A layer's number is its position in this array, so Vehicle is 8, as the test checks.
    Write("build.json", R"({"scenes": [], "layers": ["Default", "", "Ignore Raycast", "", "", "", "", "", "Vehicle"]})");
    // Only FL spells out its suspension; the other wheels give just a radius and keep the
    // component's defaults for the rest.
    Write("templates/Buggy.json", R"({
      "name": "Buggy", "layer": "Vehicle",
      "components": [
        {"type": "Rigidbody", "fields": {"mass": 800, "centerOfMass": [0, -0.2, 0]}},
        {"type": "BoxCollider", "fields": {"size": [1.4, 0.4, 3]}}
      ],
      "children": [
        {"name": "FL", "position": [-0.7, -0.2, 1.1], "components": [{"type": "WheelCollider",
          "fields": {"radius": 0.3, "suspensionDistance": 0.25, "suspensionSpring": {"spring": 30000, "damper": 3000, "targetPosition": 0.5}}}]},
        {"name": "FR", "position": [0.7, -0.2, 1.1], "components": [{"type": "WheelCollider", "fields": {"radius": 0.3}}]},
        {"name": "RL", "position": [-0.7, -0.2, -1.1], "components": [{"type": "WheelCollider", "fields": {"radius": 0.3}}]},
        {"name": "RR", "position": [0.7, -0.2, -1.1], "components": [{"type": "WheelCollider", "fields": {"radius": 0.3}}]},
        {"name": "Door", "position": [0.8, 0, 0], "components": [{"type": "BoxCollider", "fields": {"isTrigger": true, "size": [0.5, 1, 1]}}]}
      ]
    })");
    // The winding sets the side that faces up: for 0, 2, 1 the cross product of the edges (4, 1,
    // 2) and (4, 0, 0) is (0, 8, -4), up and back toward -Z.
    Write("templates/Ramp.json", R"({
      "name": "Ramp",
      "components": [{"type": "MeshCollider", "fields": {
        "vertices": [[-2, 0, 0], [2, 0, 0], [2, 1, 2], [-2, 1, 2]],
        "triangles": [0, 2, 1, 0, 3, 2]}}]
    })");
  }
  void Write(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is on disk when Write
    // returns. It creates no directories.
    std::ofstream(dir.path() / "content" / name) << text;
  }
  RuntimeOptions Options() const {
    RuntimeOptions o;
    o.settingsDir = dir.path() / "settings";
    o.dataDir = dir.path() / "data";
    o.contentDir = dir.path() / "content";
    return o;
  }
  TempDir dir;
};

TEST_F(ContentTest, ATemplatesCollidersBodyAndWheelsWork) {
  Runtime rt(Options());
  PhysicsWorld& world = rt.Service<PhysicsWorld>();
  Entity* floor = rt.CreateEntity("Floor");
  floor->transform()->SetPosition({0, -0.5f, 0});
  floor->AddComponent<BoxCollider>()->size = {100, 1, 100};
  world.SyncTransforms();

  TemplateRef buggyTemplate = rt.FindTemplate("Buggy");
  ASSERT_TRUE(buggyTemplate) << rt.lastContentError();
  // FL's mount starts at y = 0.8 and reaches 0.3 + 0.25 = 0.55 down, so it begins 0.25 above the
  // floor and has to drop and settle during StepFor.
  Entity* buggy = rt.Instantiate(buggyTemplate, {0, 1, 0}, Quaternion::identity());
  Entity* ramp = rt.Instantiate(rt.FindTemplate("Ramp"), {0, 0, 10}, Quaternion::identity());
  ASSERT_NE(ramp, nullptr);
  rt.StepFor(2);

  auto* rb = buggy->GetComponent<Rigidbody>();
  ASSERT_NE(rb, nullptr);
  EXPECT_EQ(world.NameToLayer("Vehicle"), 8);
  EXPECT_EQ(buggy->layer(), 8);
  auto* wheel = buggy->FindChild("FL")->GetComponent<WheelCollider>();
  EXPECT_FLOAT_EQ(wheel->suspensionSpring.spring, 30000);
  EXPECT_TRUE(wheel->isGrounded());
  EXPECT_NEAR(rb->velocity().magnitude(), 0, 0.02f);

  // The body, its box and its trigger door as rays and overlaps see them.
  RaycastHit hit;
  // The mask keeps the ray to the Vehicle layer, and x = 0 passes clear of the door, which begins
  // at x = 0.55.
  ASSERT_TRUE(world.Raycast({0, 5, 0}, Vector3::down(), hit, 10, world.GetMask({"Vehicle"})));
  EXPECT_EQ(hit.rigidbody, rb);
  EXPECT_EQ(hit.transform, buggy->transform());
  // Read after the simulation, since the door has moved with the body from where it was spawned.
  Vector3 doorCenter = buggy->FindChild("Door")->transform()->position();
  const auto found = world.OverlapSphere(doorCenter, 0.1f);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0]->isTrigger);
  EXPECT_EQ(found[0]->attachedRigidbody(), rb);

  // The mesh ramp rises along +Z: a ray down over its middle meets it at half height.
  ASSERT_TRUE(world.Raycast({0, 5, 11}, Vector3::down(), hit));
  EXPECT_EQ(hit.collider->entity(), ramp);
  EXPECT_NEAR(hit.point.y, 0.5f, 1e-3f);
  // A rise of 1 over a run of 2 gives a unit normal of about (0, 0.894, -0.447).
  EXPECT_GT(hit.normal.y, 0.8f);
  EXPECT_LT(hit.normal.z, 0);
}

}  // namespace
}  // namespace sk::test
