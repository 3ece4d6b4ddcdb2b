// The frame loop: the order of its phases, fixed physics steps caught up by an accumulator,
// the scaled game clock and the clamp on long frames.
#include "EngineTest.h"
#include "platform/engine/Behaviour.h"

namespace sk {

// Counts physics steps and records the time values each hook sees.
class StepProbe : public Behaviour {
  SKIRMISH_COMPONENT(StepProbe)
 public:
  // Public so that a test can set it back to zero between two stretches and count the steps of the
  // second alone.
  int physicsSteps = 0;
  // The same call, runtime().deltaTime(), fills both lists. They differ because the clock answers
  // with the fixed step inside PhysicsStep and with the frame's own time inside Frame.
  std::vector<float> physicsDeltas, frameDeltas;
  void FirstFrame() override { test::Journal().push_back("FirstFrame"); }
  void PhysicsStep() override {
    ++physicsSteps;
    physicsDeltas.push_back(runtime().deltaTime());
    test::Journal().push_back("PhysicsStep");
  }
  void Frame() override {
    frameDeltas.push_back(runtime().deltaTime());
    test::Journal().push_back("Frame");
  }
  void LateFrame() override { test::Journal().push_back("LateFrame"); }
};

SKIRMISH_REGISTER(StepProbe, Behaviour) {}

// A component of the drawing and animation layers' hooks.
class HudProbe : public Behaviour {
  SKIRMISH_COMPONENT(HudProbe)
 public:
  // Writes the entity's name instead of the hook's, so the journal shows the order in which
  // entities are visited.
  void Frame() override { test::Journal().push_back(name()); }
  // The bodies are empty because overriding is what counts: ComponentsWithHook lists this class
  // under kHookDrawHud and kHookIkPass, and not under kHookLateFrame, which it leaves alone.
  void DrawHud() override {}
  void IkPass(int) override {}
};

SKIRMISH_REGISTER(HudProbe, Behaviour) {}

namespace {

using Strings = std::vector<std::string>;

// A platform layer listening at every phase.
class PhaseRecorder : public RuntimeService {
 public:
  explicit PhaseRecorder(Runtime& rt) {
    for (FramePhase p : {FramePhase::Input, FramePhase::Network, FramePhase::PhysicsWorld, FramePhase::Animation,
                         FramePhase::Draw, FramePhase::EndOfFrame})
      rt.AddPhaseListener(p, this);
  }
  void OnPhase(FramePhase phase) override {
    // Indexed by the numeric value of the phase, so these names must stand in the order of the
    // FramePhase enumerators, counted from 0. A phase out of place here would be journalled under
    // another's name.
    static const char* const names[] = {"Input", "Network", "PhysicsWorld", "Animation", "Draw", "EndOfFrame"};
    test::Journal().push_back(names[static_cast<int>(phase)]);
  }
};

class FrameLoopTest : public test::EngineTest {
 protected:
  FrameLoopTest() : rt(MakeRuntime()) {}
  StepProbe* AddProbe() { return rt->CreateEntity("Probe")->AddComponent<StepProbe>(); }
  std::unique_ptr<Runtime> rt;
};

TEST_F(FrameLoopTest, PhasesRunInTheirFixedOrder) {
  // Called for its effect: the recorder has to exist and be listening before the first Step, or
  // that frame's phases go unrecorded.
  rt->Service<PhaseRecorder>();
  AddProbe();
  // Exactly one fixed step of 0.02 s, hence one PhysicsStep.
  rt->Step(0.02f);
  EXPECT_EQ(TakeJournal(), (Strings{"Input", "Network", "FirstFrame", "PhysicsStep", "PhysicsWorld", "Frame",
                                    "LateFrame", "Animation", "Draw", "EndOfFrame"}))
      << "FirstFrame comes before the first PhysicsStep too";
  // Half a fixed step, so the accumulator has too little to spend. PhysicsWorld drops out together
  // with PhysicsStep, while the other phases still run.
  rt->Step(0.01f);
  EXPECT_EQ(TakeJournal(), (Strings{"Input", "Network", "Frame", "LateFrame", "Animation", "Draw", "EndOfFrame"}))
      << "a frame shorter than the fixed step may have no physics step";
}

TEST_F(FrameLoopTest, FixedStepsCatchUpWithTheClock) {
  StepProbe* probe = AddProbe();
  rt->StepFor(1.0f);
  EXPECT_EQ(rt->frameCount(), 60);
  EXPECT_EQ(probe->physicsSteps, 50) << "1 s of 1/60 s frames holds 50 steps of 0.02 s";
  EXPECT_NEAR(rt->time(), 1.0f, 1e-5f);
  for (float dt : probe->physicsDeltas) ASSERT_EQ(dt, 0.02f) << "deltaTime inside PhysicsStep is the fixed step";
  for (float dt : probe->frameDeltas) ASSERT_FLOAT_EQ(dt, 1.0f / 60.0f);

  // A new step length takes effect on a running clock: 0.5 s / 0.01 s = 50 steps.
  rt->SetFixedDeltaTime(0.01f);
  probe->physicsSteps = 0;
  rt->StepFor(0.5f);
  EXPECT_EQ(probe->physicsSteps, 50);
}

TEST_F(FrameLoopTest, TimeScaleSlowsTheGameClockAndThePhysics) {
  StepProbe* probe = AddProbe();
  // The accumulator is fed with scaled time: 1 s of real time gives 0.5 s of game time, and 0.5 /
  // 0.02 = 25 steps.
  rt->SetTimeScale(0.5f);
  rt->StepFor(1.0f);
  EXPECT_NEAR(rt->time(), 0.5f, 1e-5f);
  EXPECT_NEAR(rt->realtimeSinceStartup(), 1.0, 1e-5);
  EXPECT_EQ(probe->physicsSteps, 25);
  EXPECT_FLOAT_EQ(rt->deltaTime(), 0.5f / 60.0f);
  EXPECT_FLOAT_EQ(rt->unscaledDeltaTime(), 1.0f / 60.0f);

  rt->SetTimeScale(0);
  rt->Step();
  EXPECT_EQ(rt->deltaTime(), 0.0f);
  EXPECT_EQ(probe->physicsSteps, 25) << "a paused clock takes no physics steps";
  // Negative scales are raised to zero, so the game clock can stop but not run backwards.
  rt->SetTimeScale(-3);
  EXPECT_EQ(rt->timeScale(), 0.0f);
}

TEST_F(FrameLoopTest, ComponentsWithAHookComeInTreeOrder) {
  // B is created before A1, yet the expected order is Root, A, A1, B: a parent, then each child
  // with everything below it. Order of creation would put B ahead of A1.
  Entity* root = rt->CreateEntity("Root");
  Entity* a = rt->CreateEntity("A", root->transform());
  rt->CreateEntity("B", root->transform());
  rt->CreateEntity("A1", a->transform());
  Entity* copy = rt->Instantiate(root);  // registered as one tree
  // The probes go on the copy, so the original tree stays silent in the journal.
  for (Entity* e : {copy, copy->FindChild("A"), copy->FindChild("A/A1"), copy->FindChild("B")})
    e->AddComponent<HudProbe>();
  Entity* copy2 = rt->Instantiate(copy);
  // Destroyed outside a frame, so it is gone before the Step and copy2 alone answers.
  rt->Destroy(copy);
  rt->Step();
  EXPECT_EQ(TakeJournal(), (Strings{"Root", "A", "A1", "B"}));

  // Disabling A's component hides that one component, and A1 below it stays listed. Switching off
  // the entity B takes B's component out, which leaves Root and A1.
  copy2->FindChild("A")->GetComponent<HudProbe>()->SetEnabled(false);
  copy2->FindChild("B")->SetActive(false);
  std::vector<Component*> expected{copy2->GetComponent<HudProbe>(), copy2->FindChild("A/A1")->GetComponent<HudProbe>()};
  EXPECT_EQ(rt->ComponentsWithHook(kHookDrawHud), expected) << "active and enabled ones only";
  EXPECT_EQ(rt->ComponentsWithHook(kHookIkPass), expected);
  EXPECT_EQ(rt->ComponentsWithHook(kHookLateFrame).size(), 0u);
}

TEST_F(FrameLoopTest, ALongFrameIsClamped) {
  StepProbe* probe = AddProbe();
  // The clamp leaves 1/3 s, and 0.3333 / 0.02 = 16.67, so 16 whole steps run. The unscaled delta
  // still reports the full 5 s.
  rt->Step(5.0f);
  EXPECT_FLOAT_EQ(rt->deltaTime(), 1.0f / 3.0f) << "maximumDeltaTime bounds one frame of game time";
  EXPECT_EQ(probe->physicsSteps, 16);
  EXPECT_FLOAT_EQ(rt->unscaledDeltaTime(), 5.0f);

  // With short fixed steps a clamped frame still owes 66 of them: at most 16 run, and the rest
  // is dropped rather than carried into the next frames.
  rt->SetFixedDeltaTime(0.005f);
  probe->physicsSteps = 0;
  rt->Step(5.0f);
  EXPECT_EQ(probe->physicsSteps, 16);
  // 0.0125 / 0.005 = 2.5, so two whole steps are added to the 16 already counted. A carried
  // backlog would push the count well past 18.
  rt->Step(0.0125f);
  EXPECT_EQ(probe->physicsSteps, 18) << "the next frame takes its own steps only";
}

}  // namespace
}  // namespace sk
