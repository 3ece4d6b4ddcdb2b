// Interface layout: rectangles from anchors, pivot, size and offset on any screen size; rows of a
// stack; and pointers that land through the layout and are handed to the nearest handler.
#include <gtest/gtest.h>

#include "PlatformFixture.h"
#include "platform/input/InputSystem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Dropdown.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Slider.h"
#include "platform/ui/UiDriver.h"
#include "platform/ui/UiLayout.h"
#include "platform/ui/UiSystem.h"

namespace sk {
namespace {

using test::PlatformTest;

// Reference pixels of 1280 x 720; y counts up from the bottom.
constexpr const char* kScene = R"({"name": "Layout", "entities": [
  {"name": "Canvas", "children": [
    {"name": "Panel", "components": [
      {"type": "UiRect", "fields": {"anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1],
                                     "size": [400, 300], "offset": [40, -20]}},
      {"type": "Image", "fields": {"color": [0, 0, 0, 0.5]}}],
     "children": [
      {"name": "Play", "components": [
        {"type": "UiRect", "fields": {"anchorMin": [0.5, 0.5], "anchorMax": [0.5, 0.5], "size": [200, 50]}},
        {"type": "Image"}, {"type": "Button"}],
       "children": [{"name": "Label", "components": [{"type": "Text", "fields": {"text": "Play"}}]}]},
      {"name": "Stretch", "components": [
        {"type": "UiRect", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 0], "pivot": [0.5, 0],
                                       "size": [-20, 40], "offset": [0, 10]}}]},
      {"name": "NoRect"}]},
    {"name": "List", "components": [
      {"type": "UiRect", "fields": {"anchorMin": [1, 0], "anchorMax": [1, 0], "pivot": [1, 0],
                                     "size": [300, 200], "stackChildren": true, "spacing": 5}},
      {"type": "ScrollRect"}],
     "children": [
      {"name": "Row1", "components": [{"type": "UiRect", "fields": {"anchorMin": [0, 1], "anchorMax": [1, 1], "size": [0, 150]}},
                                      {"type": "Image"}, {"type": "Button"}]},
      {"name": "Hidden", "active": false, "components": [{"type": "UiRect", "fields": {"size": [0, 30]}}]},
      {"name": "Row2", "components": [{"type": "UiRect", "fields": {"anchorMin": [0, 1], "anchorMax": [1, 1], "size": [0, 150]}},
                                      {"type": "Image"}, {"type": "Button"}]}]},
    {"name": "Name", "components": [
      {"type": "UiRect", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "size": [200, 40],
                                     "offset": [600, 300]}},
      {"type": "InputField"}]},
    {"name": "Volume", "components": [
      {"type": "UiRect", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "size": [200, 20],
                                     "offset": [600, 200]}},
      {"type": "Slider", "fields": {"minValue": 0, "maxValue": 10}}]},
    {"name": "Quality", "components": [
      {"type": "UiRect", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "size": [200, 30],
                                     "offset": [900, 600]}},
      {"type": "Dropdown", "fields": {"options": ["Low", "Medium", "High"]}}]}
  ]}
]})";

class UiLayoutTest : public PlatformTest {
 protected:
  void SetUp() override {
    WriteContent("scenes/Layout.json", kScene);
    ASSERT_TRUE(rt().LoadScene("Layout")) << rt().log().Dump();
  }
  ScreenRect Rect(const std::string& path, int w = 1280, int h = 720) {
    Entity* e = UiDriver::FindEntity(rt(), path);
    EXPECT_NE(e, nullptr) << path;
    return UiLayout(w, h).RectOf(*e);
  }
  // Pointer landing as the window's hit test resolves it, at a 1280 x 720 screen.
  void UseLayoutForPointers() {
    rt().Service<UiSystem>().SetResolution(1280, 720, false);
    rt().Service<InputSystem>().SetPointerTargetResolver(
        [this](Vector2 p) { return UiLayout(1280, 720).HitTest(rt(), p); });
  }
  void Click(Vector2 at) {
    auto& input = rt().Service<InputSystem>();
    input.MoveMouseTo(at);
    input.PressKey(KeyCode::Mouse0);
    Steps(1);
    input.ReleaseKey(KeyCode::Mouse0);
    Steps(1);
  }
};

void ExpectRect(const ScreenRect& r, float x0, float y0, float x1, float y1) {
  EXPECT_FLOAT_EQ(r.x0, x0);
  EXPECT_FLOAT_EQ(r.y0, y0);
  EXPECT_FLOAT_EQ(r.x1, x1);
  EXPECT_FLOAT_EQ(r.y1, y1);
}

TEST_F(UiLayoutTest, AnchorsPivotSizeAndOffsetPlaceRectanglesOnAnyScreen) {
  // Top-left corner, 40 right and 20 down.
  ExpectRect(Rect("Canvas/Panel"), 40, 400, 440, 700);
  ExpectRect(Rect("Canvas/Panel/Play"), 140, 525, 340, 575);      // centred in the panel
  ExpectRect(Rect("Canvas/Panel/Stretch"), 50, 410, 430, 450);    // stretched across, 10 in on each side
  ExpectRect(Rect("Canvas/Panel/NoRect"), 40, 400, 440, 700);     // no rectangle: the parent's
  ExpectRect(Rect("Canvas/Panel/Play/Label"), 140, 525, 340, 575);
  // Twice the reference: everything scales with the screen.
  ExpectRect(Rect("Canvas/Panel", 2560, 1440), 80, 800, 880, 1400);
  // A wider screen scales by its height and keeps the corner anchoring.
  ExpectRect(Rect("Canvas/Panel", 1920, 720), 40, 400, 440, 700);
  ExpectRect(Rect("Canvas/List", 1920, 720), 1620, 0, 1920, 200);
}

TEST_F(UiLayoutTest, AStackLaysItsActiveRowsOutTopToBottom) {
  ExpectRect(Rect("Canvas/List/Row1"), 980, 50, 1280, 200);
  ExpectRect(Rect("Canvas/List/Row2"), 980, -105, 1280, 50 - 5);  // the inactive row takes no place
}

TEST_F(UiLayoutTest, PointersReachTheNearestHandlerThroughLabelsAndStopAtPanels) {
  const UiLayout layout(1280, 720);
  // On the label: handed up to the button.
  EXPECT_EQ(layout.HitTest(rt(), {240, 550}), rt().Find("Canvas/Panel/Play"));
  // On the panel's own image, away from the button: the panel takes it and nothing handles it.
  EXPECT_EQ(layout.HitTest(rt(), {60, 680}), nullptr);
  // Outside everything.
  EXPECT_EQ(layout.HitTest(rt(), {700, 650}), nullptr);
  // A row that hangs below its scroll view is clipped away.
  EXPECT_EQ(layout.HitTest(rt(), {1100, 100}), rt().Find("Canvas/List/Row1"));
  EXPECT_EQ(layout.HitTest(rt(), {1100, 20}), rt().Find("Canvas/List/Row2"));
  rt().Find("Canvas/List/Row2")->SetActive(false);
  EXPECT_EQ(layout.HitTest(rt(), {1100, 20}), nullptr);
}

TEST_F(UiLayoutTest, AClickOnTheLabelPressesTheButtonAndFieldsSlidersAndDropDownsTakePointers) {
  UseLayoutForPointers();
  int presses = 0;
  rt().Find("Canvas/Panel/Play")->GetComponent<Button>()->clicked.Subscribe([&] { ++presses; });
  Click({240, 550});
  EXPECT_EQ(presses, 1);
  // Pressed on the button, released off it: no press.
  auto& input = rt().Service<InputSystem>();
  input.MoveMouseTo({240, 550});
  input.PressKey(KeyCode::Mouse0);
  Steps(1);
  input.MoveMouseTo({700, 650});
  input.ReleaseKey(KeyCode::Mouse0);
  Steps(1);
  EXPECT_EQ(presses, 1);

  auto* field = rt().Find("Canvas/Name")->GetComponent<InputField>();
  Click({650, 320});
  EXPECT_TRUE(field->isFocused());
  input.TypeText("Ann");
  Steps(1);
  EXPECT_EQ(field->text, "Ann");

  auto* slider = rt().Find("Canvas/Volume")->GetComponent<Slider>();
  input.MoveMouseTo({650, 210});
  input.PressKey(KeyCode::Mouse0);
  Steps(1);
  EXPECT_FLOAT_EQ(slider->value, 2.5f);
  input.MoveMouseTo({750, 210});  // dragged along while held
  Steps(1);
  EXPECT_FLOAT_EQ(slider->value, 7.5f);
  input.ReleaseKey(KeyCode::Mouse0);
  Steps(1);
  input.MoveMouseTo({610, 210});
  Steps(1);
  EXPECT_FLOAT_EQ(slider->value, 7.5f) << "released: the slider stays";

  auto* quality = rt().Find("Canvas/Quality")->GetComponent<Dropdown>();
  Click({1000, 615});
  EXPECT_TRUE(quality->expanded);
  // The list hangs below, one 30-pixel row per option; its rows lie over what is there.
  Click({1000, 540});  // the third row
  EXPECT_FALSE(quality->expanded);
  EXPECT_EQ(quality->value, 2);
  Click({1000, 615});
  Click({100, 100});  // elsewhere: closes without choosing
  EXPECT_FALSE(quality->expanded);
  EXPECT_EQ(quality->value, 2);
}

}  // namespace
}  // namespace sk
