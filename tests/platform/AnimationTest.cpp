// Animation: damped float parameters, triggers held until a transition consumes them, the
// state table's enter/exit notifications and blends, layers and the IK pass, and the clip
// player's timing (play, queue, cross-fade, default clip).
#include <gtest/gtest.h>

#include "PlatformFixture.h"
#include "platform/anim/AnimationClipPlayer.h"
#include "platform/anim/Animator.h"

namespace sk {
namespace {

using test::PlatformTest;

// Writes down what the animator tells its entity, one line per notification.
class AnimProbe : public Behaviour {
  SKIRMISH_COMPONENT(AnimProbe)
 public:
  std::vector<std::string> log;
  void AnimStateEntered(const AnimStateInfo& s) override { log.push_back("enter " + s.name); }
  void AnimStateExited(const AnimStateInfo& s) override { log.push_back("exit " + s.name); }
  void IkPass(int layer) override {
    auto* a = GetComponent<Animator>();
    // What a body does in its IK pass: aim a hand, then the value is there to read.
    a->SetIKPosition(AvatarIKGoal::RightHand, Vector3(static_cast<float>(layer), 1, 2));
    // Layer 1 leaves the goal at (1, 1, 2), so the x value tells which layer's pass wrote last.
    a->SetIKPositionWeight(AvatarIKGoal::RightHand, 0.5f);
    ikLayers.push_back(layer);
  }
  std::vector<int> ikLayers;
  // Joins the lines with ", " and clears the log, so each expected string holds only what happened
  // since the last call, in order.
  std::string Take() {
    std::string s;
    for (auto& l : log) s += (s.empty() ? "" : ", ") + l;
    log.clear();
    return s;
  }
};
SKIRMISH_REGISTER(AnimProbe, Behaviour) {}

// Base switches its IK pass off while Arms leaves it at the default. Fire lasts 0.2 s (12 frames)
// and then blends back to Idle over 0.1 s (6 frames). The move to Fall gives no duration, so it
// does not blend, and no transition leads out of Fall.
constexpr const char* kSoldierScene = R"({"name": "Body", "entities": [
  {"name": "Soldier", "components": [
    {"type": "Animator", "fields": {
      "layers": [{"name": "Base", "ikPass": false}, {"name": "Arms", "weight": 0.25}],
      "states": [{"name": "Idle", "loop": true}, {"name": "Fire", "length": 0.2}, {"name": "Fall", "loop": true},
                 {"name": "Aim", "layer": 1, "loop": true}],
      "transitions": [
        {"from": "Idle", "to": "Fire", "duration": 0.05, "conditions": [{"parameter": "Shoot", "mode": "If"}]},
        {"from": "Fire", "to": "Idle", "exitTime": 1, "duration": 0.1},
        {"from": "Any", "to": "Fall", "conditions": [{"parameter": "Grounded", "mode": "IfNot"},
                                                     {"parameter": "FallSpeed", "mode": "Greater", "threshold": 2}]}],
      "parameters": [{"name": "Shoot", "type": "Trigger"}, {"name": "Grounded", "type": "Bool", "bool": true},
                     {"name": "FallSpeed", "type": "Float"}, {"name": "Vertical", "type": "Float"},
                     {"name": "WeaponType", "type": "Int", "int": 2}]}},
    {"type": "AnimProbe"}]}]})";

class AnimatorTest : public PlatformTest {
 protected:
  // Loading must leave neither a content error nor a logged one, so a mistake in the table above
  // shows up here and not as a puzzling notification later.
  void LoadSoldier() {
    WriteContent("scenes/Body.json", kSoldierScene);
    ASSERT_TRUE(rt().LoadScene("Body"));
    ASSERT_EQ(rt().lastContentError(), "");
    ASSERT_EQ(rt().log().Count(LogLevel::Error), 0) << rt().log().Dump();
    animator = rt().Find("Soldier")->GetComponent<Animator>();
    probe = rt().Find("Soldier")->GetComponent<AnimProbe>();
  }
  // This animator declares no parameters, and the tests using it set names freely; the soldier's,
  // which declares some, refuses names it does not know.
  Animator* FreeAnimator() { return rt().CreateEntity("Free")->AddComponent<Animator>(); }
  Animator* animator = nullptr;
  AnimProbe* probe = nullptr;
};

TEST_F(AnimatorTest, DampedFloatApproachesItsTargetMonotonicallyAndArrivesWithinHalfASecond) {
  Animator* a = FreeAnimator();
  const float dt = 1.0f / 60;
  std::vector<float> values;
  // Each call moves the value by the dt it is given, so the runtime need not step. Thirty calls
  // make 0.5 s, and values[5], after the sixth, stands at 0.1 s.
  for (int i = 0; i < 30; ++i) {
    a->SetFloat("Vertical", 1, 0.1f, dt);
    values.push_back(a->GetFloat("Vertical"));
  }
  EXPECT_GT(values[0], 0);
  EXPECT_LT(values[0], 0.1f);  // damped, not a jump
  for (std::size_t i = 1; i < values.size(); ++i) EXPECT_GE(values[i], values[i - 1]) << i;
  EXPECT_LE(values.back(), 1);
  EXPECT_GT(values.back(), 0.99f);  // within 1% after 0.5 s
  EXPECT_LT(values[5], 0.6f);       // and not already there after 0.1 s
}

TEST_F(AnimatorTest, EachDampedParameterKeepsItsOwnVelocity) {
  Animator* lone = FreeAnimator();
  Animator* mixed = FreeAnimator();
  const float dt = 1.0f / 60;
  for (int i = 0; i < 20; ++i) {
    lone->SetFloat("Vertical", 1, 0.1f, dt);
    mixed->SetFloat("Vertical", 1, 0.1f, dt);
    // Pulls the other way, further and with another damping time, so a velocity shared between the
    // two parameters would push Vertical off the lone animator's path.
    mixed->SetFloat("Horizontal", -5, 0.3f, dt);
    EXPECT_FLOAT_EQ(mixed->GetFloat("Vertical"), lone->GetFloat("Vertical")) << i;
  }
  // An immediate set also stops the spring: the next damped step starts from rest.
  Animator* fresh = FreeAnimator();
  mixed->SetFloat("Vertical", 0);
  // Had the old velocity survived the reset to 0, this step would go further than the one on the
  // fresh animator.
  mixed->SetFloat("Vertical", 1, 0.1f, dt);
  fresh->SetFloat("Vertical", 1, 0.1f, dt);
  EXPECT_FLOAT_EQ(mixed->GetFloat("Vertical"), fresh->GetFloat("Vertical"));
}

TEST_F(AnimatorTest, TriggerFiresOneTransitionAndBlendsNotifyEnterAtStartAndExitAtEnd) {
  LoadSoldier();
  // The first step enters a starting state on each layer: Idle on Base, Aim on Arms.
  Steps(1);
  EXPECT_EQ(probe->Take(), "enter Idle, enter Aim");
  animator->SetTrigger("Shoot");
  Steps(1);
  // Only the entry is told here. Idle is still fading out, and its exit follows when the blend
  // ends.
  EXPECT_EQ(probe->Take(), "enter Fire");
  EXPECT_FALSE(animator->GetBool("Shoot"));  // consumed
  EXPECT_TRUE(animator->IsInTransition(0));
  EXPECT_EQ(animator->GetNextAnimatorStateInfo(0).name, "Fire");
  Steps(3);  // the 0.05 s blend
  EXPECT_EQ(probe->Take(), "exit Idle");
  EXPECT_FALSE(animator->IsInTransition(0));
  EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Fire"));
  // Set while nothing can use it, the trigger waits...
  animator->SetTrigger("Shoot");
  // Only the transition out of Idle reads Shoot, and the current state is Fire, so nothing
  // consumes it.
  Steps(6);
  EXPECT_TRUE(animator->GetBool("Shoot"));
  EXPECT_EQ(probe->Take(), "");
  // ...until Fire has played its 0.2 s and blended back to Idle, which then uses it at once.
  Steps(12);
  // Since Fire began 3 + 6 + 12 = 21 frames have passed, enough for its 12 frames and the 6 of the
  // blend back. The second Fire is still blending in, so there is no "exit Idle" yet.
  EXPECT_EQ(probe->Take(), "enter Idle, exit Fire, enter Fire");
  EXPECT_FALSE(animator->GetBool("Shoot"));
  // A reset trigger fires nothing.
  Steps(30);
  // The 30 frames let the second shot run out and return to Idle, the one state where Shoot could
  // fire; its lines are dropped so that the last check sees only the reset trigger.
  probe->Take();
  animator->SetTrigger("Shoot");
  animator->ResetTrigger("Shoot");
  Steps(5);
  EXPECT_EQ(probe->Take(), "");
}

TEST_F(AnimatorTest, AnyStateTransitionNeedsAllItsConditions) {
  LoadSoldier();
  Steps(1);
  probe->Take();
  animator->SetBool("Grounded", false);
  animator->SetFloat("FallSpeed", 1);
  // Grounded now meets its condition but a FallSpeed of 1 is not above the threshold of 2, so one
  // condition of two holds.
  Steps(2);
  EXPECT_EQ(probe->Take(), "");
  animator->SetFloat("FallSpeed", 3);
  Steps(1);
  // Even without a blend the new state is entered before the old one is exited, so code that
  // handles both must not expect the exit first.
  EXPECT_EQ(probe->Take(), "enter Fall, exit Idle");  // no blend: both in one frame
  Steps(3);
  // Both conditions still hold and "Any" would cover Fall too, so without that rule Fall would be
  // entered again each frame.
  EXPECT_EQ(probe->Take(), "");  // not again into the state it is in
  // Never set by the test: this is the starting value from the scene.
  EXPECT_EQ(animator->GetInteger("WeaponType"), 2);
}

TEST_F(AnimatorTest, PlayJumpsAndCrossFadeBlendsFromCode) {
  LoadSoldier();
  Steps(1);
  probe->Take();
  EXPECT_TRUE(animator->Play("Fall"));
  // No step lies between: Play changes the state and notifies within the call itself.
  EXPECT_EQ(probe->Take(), "enter Fall, exit Idle");
  EXPECT_TRUE(animator->CrossFade("Idle", 0.1f));
  EXPECT_EQ(probe->Take(), "enter Idle");
  EXPECT_TRUE(animator->IsInTransition(0));
  // Six frames are the 0.1 s of the cross-fade.
  Steps(6);
  EXPECT_EQ(probe->Take(), "exit Fall");
  // A state is looked for on the layer asked for, and a refusal returns false without leaving the
  // current state.
  EXPECT_FALSE(animator->Play("Aim", 0));  // Aim lives on layer 1
  EXPECT_FALSE(animator->Play("Swim"));
  EXPECT_EQ(probe->Take(), "");
}

TEST_F(AnimatorTest, IkPassRunsForLayersWithItSwitchedOnAndGoalsReadBack) {
  LoadSoldier();
  EXPECT_EQ(animator->layerCount(), 2);
  EXPECT_FLOAT_EQ(animator->GetLayerWeight(1), 0.25f);
  animator->SetLayerWeight(1, 3);
  // The weight is clamped: 3 becomes 1.
  EXPECT_FLOAT_EQ(animator->GetLayerWeight(1), 1);
  EXPECT_EQ(animator->GetLayerIndex("Arms"), 1);
  Steps(2);
  // Two steps give one pass each for layer 1 and none for layer 0.
  EXPECT_EQ(probe->ikLayers, (std::vector<int>{1, 1}));
  EXPECT_EQ(animator->GetIKPosition(AvatarIKGoal::RightHand), Vector3(1, 1, 2));
  EXPECT_FLOAT_EQ(animator->GetIKPositionWeight(AvatarIKGoal::RightHand), 0.5f);
  animator->SetLookAtPosition({0, 2, 5});
  animator->SetLookAtWeight(0.8f);
  EXPECT_EQ(animator->lookAtPosition(), Vector3(0, 2, 5));
  EXPECT_FLOAT_EQ(animator->lookAtWeight(), 0.8f);
  animator->SetEnabled(false);  // a disabled animator runs no IK pass
  Steps(1);
  EXPECT_EQ(probe->ikLayers.size(), 2u);
  // A layer that does not exist reads as weight 0 with a warning, so a wrong index does not stop
  // the game.
  EXPECT_EQ(animator->GetLayerWeight(7), 0);
  EXPECT_TRUE(rt().log().Contains(LogLevel::Warning, "no layer 7"));
}

TEST_F(AnimatorTest, DeclaredParametersRefuseUnknownNamesAndWrongTypes) {
  LoadSoldier();
  // Misspelt on purpose: a name missing from the declared list is refused and not added.
  animator->SetFloat("Speeed", 1);
  animator->SetBool("Vertical", true);
  // The Bool call before this one is refused, yet the parameter stays a Float and still takes a
  // value of its own type.
  animator->SetFloat("Vertical", 0.5f);
  EXPECT_FALSE(animator->HasParameter("Speeed"));
  EXPECT_FLOAT_EQ(animator->GetFloat("Vertical"), 0.5f);
  EXPECT_TRUE(rt().log().Contains(LogLevel::Warning, "no parameter \"Speeed\""));
  EXPECT_TRUE(rt().log().Contains(LogLevel::Warning, "\"Vertical\" is a Float, not a Bool"));
}

TEST_F(AnimatorTest, BrokenStateTableIsReportedOnceWithThePath) {
  // Two mistakes: transition 0 leads to a state that is not in the table, and transition 1 has
  // neither a condition nor an exit time, so nothing could say when it fires.
  WriteContent("scenes/Bad.json", R"({"name": "Bad", "entities": [{"name": "Rig", "components": [
    {"type": "Animator", "fields": {"states": [{"name": "Idle"}],
      "transitions": [{"from": "Idle", "to": "Run", "conditions": [{"parameter": "Go"}]},
                      {"from": "Idle", "to": "Idle"}]}}]}]})");
  // A broken state table does not make the scene fail to load; the mistakes show only in the log.
  ASSERT_TRUE(rt().LoadScene("Bad"));
  Steps(3);
  EXPECT_TRUE(rt().log().Contains(LogLevel::Error, "Animator \"Rig\": transition 0 (Idle -> Run): no state \"Run\""))
      << rt().log().Dump();
  EXPECT_TRUE(rt().log().Contains(LogLevel::Error, "needs a condition or an exit time"));
  // Three frames have run, so a check repeated each frame would have logged more than these two.
  EXPECT_EQ(rt().log().Count(LogLevel::Error), 2);
}

// ---- Clip player ----

class ClipPlayerTest : public PlatformTest {
 protected:
  // The assets are written before the scene that names them is loaded. In frames the clips last 30
  // (OpenMenu), 15 (CloseMenu) and 60 (Spin), and with playAutomatically off each test starts in
  // silence.
  void SetUp() override {
    WriteContent("assets.json", R"({"animation": [{"name": "OpenMenu", "length": 0.5},
        {"name": "CloseMenu", "length": 0.25}, {"name": "Spin", "length": 1}]})");
    WriteContent("scenes/Menu.json", R"({"name": "Menu", "entities": [{"name": "Panel", "components": [
        {"type": "AnimationClipPlayer", "fields": {"clip": "Spin", "clips": ["OpenMenu", "CloseMenu"],
                                                    "playAutomatically": false}}]}]})");
    ASSERT_TRUE(rt().LoadScene("Menu"));
    ASSERT_EQ(rt().lastContentError(), "");
    player = rt().Find("Panel")->GetComponent<AnimationClipPlayer>();
  }
  AnimationClipPlayer* player = nullptr;
};

TEST_F(ClipPlayerTest, ClipPlaysForItsLengthOfGameTime) {
  EXPECT_FALSE(player->IsPlaying());
  ASSERT_TRUE(player->Play("OpenMenu"));
  // One frame short of the end.
  Steps(29);
  EXPECT_TRUE(player->IsPlaying("OpenMenu"));
  EXPECT_EQ(player->currentClip()->name, "OpenMenu");
  Steps(1);  // 30 frames = 0.5 s
  EXPECT_FALSE(player->IsPlaying());
  // A clip that has run out leaves no current clip, so callers must be ready for null.
  EXPECT_EQ(player->currentClip(), nullptr);
  // Half speed game time: twice the frames.
  rt().SetTimeScale(0.5f);
  player->Play("CloseMenu");
  // At half speed a frame adds 1/120 s of game time, so the 0.25 s clip needs 30 frames instead of
  // 15.
  Steps(29);
  EXPECT_TRUE(player->IsPlaying());
  Steps(1);
  EXPECT_FALSE(player->IsPlaying());
}

TEST_F(ClipPlayerTest, QueuedClipStartsWhenTheCurrentOneEnds) {
  player->Play("OpenMenu");
  Steps(6);  // 0.1 s in
  ASSERT_TRUE(player->PlayQueued("CloseMenu"));
  EXPECT_FALSE(player->IsPlaying("CloseMenu"));
  // 6 + 24 = 30 frames: OpenMenu ends and the queued clip takes over in that same frame.
  Steps(24);
  EXPECT_EQ(player->currentClip()->name, "CloseMenu");
  EXPECT_FALSE(player->IsPlaying("OpenMenu"));
  Steps(14);
  EXPECT_TRUE(player->IsPlaying("CloseMenu"));
  Steps(1);  // 0.25 s after the open clip ended
  EXPECT_FALSE(player->IsPlaying());
  // Queued with nothing playing: plays at once.
  player->PlayQueued("OpenMenu");
  EXPECT_TRUE(player->IsPlaying("OpenMenu"));
}

TEST_F(ClipPlayerTest, CrossFadeSwitchesTheCurrentClipAtOnceAndFadesTheOldOneOut) {
  player->Play("OpenMenu");
  Steps(3);
  ASSERT_TRUE(player->CrossFade("CloseMenu", 0.1f));
  EXPECT_EQ(player->currentClip()->name, "CloseMenu");
  // During a fade two clips count as playing, while currentClip names only the new one.
  EXPECT_TRUE(player->IsPlaying("OpenMenu"));  // fading
  Steps(6);
  EXPECT_FALSE(player->IsPlaying("OpenMenu"));
  EXPECT_TRUE(player->IsPlaying("CloseMenu"));
  // CloseMenu has played 6 of its 15 frames. Starting over gives it all 15 again; without this it
  // would end after 9 more, before the 14 stepped below.
  player->Rewind();
  EXPECT_FLOAT_EQ(player->time(), 0);
  Steps(14);
  EXPECT_TRUE(player->IsPlaying("CloseMenu"));
}

TEST_F(ClipPlayerTest, DefaultClipPlaysOnActivationAndLoopingNeverEnds) {
  player->playAutomatically = true;
  player->wrapMode = WrapMode::Loop;
  // The switch was set after the panel had loaded, so it takes an off and on to make the default
  // clip start. That clip is "clip" (Spin), not one from the "clips" list.
  player->entity()->SetActive(false);
  EXPECT_FALSE(player->IsPlaying());
  player->entity()->SetActive(true);
  EXPECT_EQ(player->currentClip()->name, "Spin");
  // Spin lasts 60 frames, so this runs past its end three times.
  Steps(200);
  EXPECT_TRUE(player->IsPlaying("Spin"));
}

// What a menu script sees of the clip in its own Frame, before the animation step runs.
class ClipWatcher : public Behaviour {
  SKIRMISH_COMPONENT(ClipWatcher)
 public:
  AnimationClipPlayer* player = nullptr;
  std::vector<std::string> seen;  // the current clip each frame ("-" for none)
  // Asks only through currentClip, as a menu script would, so the list shows what game code is
  // told and not what the player holds after the step.
  void Frame() override {
    const AnimationClip* c = player->currentClip();
    seen.push_back(c ? c->name : "-");
  }
};
SKIRMISH_REGISTER(ClipWatcher, Behaviour) {}

TEST_F(ClipPlayerTest, GameCodeSeesTheClipEndInTheFrameThatReachesItsLength) {
  auto* watcher = rt().CreateEntity("Watcher")->AddComponent<ClipWatcher>();
  watcher->player = player;
  player->Play("CloseMenu");  // 0.25 s: 15 frames
  player->PlayQueued("OpenMenu");
  Steps(15);
  // This is the 15th frame, where CloseMenu reaches 0.25 s. The watcher asks before the animation
  // step, so the player must already count the current frame's time when it answers.
  EXPECT_EQ(watcher->seen.back(), "OpenMenu");  // not a frame late
  // Index 13 is the 14th frame, the last one that still shows the old clip.
  EXPECT_EQ(watcher->seen[13], "CloseMenu");
  // The queued clip starts from its beginning and inherits no time from the one before.
  EXPECT_NEAR(player->time(), 0, 1e-6);
  Steps(29);
  EXPECT_TRUE(player->IsPlaying("OpenMenu"));
  // The 30th frame of OpenMenu, and with nothing queued the watcher sees no clip in it.
  rt().Step();
  EXPECT_EQ(watcher->seen.back(), "-");
  EXPECT_FALSE(player->IsPlaying());
}

TEST_F(ClipPlayerTest, UnknownClipIsRefusedAndNothingChanges) {
  player->Play("OpenMenu");
  EXPECT_FALSE(player->Play("Dance"));
  EXPECT_FALSE(player->CrossFade("Dance"));
  EXPECT_FALSE(player->PlayQueued("Dance"));
  // The name is checked before anything is stopped, so a refused call leaves the running clip
  // alone.
  EXPECT_EQ(player->currentClip()->name, "OpenMenu");
  EXPECT_TRUE(rt().log().Contains(LogLevel::Warning, "no clip \"Dance\""));
  // An exact comparison is fine here because 0.25 has an exact binary form.
  EXPECT_EQ(player->GetClip("CloseMenu")->length, 0.25f);
}

}  // namespace
}  // namespace sk
