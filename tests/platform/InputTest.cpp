// Input: the scripted timeline (pressed for exactly one frame, held, released), axes, mouse
// and touches, the direct API for bots, the JSON form of a script, pointer delivery, and the
// on-screen joystick and drag field.
#include <gtest/gtest.h>

#include "PlatformFixture.h"
#include "platform/core/Json.h"
#include "platform/input/InputSystem.h"
#include "platform/input/ScriptedInput.h"
#include "platform/ui/Joystick.h"
#include "platform/ui/TouchDragField.h"

namespace sk {
namespace {

using test::PlatformTest;

// Records the pointer events its entity gets.
class PointerProbe : public Behaviour {
  SKIRMISH_COMPONENT(PointerProbe)
 public:
  std::vector<std::string> events;
  // The pointer id goes into the text so that a test can tell pointers apart: the scripted click
  // below shows up as -1, the finger as 0.
  void PointerDown(const PointerEvent& e) override { events.push_back("down " + std::to_string(e.pointerId)); }
  void PointerUp(const PointerEvent& e) override {
    // The release comes to the entity that was pressed, so the event's target has to be compared
    // with this entity to learn where the pointer was let go.
    events.push_back("up " + std::to_string(e.pointerId) + (e.target == entity() ? " here" : " elsewhere"));
  }
};
SKIRMISH_REGISTER(PointerProbe, Behaviour) {}

// The scripts here count frames from the runtime's first step, so a test queues its actions before
// it steps. Direct calls such as PressKey are picked up by the next step.
class InputTest : public PlatformTest {
 protected:
  // The first rt() call builds the runtime, and later calls return the same one, so the input
  // state carries over between the steps of a test.
  InputSystem& input() { return rt().Service<InputSystem>(); }
  // (held, down, up) of a key after each of `frames` steps.
  std::string Trace(KeyCode key, int frames) {
    // One letter per frame, with the down edge tested first, then the up edge, then held. A key
    // that goes down and up within one frame would therefore read as D alone, which is why that
    // case has its own test below.
    std::string s;
    for (int i = 0; i < frames; ++i) {
      rt().Step();
      s += input().GetKeyDown(key) ? 'D' : (input().GetKeyUp(key) ? 'U' : (input().GetKey(key) ? 'h' : '.'));
    }
    return s;
  }
};

TEST_F(InputTest, ScriptedKeyIsPressedForExactlyOneFrameThenHeldThenReleased) {
  // The second number given to HoldKey is the frame of the release, not a length: down on 3 and up
  // on 6 leave two plain held frames between them.
  input().Script().HoldKey(KeyCode::Space, 3, 6).AtTime(0.15, InputAction::KeyDown(KeyCode::Space));
  // Frame 3 down, 4-5 held, 6 up, then the timed press lands on frame 9 (0.15 s at 60 fps).
  EXPECT_EQ(Trace(KeyCode::Space, 10), "..DhhU..Dh");
  // The timed press has no release, so the key is still down after the tenth frame.
  EXPECT_TRUE(input().anyKey());
}

// A bot queues actions every frame for a whole match: the ones handed out are dropped, and
// those still to come (a far one among them) keep their order and are not lost.
TEST(ScriptedInputTest, ActionsQueuedEveryFrameDoNotPileUpAndLaterOnesSurvive) {
  ScriptedInput script;
  // Added first but due last. It stays in the script while thousands of later additions come due
  // and are dropped, so dropping must not lose it or change its place.
  script.AtFrame(100000, InputAction::KeyDown(KeyCode::Q));
  std::vector<InputAction> out;
  std::size_t most = 0;
  for (int64_t f = 1; f <= 5000; ++f) {
    // Each pass queues for the next frame, as a bot does, so frame 1 collects nothing and the
    // checks below start at frame 2. Down is added before up, and the two must come out in that
    // order.
    script.AtFrame(f + 1, InputAction::KeyDown(KeyCode::E)).AtFrame(f + 1, InputAction::KeyUp(KeyCode::E));
    out.clear();
    // The time is left at zero because these actions are all keyed by frame.
    script.Collect({f, 0}, out);
    if (f > 1) {
      ASSERT_EQ(out.size(), 2u) << "frame " << f;
      EXPECT_EQ(out[0].kind, InputAction::Kind::KeyDown);
      EXPECT_EQ(out[1].kind, InputAction::Kind::KeyUp);
    }
    // The peak is measured after each collect. The loop adds 10,000 actions besides the far one,
    // so a peak under 1000 is possible just when finished actions are removed along the way.
    most = std::max(most, script.stored());
  }
  EXPECT_LT(most, 1000u) << "the done actions piled up";
  EXPECT_EQ(script.pending(), 3u) << "the far action and frame 5001's two";
  out.clear();
  // Jumping straight to frame 100000 also hands out the two actions of frame 5001 that were
  // skipped over: an action is due at its frame or at any later collect. The order is that of
  // adding, so Q comes before the pair although its frame is later.
  script.Collect({100000, 0}, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].key, KeyCode::Q) << "added first, so handed out first";
  EXPECT_TRUE(script.finished());
}

// Both edges have to be reported, or a tap shorter than a frame would be lost to code that polls
// once per frame. The edges last one frame, so the second step clears them.
TEST_F(InputTest, DownAndUpInOneFrameReportBothButNotHeld) {
  input().Script().AtFrame(1, InputAction::KeyDown(KeyCode::E)).AtFrame(1, InputAction::KeyUp(KeyCode::E));
  rt().Step();
  EXPECT_TRUE(input().GetKeyDown(KeyCode::E));
  EXPECT_TRUE(input().GetKeyUp(KeyCode::E));
  EXPECT_FALSE(input().GetKey(KeyCode::E));
  EXPECT_TRUE(input().anyKeyDown());
  rt().Step();
  EXPECT_FALSE(input().anyKeyDown());
}

TEST_F(InputTest, MovementAxesComeFromWasdAndArrows) {
  struct Case {
    std::vector<KeyCode> keys;
    float horizontal, vertical;
  };
  // Opposite keys cancel to 0, and two keys for the same direction still give 1, not 2.
  const Case cases[] = {{{KeyCode::W}, 0, 1},
                        {{KeyCode::S, KeyCode::A}, -1, -1},
                        {{KeyCode::RightArrow, KeyCode::UpArrow}, 1, 1},
                        {{KeyCode::A, KeyCode::D}, 0, 0},
                        {{KeyCode::D, KeyCode::RightArrow}, 1, 0}};
  for (const Case& c : cases) {
    for (KeyCode k : c.keys) input().PressKey(k);
    rt().Step();
    EXPECT_EQ(input().GetAxis("Horizontal"), c.horizontal) << KeyCodeName(c.keys[0]);
    EXPECT_EQ(input().GetAxis("Vertical"), c.vertical) << KeyCodeName(c.keys[0]);
    // The keys are let go and a step is run so that the next case starts from a neutral axis.
    for (KeyCode k : c.keys) input().ReleaseKey(k);
    rt().Step();
    EXPECT_EQ(input().GetAxis("Horizontal"), 0);
  }
}

TEST_F(InputTest, SmoothedAxisRisesAtItsSensitivityAndSnapsThroughZeroOnReversal) {
  input().SetAxisSmoothing(true, 3, 3);
  input().PressKey(KeyCode::D);
  rt().Step();
  // At 3 units per second, one step of 1/60 s moves the axis by 0.05, while the raw axis is at 1
  // straight away.
  EXPECT_NEAR(input().GetAxis("Horizontal"), 3.0f / 60, 1e-5);
  EXPECT_EQ(input().GetAxisRaw("Horizontal"), 1);
  // Twenty steps at 0.05 are enough to get from 0 to 1; the extra ones show that the axis stops at
  // 1.
  Steps(30);
  EXPECT_EQ(input().GetAxis("Horizontal"), 1);
  input().ReleaseKey(KeyCode::D);
  input().PressKey(KeyCode::A);
  rt().Step();
  // The reversal first drops the axis from 1 to 0 and then takes one step the other way, giving
  // -0.05. Without the drop it would still read 0.95 here.
  EXPECT_NEAR(input().GetAxis("Horizontal"), -3.0f / 60, 1e-5);
}

TEST_F(InputTest, MouseAxesAreThisFramesMotionScaled) {
  // Frame 1 puts the mouse at a known point, so that frame 2 has a move of exactly (30, -10). The
  // delta adds to the motion of the same frame but leaves the position alone, as the position
  // check below shows.
  input().Script()
      .AtFrame(1, InputAction::MouseMove({100, 100}))
      .AtFrame(2, InputAction::MouseMove({130, 90}))
      .AtFrame(2, InputAction::MouseDelta({10, 0}));
  Steps(1);
  Steps(1);
  EXPECT_FLOAT_EQ(input().GetAxis("Mouse X"), 4.0f);  // (30 + 10) px * 0.1
  EXPECT_FLOAT_EQ(input().GetAxis("Mouse Y"), -1.0f);
  EXPECT_EQ(input().mousePosition(), Vector2(130, 90));
  Steps(1);
  // No mouse action falls on frame 3, so the axis returns to 0 by itself instead of keeping the
  // last motion.
  EXPECT_EQ(input().GetAxis("Mouse X"), 0);
  // An unknown axis name reads as 0 and leaves a warning in the log.
  EXPECT_EQ(input().GetAxis("Jump"), 0);
  EXPECT_TRUE(rt().log().Contains(LogLevel::Warning, "no axis \"Jump\""));
}

TEST_F(InputTest, BotCallsTakeEffectNextFrameAndAxisOverridesStayUntilCleared) {
  // A tap is a press on the next frame and a release on the one after, so it takes two steps to
  // play out.
  input().TapKey(KeyCode::F);
  input().SetAxis("Vertical", 0.5f);
  EXPECT_FALSE(input().GetKeyDown(KeyCode::F));
  rt().Step();
  EXPECT_TRUE(input().GetKeyDown(KeyCode::F));
  EXPECT_EQ(input().GetAxis("Vertical"), 0.5f);
  rt().Step();
  EXPECT_TRUE(input().GetKeyUp(KeyCode::F));
  // Stepping does not use the forced value up: a bot sets it once and it holds until ClearAxis.
  EXPECT_EQ(input().GetAxis("Vertical"), 0.5f);
  input().ClearAxis("Vertical");
  rt().Step();
  EXPECT_EQ(input().GetAxis("Vertical"), 0);
}

TEST_F(InputTest, TouchesMoveThroughTheirPhasesAndLeaveAfterEnding) {
  input().Script()
      .AtFrame(1, InputAction::TouchBegin(3, {10, 10}))
      .AtFrame(2, InputAction::TouchMove(3, {15, 12}))
      .AtFrame(4, InputAction::TouchEnd(3, {20, 12}));
  std::vector<TouchPhase> phases;
  for (int i = 0; i < 5; ++i) {
    rt().Step();
    // Canceled merely stands for "no touch" in this list; the script cancels nothing. Frame 3 has
    // no action and so reads Stationary, and the ended touch is still listed on frame 4 before it
    // goes on frame 5.
    phases.push_back(input().touchCount() ? input().GetTouch(0).phase : TouchPhase::Canceled);
  }
  EXPECT_EQ(phases, (std::vector<TouchPhase>{TouchPhase::Began, TouchPhase::Moved, TouchPhase::Stationary,
                                              TouchPhase::Ended, TouchPhase::Canceled}));
  EXPECT_EQ(input().touchCount(), 0);
  EXPECT_EQ(input().GetTouch(5).fingerId, 0);  // out of range: an empty touch, no crash
}

TEST_F(InputTest, TouchThatBeginsAndMovesInOneFrameStillReadsBeganThatFrame) {
  input().Script()
      .AtFrame(1, InputAction::TouchBegin(2, {10, 10}))
      .AtFrame(1, InputAction::TouchMove(2, {14, 13}))
      .AtFrame(2, InputAction::TouchMove(2, {20, 13}));
  rt().Step();
  ASSERT_EQ(input().touchCount(), 1);
  // Began wins over Moved within the frame, so code waiting for the start of a touch does not miss
  // it. The position is already the latest one, and the delta is counted from where the touch
  // began: (14, 13) - (10, 10) = (4, 3).
  EXPECT_EQ(input().GetTouch(0).phase, TouchPhase::Began);
  EXPECT_EQ(input().GetTouch(0).position, Vector2(14, 13));
  EXPECT_EQ(input().GetTouch(0).deltaPosition, Vector2(4, 3));
  rt().Step();
  EXPECT_EQ(input().GetTouch(0).phase, TouchPhase::Moved);
}

TEST_F(InputTest, ForcedMovementAxesStayInTheUnitRangeAndMouseAxesDoNot) {
  struct Case {
    const char* axis;
    float set, read;
  };
  // Movement axes are clamped to -1..1, with values inside passed unchanged, while mouse axes are
  // amounts of motion and have no such limit. The raw reading is clamped in the same way.
  const Case cases[] = {{"Horizontal", 3, 1},   {"Horizontal", -2, -1}, {"Vertical", 1.5f, 1},
                        {"Vertical", -0.25f, -0.25f}, {"Mouse X", 4, 4},   {"Mouse Y", -7, -7}};
  for (const Case& c : cases) {
    input().SetAxis(c.axis, c.set);
    rt().Step();
    EXPECT_EQ(input().GetAxis(c.axis), c.read) << c.axis << " set to " << c.set;
    EXPECT_EQ(input().GetAxisRaw(c.axis), c.read) << c.axis << " set to " << c.set;
  }
}

TEST_F(InputTest, PointerEventsReachTheEntityTheyLandOnAndTheReleaseGoesToThePressedOne) {
  Entity* canvas = rt().CreateEntity("Canvas");
  auto* fire = rt().CreateEntity("Fire", canvas->transform())->AddComponent<PointerProbe>();
  auto* other = rt().CreateEntity("Other", canvas->transform())->AddComponent<PointerProbe>();
  // Pointer 0 goes down on Fire and up over Other, and Fire gets both events. The click then
  // presses and releases on Fire itself, on frames 3 and 4, and the last action names an entity
  // that does not exist, which must end in a warning.
  input().Script()
      .AtFrame(1, InputAction::PointerDown("Canvas/Fire", 0, {10, 10}))
      .AtFrame(2, InputAction::PointerUp("Canvas/Other", 0, {90, 10}))
      .Click("Canvas/Fire", 3, 4)
      .AtFrame(5, InputAction::PointerDown("Canvas/Missing", 1, {1, 1}));
  rt().Step();
  EXPECT_EQ(input().touchCount(), 1);  // a touch pointer is also a touch
  Steps(4);
  EXPECT_EQ(fire->events, (std::vector<std::string>{"down 0", "up 0 elsewhere", "down -1", "up -1 here"}));
  EXPECT_TRUE(other->events.empty());
  EXPECT_TRUE(rt().log().Contains(LogLevel::Warning, "Canvas/Missing"));
}

TEST_F(InputTest, ScriptLoadsFromJsonAndRejectsMalformedSteps) {
  Json steps;
  std::string error;
  // The steps need not be listed in order of time: 0.05 s is frame 3 at 60 fps, yet it stands
  // before a step for frame 2.
  ASSERT_TRUE(ParseJson(R"([{"frame": 1, "keyDown": "W"}, {"frame": 2, "axis": "Mouse X", "value": 2},
      {"time": 0.05, "keyUp": "W"}, {"frame": 2, "touchBegin": 0, "position": [5, 6]}])", steps, error));
  ASSERT_TRUE(input().Script().Load(steps, error)) << error;
  rt().Step();
  EXPECT_TRUE(input().GetKeyDown(KeyCode::W));
  rt().Step();
  EXPECT_EQ(input().GetAxis("Mouse X"), 2);
  EXPECT_EQ(input().GetTouch(0).position, Vector2(5, 6));
  rt().Step();
  EXPECT_TRUE(input().GetKeyUp(KeyCode::W));

  // In order: not a list, no frame or time, an unknown key, no action, two actions in one step, a
  // fractional frame, and a position with one number.
  const char* bad[] = {R"({"frame": 1})", R"([{"keyDown": "W"}])", R"([{"frame": 1, "keyDown": "Banana"}])",
                       R"([{"frame": 1}])", R"([{"frame": 1, "keyDown": "W", "keyUp": "W"}])",
                       R"([{"frame": 1.5, "keyDown": "W"}])", R"([{"frame": 1, "mouseMove": [1]}])"};
  for (const char* text : bad) {
    // Each text is valid JSON, so the refusal has to come from Load and not from the parser.
    ASSERT_TRUE(ParseJson(text, steps, error)) << text;
    ScriptedInput script;
    // Cleared so that the message checked below can come from this Load alone.
    error.clear();
    EXPECT_FALSE(script.Load(steps, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
    // A refused script leaves nothing queued, not even the part before the mistake.
    EXPECT_TRUE(script.finished()) << text;
  }
}

TEST_F(InputTest, PlatformIsASetting) {
  EXPECT_FALSE(input().isMobilePlatform());
  input().SetPlatform(RuntimePlatform::Android);
  EXPECT_TRUE(input().isMobilePlatform());
  KeyCode k;
  EXPECT_TRUE(ParseKeyCode("Alpha1", k));
  EXPECT_EQ(k, KeyCode::Alpha1);
  EXPECT_STREQ(KeyCodeName(KeyCode::Mouse0), "Mouse0");
}

TEST_F(InputTest, JoystickFollowsItsFingerWithinTheUnitCircleAndRecentres) {
  Entity* canvas = rt().CreateEntity("Canvas");
  auto* stick = rt().CreateEntity("Stick", canvas->transform())->AddComponent<Joystick>();
  stick->handleRange = 100;
  stick->deadZone = 0.1f;
  // The pointer id and the finger id are both 0, which ties the later touch moves to the press on
  // the stick. Offsets are measured from the point of the press, (200, 200).
  input().Script()
      .AtFrame(1, InputAction::PointerDown("Canvas/Stick", 0, {200, 200}))
      .AtFrame(2, InputAction::TouchMove(0, {250, 200}))
      .AtFrame(3, InputAction::TouchMove(0, {500, 500}))
      .AtFrame(4, InputAction::TouchMove(0, {205, 200}))
      .AtFrame(5, InputAction::TouchEnd(0, {205, 200}));
  std::vector<Vector2> seen;
  for (int i = 0; i < 5; ++i) {
    rt().Step();
    seen.push_back(stick->Direction());
  }
  EXPECT_EQ(seen[0], Vector2(0, 0));
  // 50 pixels of a range of 100 give 0.5.
  EXPECT_EQ(seen[1], Vector2(0.5f, 0));
  // The finger is (300, 300) away, far past the range, so the length is cut to 1 while the
  // direction is kept: about 0.71 on both axes. Frame 4 is 5 pixels away, 0.05 of the range and
  // below the dead zone of 0.1.
  EXPECT_NEAR(seen[2].magnitude(), 1, 1e-5);
  EXPECT_NEAR(seen[2].x, seen[2].y, 1e-5);
  EXPECT_EQ(seen[3], Vector2(0, 0));  // inside the dead zone
  EXPECT_EQ(seen[4], Vector2(0, 0));
  EXPECT_FALSE(stick->held());
  stick->SetDirection({0, -3});
  // A direction set by code is limited to length 1 as well.
  EXPECT_EQ(stick->Direction(), Vector2(0, -1));
}

TEST_F(InputTest, DragFieldReportsEachFramesMotionAndZeroWhenNotHeld) {
  Entity* canvas = rt().CreateEntity("Canvas");
  auto* field = rt().CreateEntity("Look", canvas->transform())->AddComponent<TouchDragField>();
  input().Script()
      .AtFrame(1, InputAction::PointerDown("Canvas/Look", 1, {300, 300}))
      .AtFrame(2, InputAction::TouchMove(1, {310, 295}))
      .AtFrame(4, InputAction::TouchMove(1, {330, 295}))
      .AtFrame(5, InputAction::TouchEnd(1, {330, 295}))
      .AtFrame(5, InputAction::TouchBegin(2, {0, 0}));  // another finger elsewhere
  std::vector<Vector2> seen;
  for (int i = 0; i < 6; ++i) {
    rt().Step();
    seen.push_back(field->TouchDist);
  }
  // Each entry is the motion since the frame before, not since the press: frame 4 gives 330 - 310
  // = 20. Frame 3 has no move and reads zero, and finger 2, which starts as finger 1 lifts, does
  // not feed the field.
  EXPECT_EQ(seen, (std::vector<Vector2>{{0, 0}, {10, -5}, {0, 0}, {20, 0}, {0, 0}, {0, 0}}));
}

}  // namespace
}  // namespace sk
