// Renderers and cameras as the game switches them: shown and hidden, a skin's texture on one
// model only, the field of view and the main camera.
#include "PlatformFixture.h"
#include "platform/engine/ContentLibrary.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/Renderer.h"

namespace sk::test {
namespace {

class GraphicsTest : public PlatformTest {
 protected:
  // Overview sets no fields, so it shows the camera's defaults: a field of view of 60 and a depth
  // below the 1 given to Eyes.
  void SetUp() override {
    WriteContent("assets.json", R"({"texture": [{"name": "Rifle_Base"}, {"name": "Skin_Tiger"}],
      "material": [{"name": "Rifle"}], "mesh": [{"name": "RifleMesh"}]})");
    WriteContent("templates/RifleModel.json", R"({"name": "RifleModel", "components": [{"type": "Renderer",
      "fields": {"mesh": "RifleMesh", "material": {"shared": "Rifle", "mainTexture": "Rifle_Base"}}}]})");
    WriteContent("scenes/Range.json", R"({"name": "Range", "entities": [
      {"name": "Eyes", "components": [{"type": "Camera", "fields": {"fieldOfView": 70, "depth": 1}}]},
      {"name": "Overview", "components": [{"type": "Camera"}]}]})");
    ASSERT_TRUE(rt().LoadScene("Range"));
    ASSERT_EQ(rt().lastContentError(), "");
  }
};

TEST_F(GraphicsTest, ASkinRepaintsOneModelAndHidingIsTheEnabledSwitch) {
  Runtime::Scope scope(rt());
  TemplateRef model = rt().FindTemplate("RifleModel");
  // Two copies of one template, so a change made to something they share would show up on the
  // other.
  Entity* a = rt().Instantiate(model, {}, {});
  Entity* b = rt().Instantiate(model, {}, {});
  auto* ra = a->GetComponent<Renderer>();
  auto* rb = b->GetComponent<Renderer>();
  ASSERT_TRUE(ra && rb);
  EXPECT_EQ(ra->material.mainTexture->name, "Rifle_Base");
  EXPECT_EQ(ra->material.shared->name, "Rifle");
  EXPECT_EQ(ra->mesh->name, "RifleMesh");

  // Only this renderer's own mainTexture pointer is replaced; the texture asset itself is not
  // touched. The cast is unchecked, so the kind "texture" must match the type.
  ra->material.mainTexture = static_cast<const Texture*>(rt().content().FindAsset("texture", "Skin_Tiger"));
  ASSERT_NE(ra->material.mainTexture, nullptr);
  EXPECT_EQ(ra->material.mainTexture->name, "Skin_Tiger");
  EXPECT_EQ(rb->material.mainTexture->name, "Rifle_Base") << "the other copy keeps its texture";
  EXPECT_EQ(model.entity->GetComponent<Renderer>()->material.mainTexture->name, "Rifle_Base") << "and the template";

  EXPECT_TRUE(ra->isVisible());
  // Visibility has two switches, the renderer's own and its entity's, and either one alone hides
  // the model.
  ra->SetEnabled(false);
  EXPECT_FALSE(ra->isVisible());
  rb->entity()->SetActive(false);
  EXPECT_FALSE(rb->isVisible()) << "an inactive entity draws nothing";
}

TEST_F(GraphicsTest, TheMainCameraIsTheDeepestEnabledOneAndItsFieldOfViewStaysSane) {
  Runtime::Scope scope(rt());
  auto* eyes = rt().Find("Eyes")->GetComponent<Camera>();
  auto* overview = rt().Find("Overview")->GetComponent<Camera>();
  EXPECT_EQ(Camera::Main(rt()), eyes);
  EXPECT_FLOAT_EQ(eyes->fieldOfView, 70);
  EXPECT_FLOAT_EQ(overview->fieldOfView, 60);
  eyes->entity()->SetActive(false);
  // A camera on an inactive entity is passed over, so the shallower one takes its place.
  EXPECT_EQ(Camera::Main(rt()), overview);
  overview->SetEnabled(false);
  // With no camera left the result is null, which callers have to expect.
  EXPECT_EQ(Camera::Main(rt()), nullptr);

  // Both ends of the range, 0 and 180, are refused as well. NAN compares false with any number, so
  // a test that only rejects values too small or too large would let it through.
  for (float bad : {0.0f, -5.0f, 180.0f, NAN, INFINITY}) {
    // A refused value leaves the old one in place and is not clamped to the nearest limit. The
    // camera's entity is inactive by now, which does not keep the setter from working.
    eyes->SetFieldOfView(bad);
    EXPECT_FLOAT_EQ(eyes->fieldOfView, 70) << bad;
  }
  eyes->SetFieldOfView(45);
  EXPECT_FLOAT_EQ(eyes->fieldOfView, 45);
  EXPECT_TRUE(rt().log().Contains(LogLevel::Warning, "field of view"));
}

}  // namespace
}  // namespace sk::test
