// Several Runtimes in one process: each with its own entities, singletons, clock, settings,
// random generator and log, and each current on the thread that steps it.
#include <atomic>
#include <thread>

#include "EngineTest.h"
#include "platform/engine/Behaviour.h"

namespace sk {

// Checks in every hook that its own Runtime is the current one.
class Witness : public Behaviour {
  SKIRMISH_COMPONENT(Witness)
 public:
  // One counter serves every Runtime and thread in the process, so it is atomic, and it keeps its
  // value from one test to the next.
  static std::atomic<int>& mismatches() {
    static std::atomic<int> n{0};
    return n;
  }
  void Created() override { Check(); }
  void Deactivated() override { Check(); }
  void Destroyed() override { Check(); }
  void Frame() override {
    Check();
    ++frames;
    // Goes through the name registered below, so a call made by message is checked as well as the
    // direct hooks.
    entity()->SendMessage("Poke");
  }
  void Poke() { Check(); }
  int frames = 0;

 private:
  void Check() {
    // Counts instead of asserting, so hooks on either thread add to one total that the test reads
    // at the end.
    if (Runtime::current() != &runtime()) ++mismatches();
  }
};

SKIRMISH_REGISTER(Witness, Behaviour) { t.method("Poke", &Witness::Poke); }

namespace {

class MultiRuntimeTest : public test::EngineTest {};

TEST_F(MultiRuntimeTest, EachRuntimeHasItsOwnWorld) {
  auto a = MakeRuntime("alpha");
  auto b = MakeRuntime("bravo");

  auto* wa = a->CreateEntity("Manager")->AddComponent<Witness>();
  auto* wb = b->CreateEntity("Manager")->AddComponent<Witness>();
  a->SetSingleton(wa);
  b->SetSingleton(wb);
  EXPECT_EQ(a->Singleton<Witness>(), wa);
  EXPECT_EQ(b->Singleton<Witness>(), wb);
  EXPECT_EQ(a->Find("Manager"), wa->entity());
  EXPECT_EQ(b->Find("Manager"), wb->entity());

  // At double speed, 0.5 s of stepping is 30 frames of 1/60 s and moves a's clock by 1.0 s, while
  // b's single step moves its own by 1/60 s.
  a->SetTimeScale(2);
  a->StepFor(0.5f);
  b->Step();
  EXPECT_NEAR(a->time(), 1.0f, 1e-5f);
  EXPECT_NEAR(b->time(), 1.0f / 60.0f, 1e-6f);
  EXPECT_EQ(a->frameCount(), 30);
  EXPECT_EQ(b->frameCount(), 1);
  EXPECT_EQ(wa->frames, 30);

  a->settings().SetString("PlayerName", "Alpha");
  EXPECT_FALSE(b->settings().HasKey("PlayerName"));
  EXPECT_NE(a->settings().file(), b->settings().file());
  EXPECT_NE(a->dataDir(), b->dataDir());

  a->log().Warning("only alpha");
  EXPECT_FALSE(b->log().Contains("only alpha"));

  // No step follows, so the singleton must read as empty as soon as its entity is destroyed.
  a->Destroy(wa->entity());
  EXPECT_EQ(a->Singleton<Witness>(), nullptr);
  EXPECT_EQ(b->Singleton<Witness>(), wb);

  {
    // Work on one Runtime's objects makes that Runtime current for its hooks, whichever
    // Runtime the caller is in.
    Runtime::Scope inAlpha(*a);
    b->Destroy(wb);
    b->CreateEntity("Other")->AddComponent<Witness>()->SetEnabled(false);
    // The switch to b for its hooks must be undone afterwards, or alpha would no longer be current
    // inside its own scope.
    EXPECT_EQ(Runtime::current(), a.get());
  }
  EXPECT_EQ(Witness::mismatches(), 0);
}

TEST_F(MultiRuntimeTest, SameSeedSameDrawsDifferentSeedDifferentDraws) {
  RuntimeOptions o1 = Options("one"), o2 = Options("two"), o3 = Options("three");
  // Only o3 gets its own seed; o1 and o2 differ in name, which must not affect the draws.
  o3.seed = 99;
  Runtime r1(o1), r2(o2), r3(o3);
  std::vector<int> d1, d2, d3;
  for (int i = 0; i < 8; ++i) {
    // The three generators draw in turn, so a shared one would deal its sequence out between them
    // and d1 would differ from d2.
    d1.push_back(r1.random().Range(0, 1000));
    d2.push_back(r2.random().Range(0, 1000));
    d3.push_back(r3.random().Range(0, 1000));
  }
  EXPECT_EQ(d1, d2);
  EXPECT_NE(d1, d3);
}

TEST_F(MultiRuntimeTest, RuntimesSteppedOnTwoThreads) {
  // Clears whatever earlier tests left behind, including hooks that ran while their Runtimes were
  // torn down after their last check.
  Witness::mismatches() = 0;
  // The Runtime is made, stepped and destroyed inside the thread; only the frame count and the
  // error text leave it, through the pointers.
  auto run = [this](const std::string& name, int* frames, std::string* error) {
    auto rt = MakeRuntime(name);
    if (!rt->LoadScene("Arena")) *error = rt->log().Dump();
    for (int i = 0; i < 20; ++i) rt->CreateEntity("W" + std::to_string(i))->AddComponent<Witness>();
    for (int i = 0; i < 200; ++i) {
      rt->Step();
      if (Runtime::current() != nullptr) ++Witness::mismatches();
      // Runs at i = 0, 50, 100 and 150, so entities are also created between steps.
      if (i % 50 == 0) rt->Instantiate(rt->FindTemplate("Squad"), Vector3(), Quaternion::identity());
    }
    *frames = rt->Find("W0")->GetComponent<Witness>()->frames;
  };
  int framesA = 0, framesB = 0;
  std::string errorA, errorB;
  std::thread ta(run, "left", &framesA, &errorA);
  std::thread tb(run, "right", &framesB, &errorB);
  // Both joins must come before the results are read, since the threads write to these locals.
  ta.join();
  tb.join();
  EXPECT_EQ(errorA, "");
  EXPECT_EQ(errorB, "");
  EXPECT_EQ(framesA, 200);
  EXPECT_EQ(framesB, 200);
  EXPECT_EQ(Witness::mismatches(), 0) << "Runtime::current() is the stepping Runtime on each thread, and null outside";
}

}  // namespace
}  // namespace sk
