// The interface toolkit: the text dump, pressing by path with content bindings, typing,
// drop-downs, sliders and their notifications, and the display values.
#include <gtest/gtest.h>

#include "PlatformFixture.h"
#include "platform/core/Json.h"
#include "platform/input/InputSystem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Dropdown.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/UiDriver.h"
#include "platform/ui/UiSystem.h"

namespace sk {

// What interface bindings call in these tests.
class BindingProbe : public Behaviour {
  SKIRMISH_COMPONENT(BindingProbe)
 public:
  // Filled in call order, with the argument written into the text, so that one comparison checks
  // which methods ran, in what order and with what values.
  std::vector<std::string> calls;
  void Ping() { calls.push_back("Ping()"); }
  void TakeInt(int v) { calls.push_back("TakeInt(" + std::to_string(v) + ")"); }
  void TakeFloat(float v) { calls.push_back("TakeFloat(" + FormatFloat(v) + ")"); }
  void TakeString(std::string v) { calls.push_back("TakeString(" + v + ")"); }
  void TakeBool(bool v) { calls.push_back(std::string("TakeBool(") + (v ? "true" : "false") + ")"); }
  // Lets a binding switch off its own target while later bindings to the same target are still
  // waiting to run.
  void HideSelf() { entity()->SetActive(false); }
};

// Content names methods by string, so a method that a scene binds to has to be listed here under
// that same name. A name that finds no match is logged as an error when the button is pressed.
SKIRMISH_REGISTER(BindingProbe, Behaviour) {
  t.method("Ping", &BindingProbe::Ping);
  t.method("TakeInt", &BindingProbe::TakeInt);
  t.method("TakeFloat", &BindingProbe::TakeFloat);
  t.method("TakeString", &BindingProbe::TakeString);
  t.method("TakeBool", &BindingProbe::TakeBool);
  t.method("HideSelf", &BindingProbe::HideSelf);
}

namespace {

using test::PlatformTest;

// A menu as designers write it: bindings name entities by path and methods by name.
constexpr const char* kMenuScene = R"({"name": "Menu", "entities": [
  {"name": "Logic", "components": [{"type": "BindingProbe"}]},
  {"name": "Canvas", "children": [
    {"name": "MainMenu", "children": [
      {"name": "Title", "components": [{"type": "Text", "fields": {
          "text": "<color=green>Skirmish</color>", "fontSize": 32, "color": [1, 1, 1, 1]}}]},
      {"name": "CreateButton", "components": [
        {"type": "Image", "fields": {"color": [1, 1, 1, 0.5]}},
        {"type": "Button", "fields": {"onClick": [
          {"target": "Logic", "component": "BindingProbe", "method": "TakeInt", "argument": 3},
          {"target": "Logic", "method": "TakeFloat", "argument": {"float": 20}},
          {"target": "Logic", "method": "TakeString", "argument": "TDM"},
          {"target": "Logic", "method": "Ping"}]}}],
       "children": [{"name": "Label", "components": [{"type": "Text", "fields": {"text": "Create"}}]}]},
      {"name": "Broken", "components": [{"type": "Button", "fields": {"onClick": [
          {"target": "Logic", "method": "NoSuchMethod", "argument": 1},
          {"target": "Logic", "method": "Ping"}]}}]},
      {"name": "Locked", "components": [{"type": "Button", "fields": {"interactable": false,
          "onClick": [{"target": "Logic", "method": "Ping"}]}}]},
      {"name": "RoomName", "components": [{"type": "InputField", "fields": {"characterLimit": 8,
          "onEndEdit": [{"target": "Logic", "method": "TakeString"}]}}]},
      {"name": "Sensitivity", "components": [{"type": "Slider", "fields": {
          "minValue": 0.1, "maxValue": 5, "value": 1,
          "onValueChanged": [{"target": "Logic", "method": "TakeFloat"}, {"target": "Logic", "method": "Ping"}]}}]},
      {"name": "Resolution", "components": [{"type": "Dropdown", "fields": {
          "options": ["1280 x 720", "1920 x 1080"], "captionText": "Canvas/MainMenu/Resolution/Caption",
          "onValueChanged": [{"target": "Logic", "method": "TakeInt"}]}}],
       "children": [{"name": "Caption", "components": [{"type": "Text"}]}]},
      {"name": "Fullscreen", "components": [{"type": "Toggle", "fields": {
          "onValueChanged": [{"target": "Logic", "method": "TakeBool"}]}}]}
    ]},
    {"name": "PausePanel", "active": false, "children": [
      {"name": "Resume", "components": [{"type": "Button", "fields": {"onClick": [
          {"target": "Logic", "method": "Ping"}]}}]}]},
    {"name": "HideLogic", "components": [{"type": "Button", "fields": {"onClick": [
        {"target": "Logic", "method": "HideSelf"}, {"target": "Logic", "method": "Ping"}]}}]}
  ]}
]})";

class UiToolkitTest : public PlatformTest {
 protected:
  // Fatal checks here keep the test body from running, so a broken menu shows up as a load failure
  // with the log and not as a null pointer in each test.
  void SetUp() override {
    WriteContent("scenes/Menu.json", kMenuScene);
    ASSERT_TRUE(rt().LoadScene("Menu")) << rt().log().Dump();
    ASSERT_EQ(rt().lastContentError(), "");
    probe = rt().Find("Logic")->GetComponent<BindingProbe>();
    ASSERT_NE(probe, nullptr);
  }
  // Points into the loaded scene and is not owned here. It stays good when Logic is deactivated,
  // but must not be used once Logic has been destroyed.
  BindingProbe* probe = nullptr;
};

TEST_F(UiToolkitTest, DumpShowsActivePanelsLabelsAndControlsIndentedByHierarchy) {
  // Choosing the second option first makes the dump show a changed value both on the drop-down and
  // on its caption.
  UiDriver::Choose(rt(), "Canvas/MainMenu/Resolution", 1);
  // The whole text is compared, so a change to spacing, number format or colour format breaks this
  // test. The image's alpha of 0.5 reads as 80 in hexadecimal, and labels that set no size or
  // colour show the defaults, 14 and #323232FF. PausePanel is inactive and is left out together
  // with its button.
  EXPECT_EQ(UiDriver::Dump(rt()),
            "Canvas\n"
            "  MainMenu\n"
            "    Title: Text \"<color=green>Skirmish</color>\" 32 #FFFFFFFF\n"
            "    CreateButton: Image - #FFFFFF80; Button\n"
            "      Label: Text \"Create\" 14 #323232FF\n"
            "    Broken: Button\n"
            "    Locked: Button (not interactable)\n"
            "    RoomName: InputField \"\"\n"
            "    Sensitivity: Slider 1 in [0.1, 5]\n"
            "    Resolution: Dropdown 1 \"1920 x 1080\" of 2\n"
            "      Caption: Text \"1920 x 1080\" 14 #323232FF\n"
            "    Fullscreen: Toggle off\n"
            "  HideLogic: Button\n");
  // Showing a panel shows it in the dump; a disabled label drops out.
  rt().Find("Canvas")->FindChild("PausePanel")->SetActive(true);
  // This switches off the Text component, while the Title entity itself stays active. Title holds
  // the one text with "Skirmish" in it, so looking for that word is enough to see that it is gone.
  rt().Find("Canvas/MainMenu/Title")->GetComponent<Text>()->SetEnabled(false);
  const std::string dump = UiDriver::Dump(rt());
  EXPECT_NE(dump.find("  PausePanel\n    Resume: Button\n"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("Skirmish"), std::string::npos) << dump;
}

TEST_F(UiToolkitTest, PressRunsBindingsInOrderWithTheirConstants) {
  EXPECT_TRUE(UiDriver::Press(rt(), "Canvas/MainMenu/CreateButton"));
  // The four constants cover the forms content can use: a plain number for an int, a tagged object
  // for a float (a bare 20 would be read as an int), a string, and no argument at all.
  EXPECT_EQ(probe->calls, (std::vector<std::string>{"TakeInt(3)", "TakeFloat(20)", "TakeString(TDM)", "Ping()"}));
  EXPECT_EQ(rt().log().Count(LogLevel::Error), 0) << rt().log().Dump();
}

TEST_F(UiToolkitTest, UnmatchedBindingIsLoggedWithTargetAndMethodAndTheRestStillRun) {
  // The press counts as done even though one binding fails. The broken binding comes first in the
  // list, so the Ping that follows shows that the failure does not end the run.
  EXPECT_TRUE(UiDriver::Press(rt(), "Canvas/MainMenu/Broken"));
  EXPECT_EQ(probe->calls, (std::vector<std::string>{"Ping()"}));
  EXPECT_TRUE(rt().log().Contains(LogLevel::Error, "NoSuchMethod")) << rt().log().Dump();
  EXPECT_TRUE(rt().log().Contains(LogLevel::Error, "\"Logic\"")) << rt().log().Dump();
}

TEST_F(UiToolkitTest, PressIsRefusedForMissingInactiveAndNonInteractableButtons) {
  struct Case {
    const char* path;
    const char* why;
  };
  // Each path fails for a different reason, and the warning has to name that reason, so that a
  // driven test which presses the wrong thing can be understood from its log.
  const Case cases[] = {{"Canvas/PausePanel/Resume", "not active"},
                        {"Canvas/MainMenu/Locked", "not interactable"},
                        {"Canvas/MainMenu/Nowhere", "no such entity"},
                        {"Canvas/MainMenu/Title", "has no Button"}};
  for (const Case& c : cases) {
    // Cleared for each case, or a warning left by an earlier path could satisfy the check.
    rt().log().Clear();
    EXPECT_FALSE(UiDriver::Press(rt(), c.path)) << c.path;
    EXPECT_TRUE(rt().log().Contains(LogLevel::Warning, c.why)) << c.path << "\n" << rt().log().Dump();
  }
  EXPECT_TRUE(probe->calls.empty());
  // Resume itself was active all along; it was refused because its parent was not. Activating the
  // panel is enough to make it pressable.
  rt().Find("Canvas")->FindChild("PausePanel")->SetActive(true);
  EXPECT_TRUE(UiDriver::Press(rt(), "Canvas/PausePanel/Resume"));
  EXPECT_EQ(probe->calls.size(), 1u);
}

TEST_F(UiToolkitTest, BindingStillReachesATargetThatAnEarlierBindingDeactivated) {
  EXPECT_TRUE(UiDriver::Press(rt(), "Canvas/HideLogic"));
  // The flag widens the search to inactive objects, which is needed now that HideSelf has switched
  // Logic off.
  EXPECT_FALSE(rt().FindObjectOfType<BindingProbe>(true)->entity()->activeSelf());
  // HideSelf records nothing, so the single entry is the Ping that ran after its target had become
  // inactive.
  EXPECT_EQ(probe->calls, (std::vector<std::string>{"Ping()"}));
}

TEST_F(UiToolkitTest, BindingWhoseTargetWasDestroyedIsLoggedAndThePressGoesOn) {
  int clicks = 0;
  auto* button = rt().Find("Canvas/MainMenu/CreateButton")->GetComponent<Button>();
  button->clicked.Subscribe([&] { ++clicks; });
  rt().Destroy(rt().Find("Logic"));
  // The step lets the destruction finish before the press. From here on the probe pointer is
  // stale, so the test counts clicks and log entries instead of calls.
  rt().Step();
  EXPECT_TRUE(UiDriver::Press(rt(), "Canvas/MainMenu/CreateButton"));
  EXPECT_EQ(clicks, 1);
  // One error for each of the button's four bindings: a missing target fails its own binding and
  // does not stop the others or the code subscriber.
  EXPECT_EQ(rt().log().Count(LogLevel::Error), 4) << rt().log().Dump();
  EXPECT_TRUE(rt().log().Contains(LogLevel::Error,
                                  "Button \"Canvas/MainMenu/CreateButton\": onClick -> BindingProbe.TakeInt: the target "
                                  "entity is missing"))
      << rt().log().Dump();
}

TEST_F(UiToolkitTest, ScrollContentListsItsActiveRowsInSiblingOrder) {
  Entity* list = rt().CreateEntity("List", rt().Find("Canvas")->transform());
  auto* scroll = list->AddComponent<ScrollRect>();
  Entity* content = rt().CreateEntity("Content", list->transform());
  // The rows are the children of this content entity, not of the scroll view itself, so it has to
  // be set before Items or the dump is asked for them.
  scroll->content = content->transform();
  for (const char* name : {"Alpha", "Bravo", "Charlie", "Delta"}) rt().CreateEntity(name, content->transform());
  // Created last and moved to the front, which tells sibling order apart from the order of
  // creation.
  rt().Find("Canvas/List/Content/Delta")->transform()->SetSiblingIndex(0);
  rt().Find("Canvas/List/Content/Bravo")->SetActive(false);
  rt().Destroy(rt().Find("Canvas/List/Content/Charlie"));  // gone before the end of the frame
  std::vector<std::string> names;
  for (Entity* e : scroll->Items()) names.push_back(e->name());
  // Of the four rows, Bravo is inactive and Charlie is already marked as destroyed, although no
  // step has run since. That leaves two, and the dump gives the same count.
  EXPECT_EQ(names, (std::vector<std::string>{"Delta", "Alpha"}));
  EXPECT_NE(UiDriver::Dump(rt()).find("  List: ScrollRect 2 items\n"), std::string::npos) << UiDriver::Dump(rt());
}

TEST_F(UiToolkitTest, CodeSubscribersRunAfterTheBindings) {
  auto* button = rt().Find("Canvas/MainMenu/Locked")->GetComponent<Button>();
  int clicks = 0;
  button->clicked.Subscribe([&] { ++clicks; });
  // A refused press runs neither the bindings nor the subscribers. That is why one click and one
  // Ping are expected after two calls.
  EXPECT_FALSE(button->Press());
  button->interactable = true;
  EXPECT_TRUE(button->Press());
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(probe->calls, (std::vector<std::string>{"Ping()"}));
}

TEST_F(UiToolkitTest, TypingReplacesTheTextKeepsTheLimitAndEndsTheEdit) {
  auto* field = rt().Find("Canvas/MainMenu/RoomName")->GetComponent<InputField>();
  // Assigned directly and before the subscription, so it does not show up among the recorded
  // changes.
  field->text = "old";
  std::vector<std::string> changes;
  field->valueChanged.Subscribe([&](const std::string& s) { changes.push_back(s); });
  EXPECT_TRUE(UiDriver::Type(rt(), "Canvas/MainMenu/RoomName", "Room:12345"));
  // The text typed is ten characters and the field's limit is eight, so the last two are dropped
  // and the rest is kept.
  EXPECT_EQ(field->text, "Room:123");
  EXPECT_FALSE(field->isFocused());
  EXPECT_EQ(changes.front(), "");  // the old text cleared first
  EXPECT_EQ(changes.back(), "Room:123");
  // The binding has no constant in the scene, so it is given the field's own text. It runs once,
  // at the end of the edit, however many changes were reported on the way.
  EXPECT_EQ(probe->calls, (std::vector<std::string>{"TakeString(Room:123)"}));
}

TEST_F(UiToolkitTest, FocusedFieldTakesScriptedKeyboardTextUntilReturn) {
  auto* field = rt().Find("Canvas/MainMenu/RoomName")->GetComponent<InputField>();
  field->ActivateInputField();
  EXPECT_TRUE(field->isFocused());
  auto& script = rt().Service<InputSystem>().Script();
  // The backspace takes back the c before the d is added: abc, ab, abd.
  script.AtFrame(1, InputAction::Type("abc\bd"));
  script.AtFrame(2, InputAction::KeyDown(KeyCode::Return));
  Steps(1);
  EXPECT_EQ(field->text, "abd");
  // Typing does not end the edit. The focus stays until Return arrives on the next frame, and the
  // end-of-edit binding runs then.
  EXPECT_TRUE(field->isFocused());
  Steps(1);
  EXPECT_FALSE(field->isFocused());
  EXPECT_EQ(probe->calls, (std::vector<std::string>{"TakeString(abd)"}));
}

TEST_F(UiToolkitTest, DropdownChoiceUpdatesCaptionAndCallsWithTheIndex) {
  auto* dd = rt().Find("Canvas/MainMenu/Resolution")->GetComponent<Dropdown>();
  // The caption already shows the first option after loading, before anything has been chosen.
  EXPECT_EQ(rt().Find("Canvas/MainMenu/Resolution/Caption")->GetComponent<Text>()->text, "1280 x 720");
  EXPECT_TRUE(UiDriver::Choose(rt(), "Canvas/MainMenu/Resolution", 1));
  EXPECT_TRUE(UiDriver::Choose(rt(), "Canvas/MainMenu/Resolution", 1));  // no change, no call
  // There are two options, so index 2 is one past the end. It is refused, and the value stays at 1
  // with no call made.
  EXPECT_FALSE(UiDriver::Choose(rt(), "Canvas/MainMenu/Resolution", 2));
  EXPECT_EQ(dd->value, 1);
  EXPECT_EQ(probe->calls, (std::vector<std::string>{"TakeInt(1)"}));
  // Code rebuilding the options, as a resolution list does.
  dd->ClearOptions();
  dd->AddOptions({"800 x 600", "1024 x 768", "1280 x 1024"});
  // Writing the value directly leaves the caption to the caller, so RefreshShownValue has to
  // follow.
  dd->value = 2;
  dd->RefreshShownValue();
  EXPECT_EQ(rt().Find("Canvas/MainMenu/Resolution/Caption")->GetComponent<Text>()->text, "1280 x 1024");
}

TEST_F(UiToolkitTest, RebuildingTheOptionsRefreshesTheCaption) {
  auto* dd = rt().Find("Canvas/MainMenu/Resolution")->GetComponent<Dropdown>();
  const Text* caption = rt().Find("Canvas/MainMenu/Resolution/Caption")->GetComponent<Text>();
  // Starting from index 1 matters: after the rebuild the caption shows the first new option, so
  // the old choice does not carry over to the new list.
  UiDriver::Choose(rt(), "Canvas/MainMenu/Resolution", 1);
  dd->ClearOptions();
  EXPECT_EQ(caption->text, "");  // no stale choice left on screen
  dd->AddOptions({"800 x 600", "1024 x 768"});
  EXPECT_EQ(caption->text, "800 x 600");
  dd->AddOption("1280 x 1024");
  // Moves the value and the caption but runs no binding. The one recorded call is still the choice
  // made before the rebuild.
  dd->SetValueWithoutNotify(2);
  EXPECT_EQ(caption->text, "1280 x 1024");
  EXPECT_EQ(probe->calls, (std::vector<std::string>{"TakeInt(1)"}));
}

TEST_F(UiToolkitTest, SliderClampsRoundsAndPassesItsValue) {
  auto* slider = rt().Find("Canvas/MainMenu/Sensitivity")->GetComponent<Slider>();
  EXPECT_TRUE(UiDriver::Slide(rt(), "Canvas/MainMenu/Sensitivity", 2.5f));
  // 99 is above the maximum, so the slider takes 5, and the bindings are given the clamped 5 and
  // not the 99 that was asked for.
  EXPECT_TRUE(UiDriver::Slide(rt(), "Canvas/MainMenu/Sensitivity", 99));
  EXPECT_FLOAT_EQ(slider->value, 5);
  EXPECT_EQ(probe->calls, (std::vector<std::string>{"TakeFloat(2.5)", "Ping()", "TakeFloat(5)", "Ping()"}));
  slider->wholeNumbers = true;
  // 2.5 lies exactly between 2 and 3 and goes to the even 2; rounding halves up would give 3.
  slider->SetValue(2.5f);  // halves round to even
  EXPECT_FLOAT_EQ(slider->value, 2);
  float seen = -1;
  slider->valueChanged.Subscribe([&](float v) { seen = v; });
  slider->SetValue(3.7f);
  // The subscriber gets the value after rounding, 4, and not the 3.7 passed in.
  EXPECT_FLOAT_EQ(seen, 4);
}

TEST_F(UiToolkitTest, ToggleCallsWithItsState) {
  EXPECT_TRUE(UiDriver::SetToggle(rt(), "Canvas/MainMenu/Fullscreen", true));
  // Setting the state it already has succeeds but changes nothing, so the binding is not run a
  // second time.
  EXPECT_TRUE(UiDriver::SetToggle(rt(), "Canvas/MainMenu/Fullscreen", true));
  EXPECT_EQ(probe->calls, (std::vector<std::string>{"TakeBool(true)"}));
}

TEST_F(UiToolkitTest, PointerDownAndUpOnAButtonPressesIt) {
  auto& script = rt().Service<InputSystem>().Script();
  // Pressed on frame 1 and released on frame 3. The bindings run on the release, so two steps
  // leave the list empty and the third adds all four calls.
  script.Click("Canvas/MainMenu/CreateButton", 1, 3);
  // Released over another entity: no press.
  script.AtFrame(4, InputAction::PointerDown("Canvas/MainMenu/Broken", 2, {5, 5}));
  script.AtFrame(5, InputAction::PointerUp("Canvas/MainMenu/Title", 2, {50, 5}));
  Steps(2);
  EXPECT_TRUE(probe->calls.empty());
  Steps(1);
  EXPECT_EQ(probe->calls.size(), 4u);
  Steps(2);
  EXPECT_EQ(probe->calls.size(), 4u);
}

// Draws into a list, as an immediate-mode overlay would.
class HudProbe : public Behaviour {
  SKIRMISH_COMPONENT(HudProbe)
 public:
  // Counts draws, so a test can compare it directly with the number of frames stepped.
  int draws = 0;
  void DrawHud() override { ++draws; }
};
SKIRMISH_REGISTER(HudProbe, Behaviour) {}

TEST_F(UiToolkitTest, DrawingPassRaisesDrawHudOnActiveComponentsOncePerFrame) {
  auto* hud = rt().CreateEntity("Overlay")->AddComponent<HudProbe>();
  Steps(3);
  EXPECT_EQ(hud->draws, 3);
  // Switching off the component alone stops the drawing while its entity stays active.
  hud->SetEnabled(false);
  Steps(2);
  EXPECT_EQ(hud->draws, 3);
}

TEST_F(UiToolkitTest, DumpOfASubtreeStartsAtItsRoot) {
  Entity* panel = rt().Find("Canvas")->FindChild("PausePanel");
  EXPECT_EQ(rt().Service<UiSystem>().Dump(panel), "");  // hidden: nothing on screen
  panel->SetActive(true);
  // The panel given is written without indentation although it lies under Canvas in the scene, and
  // Canvas itself is not listed.
  EXPECT_EQ(rt().Service<UiSystem>().Dump(panel), "PausePanel\n  Resume: Button\n");
}

TEST(UiValueField, ContentConstantsBecomeTypedValues) {
  struct Case {
    const char* json;
    Value expected;
  };
  // A plain number with a fraction becomes a float and one without becomes an int. An object with
  // a single key picks the type by name where plain JSON cannot express it, such as a float of 20,
  // a byte or a vector, and null becomes the empty value.
  const Case cases[] = {{"3", Value(3)},         {"2.5", Value(2.5f)},          {"{\"float\": 20}", Value(20.0f)},
                        {"\"TDM\"", Value("TDM")}, {"true", Value(true)},         {"null", Value()},
                        {"{\"byte\": 2}", Value(uint8_t{2})}, {"{\"vector3\": [1, 2, 3]}", Value(Vector3(1, 2, 3))}};
  // The smallest context the loader accepts: it keeps the message of the last failure and finds no
  // entity, template or asset, as plain constants refer to none.
  struct Ctx : LoadContext {
    std::string error;
    bool Fail(std::string m) override { error = m; return false; }
    Entity* ResolveEntity(std::string_view) override { return nullptr; }
    Entity* ResolveTemplate(std::string_view) override { return nullptr; }
    const Asset* ResolveAsset(std::string_view, std::string_view) override { return nullptr; }
  };
  for (const Case& c : cases) {
    Ctx ctx;
    Value v;
    Json j;
    std::string err;
    ASSERT_TRUE(ParseJson(c.json, j, err)) << c.json;
    EXPECT_TRUE(FieldTraits<Value>::Load(v, j, ctx)) << c.json << ": " << ctx.error;
    EXPECT_EQ(v, c.expected) << c.json << " read as " << v.ToString();
  }
  // A list without a type, a string where a float is named, a byte above 255, an unknown type
  // name, and 2 to the power of 32, which does not fit a 32-bit int. All are valid JSON, so it is
  // the field loader that has to refuse them, and with a message.
  for (const char* bad : {"[1, 2]", "{\"float\": \"x\"}", "{\"byte\": 300}", "{\"colour\": 1}", "4294967296"}) {
    Ctx ctx;
    Value v;
    Json j;
    std::string err;
    ASSERT_TRUE(ParseJson(bad, j, err)) << bad;
    EXPECT_FALSE(FieldTraits<Value>::Load(v, j, ctx)) << bad;
    EXPECT_FALSE(ctx.error.empty()) << bad;
  }
}

TEST_F(PlatformTest, DisplayAndQualityValuesAreKeptAndChecked) {
  UiSystem& ui = rt().Service<UiSystem>();
  // Given with the largest first, so the check on the front entry shows that the list is put in
  // ascending order.
  ui.SetResolutions({{1920, 1080, 144}, {1280, 720, 60}});
  EXPECT_EQ(ui.resolutions().front(), (Resolution{1280, 720, 60}));
  ui.SetResolution(1920, 1080, false);
  // The call names no refresh rate; the 144 comes from the listed resolution with the same width
  // and height.
  EXPECT_EQ(ui.currentResolution(), (Resolution{1920, 1080, 144}));
  EXPECT_FALSE(ui.fullScreen());
  ui.SetResolution(0, 600, true);  // refused
  // A width of zero is refused as a whole, so the size set before is still in force.
  EXPECT_EQ(ui.screenWidth(), 1920);
  ui.SetQualityLevel(99);
  // A level past the end is lowered to the last one, and a warning records it. The expected index
  // is worked out from the names, so adding a quality level does not break the test.
  EXPECT_EQ(ui.qualityLevel(), static_cast<int>(ui.qualityNames().size()) - 1);
  EXPECT_TRUE(rt().log().Contains(LogLevel::Warning, "SetQualityLevel"));
  ui.SetLockState(CursorLockMode::Locked);
  ui.SetCursorVisible(false);
  EXPECT_EQ(ui.lockState(), CursorLockMode::Locked);
  EXPECT_FALSE(ui.cursorVisible());
}

// A designer's mistake in an interface component stops the load with the file, the entity
// and the field named, and leaves the scene that was running.
TEST_F(PlatformTest, MalformedInterfaceFieldsAreReportedWithEntityAndField) {
  struct Case {
    const char* component;
    const char* fields;
    const char* expected;  // in the error besides the path
  };
  // The cases cover wrong JSON types, a colour that is too short, one binding where a list is
  // expected, a target that does not exist, an argument that is no constant, an entity without the
  // Text a caption needs, a fraction for a whole number, and an unknown option name.
  const Case cases[] = {
      {"Text", R"({"fontSize": "big"})", "fontSize"},
      {"Text", R"({"color": [1, 1]})", "color"},
      {"Image", R"({"color": "red"})", "color"},
      {"Button", R"({"onClick": {"method": "Ping"}})", "onClick"},
      {"Button", R"({"onClick": [{"target": "Nobody", "method": "Ping"}]})", "Nobody"},
      {"Button", R"({"onClick": [{"target": "Logic", "method": "Ping", "argument": [1, 2]}]})", "expected a constant"},
      {"Dropdown", R"({"options": "one, two"})", "options"},
      {"Dropdown", R"({"captionText": "Logic"})", "captionText"},
      {"Slider", R"({"minValue": true})", "minValue"},
      {"InputField", R"({"characterLimit": 2.5})", "characterLimit"},
      {"ScrollRect", R"({"content": 7})", "content"},
      {"Joystick", R"({"axisOptions": "Diagonal"})", "axisOptions"},
  };
  // A good scene has to be running first, or there would be nothing to show that a failed load
  // leaves the old scene in place.
  WriteContent("scenes/Good.json", R"({"name": "Good", "entities": [{"name": "Logic"}]})");
  ASSERT_TRUE(rt().LoadScene("Good"));
  int n = 0;
  for (const Case& c : cases) {
    // A file name of its own for each case lets the check below prove that the error names the
    // file just loaded and is not left over from the case before.
    const std::string name = "Bad" + std::to_string(n++);
    WriteContent("scenes/" + name + ".json",
                 R"({"name": ")" + name + R"(", "entities": [{"name": "Logic"}, {"name": "Canvas", "children": [
                   {"name": "Control", "components": [{"type": ")" + c.component + R"(", "fields": )" + c.fields +
                     "}]}]}]}");
    EXPECT_FALSE(rt().LoadScene(name)) << c.component << " " << c.fields;
    const std::string& error = rt().lastContentError();
    EXPECT_NE(error.find(name + ".json"), std::string::npos) << error;
    EXPECT_NE(error.find("Canvas/Control"), std::string::npos) << error;
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.component << " " << c.fields << ": " << error;
    // Checked after each failure, so no bad scene may replace the running one, even for the next
    // case.
    EXPECT_EQ(rt().activeScene().name, "Good") << error;
  }
}

TEST(UiText, StripTagsRemovesOnlyMarkup) {
  // The "<3" has no closing bracket after it and has to stay: text typed by players can hold a "<"
  // that is not markup.
  EXPECT_EQ(Text::StripTags("<color=green>Ann</color> killed <b>Bob</b> with a <3 grenade"),
            "Ann killed Bob with a <3 grenade");
}

}  // namespace
}  // namespace sk
