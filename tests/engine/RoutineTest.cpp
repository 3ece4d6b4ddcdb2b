// Waiting routines: the waits (game time, frames, predicates, other routines), stopping one or
// all (also from inside), and their end when the entity is deactivated or destroyed, but not
// when the behaviour is only disabled.
#include "EngineTest.h"
#include "platform/engine/Behaviour.h"

namespace sk {

// Counts coroutine frames that are still alive, so a test sees a stopped routine freed.
struct FrameSentinel {
  // Shared by all tests in the process, so the fixture sets it to zero before each one.
  static int& alive() {
    static int n = 0;
    return n;
  }
  // A sentinel is a local of the coroutine body, so it is built when the body first runs and
  // destroyed when the body finishes or its suspended frame is freed.
  FrameSentinel() { ++alive(); }
  ~FrameSentinel() { --alive(); }
  FrameSentinel(const FrameSentinel&) = delete;
  FrameSentinel& operator=(const FrameSentinel&) = delete;
};

class Waiter : public Behaviour {
  SKIRMISH_COMPONENT(Waiter)
 public:
  bool flag = false;
  // Set by the test from StartRoutine's result. That call returns only when the routine reaches
  // its first wait, so the routine may use the handle only after that wait.
  RoutineHandle self;

  // Adds the frame number, so an entry such as "a.end@5" shows in which frame the routine went on.
  void Note(const std::string& what) {
    test::Journal().push_back(what + "@" + std::to_string(runtime().frameCount()));
  }
  void Frame() override {
    if (startInFrame) {
      startInFrame = false;
      StartRoutine(Frames("inFrame", 1));
    }
  }
  void LateFrame() override {
    if (noteLateFrame) Note("LateFrame");
  }
  // The tag is taken by value because a coroutine keeps its parameters in its frame; a reference
  // to the caller's temporary string would dangle after the first wait.
  Routine Seconds(std::string tag, float seconds) {
    FrameSentinel s;
    Note(tag + ".start");
    co_await WaitSeconds(seconds);
    Note(tag + ".end");
  }
  // Has no sentinel and no start note, so it adds only "real.end" to the journal and nothing to
  // the alive count.
  Routine RealSeconds(float seconds) {
    co_await WaitSecondsRealtime(seconds);
    Note("real.end");
  }
  // Writes count + 1 notes over count waits: with 2 it notes .0, waits, notes .1, waits, then
  // notes .end.
  Routine Frames(std::string tag, int count) {
    FrameSentinel s;
    for (int i = 0; i < count; ++i) {
      Note(tag + "." + std::to_string(i));
      co_await WaitFrame();
    }
    Note(tag + ".end");
  }
  Routine Until() {
    FrameSentinel s;
    co_await WaitUntil([this] { return flag; });
    Note("until.end");
  }
  Routine Outer(bool innerWaits) {
    FrameSentinel s;
    Note("outer.start");
    // While Inner waits, both frames are alive, so a waiting Outer counts as two sentinels.
    co_await Inner(innerWaits);
    Note("outer.after");
    co_await WaitFrame();
    Note("outer.end");
  }
  Routine Inner(bool waits) {
    FrameSentinel s;
    Note("inner.start");
    // Without the wait, Inner finishes inside the co_await and Outer goes on in the same call.
    if (waits) co_await WaitSeconds(0.05f);
    Note("inner.end");
  }
  // Stops itself (one or all) between two notes; the note after the next wait never comes.
  Routine StopsItself(bool all) {
    FrameSentinel s;
    Note("self.start");
    co_await WaitFrame();
    // Either stop is called while this body is still running, so the frame cannot be freed here;
    // the routine ends at its next co_await.
    if (all)
      StopAllRoutines();
    else
      StopRoutine(self);
    Note("self.stopped");
    co_await WaitFrame();
    Note("self.never");
  }

  // Starts a routine that stops every routine of this component, this one included, while
  // this one is still running (inside StartRoutine).
  Routine Starter() {
    FrameSentinel s;
    Note("starter.before");
    // StopsAll runs at once up to its own wait, so StopAllRoutines is called two routines deep,
    // before the StartRoutine call that began this one has returned.
    StartRoutine(StopsAll());
    Note("starter.after");
    co_await WaitFrame();
    Note("starter.never");
  }
  Routine StopsAll() {
    FrameSentinel s;
    Note("stopper");
    StopAllRoutines();
    co_await WaitFrame();
    Note("stopper.never");
  }

  bool startInFrame = false;
  bool noteLateFrame = false;
};

SKIRMISH_REGISTER(Waiter, Behaviour) {}

namespace {

using Strings = std::vector<std::string>;

class RoutineTest : public test::EngineTest {
 protected:
  // The Runtime owns the entity and the behaviour; the two plain pointers below are good only
  // while those objects exist.
  RoutineTest() : rt(MakeRuntime()) {
    FrameSentinel::alive() = 0;
    entity = rt->CreateEntity("Waiter");
    waiter = entity->AddComponent<Waiter>();
  }
  std::unique_ptr<Runtime> rt;
  Entity* entity;
  Waiter* waiter;
};

TEST_F(RoutineTest, WaitSecondsCountsScaledGameTime) {
  waiter->StartRoutine(waiter->Seconds("a", 0.5f));
  EXPECT_EQ(TakeJournal(), (Strings{"a.start@0"})) << "a routine runs at once until its first wait";
  // Four steps give 0.4 s, short of 0.5 s; the fifth reaches it, hence frame 5.
  for (int i = 0; i < 4; ++i) rt->Step(0.1f);
  EXPECT_EQ(TakeJournal(), (Strings{}));
  rt->Step(0.1f);
  EXPECT_EQ(TakeJournal(), (Strings{"a.end@5"}));

  rt->SetTimeScale(0.5f);
  waiter->StartRoutine(waiter->Seconds("b", 0.5f));
  // Each 0.1 s step now adds 0.05 s of game time, so ten steps are needed and the end comes in
  // frame 15.
  for (int i = 0; i < 10; ++i) rt->Step(0.1f);
  EXPECT_EQ(TakeJournal(), (Strings{"b.start@5", "b.end@15"})) << "half speed: 0.5 s of game time takes 1 s";
  EXPECT_EQ(FrameSentinel::alive(), 0);

  // At scale 0 the "paused" wait makes no progress and is still pending when the test ends, while
  // three steps of 0.1 s complete the 0.3 s real-time wait.
  rt->SetTimeScale(0);
  waiter->StartRoutine(waiter->Seconds("paused", 0.1f));
  waiter->StartRoutine(waiter->RealSeconds(0.3f));
  for (int i = 0; i < 3; ++i) rt->Step(0.1f);
  EXPECT_EQ(TakeJournal(), (Strings{"paused.start@15", "real.end@18"})) << "real time passes while the game is paused";
}

TEST_F(RoutineTest, WaitFrameResumesAfterFrameBeforeLateFrame) {
  waiter->noteLateFrame = true;
  // The first note comes from StartRoutine itself in frame 0; each step then resumes the routine
  // before LateFrame writes its note.
  waiter->StartRoutine(waiter->Frames("f", 2));
  rt->Step();
  rt->Step();
  EXPECT_EQ(TakeJournal(), (Strings{"f.0@0", "f.1@1", "LateFrame@1", "f.end@2", "LateFrame@2"}));

  waiter->startInFrame = true;
  rt->Step();
  rt->Step();
  EXPECT_EQ(TakeJournal(), (Strings{"inFrame.0@3", "LateFrame@3", "inFrame.end@4", "LateFrame@4"}))
      << "started in Frame: the wait ends in the next frame, not in this frame's resume pass";
}

TEST_F(RoutineTest, WaitUntilChecksOncePerFrame) {
  waiter->StartRoutine(waiter->Until());
  rt->Step();
  rt->Step();
  EXPECT_EQ(TakeJournal(), (Strings{}));
  // Set between frames, so nothing happens until the next step tests the predicate, in frame 3.
  waiter->flag = true;
  rt->Step();
  EXPECT_EQ(TakeJournal(), (Strings{"until.end@3"}));
  waiter->StartRoutine(waiter->Until());
  EXPECT_EQ(TakeJournal(), (Strings{"until.end@3"})) << "a predicate already true does not wait";
}

TEST_F(RoutineTest, AwaitingAnotherRoutine) {
  waiter->StartRoutine(waiter->Outer(true));
  EXPECT_EQ(TakeJournal(), (Strings{"outer.start@0", "inner.start@0"}));
  // Inner waits 0.05 s: one step gives 0.03 s and the second 0.06 s, so it ends in frame 2.
  rt->Step(0.03f);
  EXPECT_EQ(TakeJournal(), (Strings{}));
  rt->Step(0.03f);
  EXPECT_EQ(TakeJournal(), (Strings{"inner.end@2", "outer.after@2"})) << "the awaiting routine goes on at once";
  rt->Step(0.03f);
  EXPECT_EQ(TakeJournal(), (Strings{"outer.end@3"}));

  // Inner does not wait this time, so all four notes are written before StartRoutine returns, and
  // one step finishes the rest.
  waiter->StartRoutine(waiter->Outer(false));
  EXPECT_EQ(TakeJournal(), (Strings{"outer.start@3", "inner.start@3", "inner.end@3", "outer.after@3"}));
  rt->Step();
  EXPECT_EQ(FrameSentinel::alive(), 0);
}

TEST_F(RoutineTest, StopOneOrAll) {
  RoutineHandle a = waiter->StartRoutine(waiter->Frames("a", 10));
  RoutineHandle b = waiter->StartRoutine(waiter->Outer(true));
  waiter->StartRoutine(waiter->Frames("c", 10));
  EXPECT_TRUE(waiter->IsRoutineRunning(a));
  waiter->StopRoutine(a);
  EXPECT_FALSE(waiter->IsRoutineRunning(a));
  waiter->StopRoutine(b);
  // Before the stops four frames were alive: a, Outer, the Inner it awaits, and c. Only c is left.
  EXPECT_EQ(FrameSentinel::alive(), 1) << "stopping the awaiting routine frees the one it awaits too";
  TakeJournal();
  rt->Step();
  EXPECT_EQ(TakeJournal(), (Strings{"c.1@1"}));
  waiter->StopAllRoutines();
  rt->Step();
  EXPECT_EQ(TakeJournal(), (Strings{}));
  EXPECT_EQ(FrameSentinel::alive(), 0);
}

TEST_F(RoutineTest, StopFromInsideTheRoutine) {
  // Both passes use the same Runtime, so the second starts at frame 4, and each must leave no
  // routine behind for the next.
  for (bool all : {false, true}) {
    waiter->self = waiter->StartRoutine(waiter->StopsItself(all));
    waiter->StartRoutine(waiter->Frames("other", 3));
    // Drops the notes written on starting, "self.start" and "other.0", so that only later ones are
    // counted.
    TakeJournal();
    for (int i = 0; i < 4; ++i) rt->Step();
    // The stop happens in the first of the four steps, so the note carries frame 1 in the first
    // pass and frame 5 in the second.
    EXPECT_EQ(Entries("self"), Strings{"self.stopped@" + std::to_string(rt->frameCount() - 3)}) << (all ? "StopAllRoutines" : "StopRoutine")
                                         << ": it runs on to its next wait and never resumes";
    // With StopRoutine the other routine still writes .1, .2 and .end. With StopAllRoutines it
    // writes nothing, which relies on the routine started first also being resumed first.
    EXPECT_EQ(Entries("other").size(), all ? 0u : 3u) << "StopAllRoutines from inside stops the others too";
    EXPECT_FALSE(waiter->IsRoutineRunning(waiter->self));
    EXPECT_EQ(FrameSentinel::alive(), 0);
  }
}

TEST_F(RoutineTest, StoppedByARoutineItStarted) {
  // Started first, so the stop also meets a routine that is suspended and not on the stack.
  waiter->StartRoutine(waiter->Frames("other", 3));
  waiter->StartRoutine(waiter->Starter());
  // No step has run yet: all three frames must be freed by the time the outer StartRoutine
  // returns.
  EXPECT_EQ(FrameSentinel::alive(), 0);
  rt->Step();
  rt->Step();
  EXPECT_EQ(TakeJournal(), (Strings{"other.0@0", "starter.before@0", "stopper@0", "starter.after@0"}))
      << "the starter is still on the stack: it runs on to its next wait, then ends";
  EXPECT_EQ(FrameSentinel::alive(), 0);
}

TEST_F(RoutineTest, DeactivationEndsRoutinesButDisablingDoesNot) {
  waiter->StartRoutine(waiter->Frames("kept", 2));
  waiter->SetEnabled(false);
  rt->Step();
  rt->Step();
  EXPECT_EQ(TakeJournal(), (Strings{"kept.0@0", "kept.1@1", "kept.end@2"})) << "a disabled behaviour's routines run on";

  waiter->StartRoutine(waiter->Frames("ended", 5));
  EXPECT_EQ(FrameSentinel::alive(), 1);
  entity->SetActive(false);
  // Checked without a step, because SetActive itself must free the frame.
  EXPECT_EQ(FrameSentinel::alive(), 0);
  entity->SetActive(true);
  rt->Step();
  EXPECT_EQ(TakeJournal(), (Strings{"ended.0@2"})) << "reactivation does not bring it back";

  Entity* parent = rt->CreateEntity("Parent");
  entity->transform()->SetParent(parent->transform());
  waiter->StartRoutine(waiter->Frames("parent", 5));
  // The entity's own active flag is untouched here; only its parent is switched off.
  parent->SetActive(false);
  EXPECT_EQ(FrameSentinel::alive(), 0) << "the hierarchy's activation counts";

  parent->SetActive(true);
  waiter->StartRoutine(waiter->Frames("destroyed", 5));
  // Takes the child entity and its behaviour along, so entity and waiter must not be used after
  // this.
  rt->Destroy(parent);
  EXPECT_EQ(FrameSentinel::alive(), 0);
}

TEST_F(RoutineTest, AnInactiveEntityCannotStartARoutine) {
  entity->SetActive(false);
  // The coroutine object is created but its body never starts, so there is no note and no
  // sentinel, and the returned handle tests false.
  EXPECT_FALSE(waiter->StartRoutine(waiter->Frames("no", 1)));
  EXPECT_EQ(TakeJournal(), (Strings{}));
  EXPECT_TRUE(rt->log().Contains(LogLevel::Error, "StartRoutine: entity \"Waiter\" is inactive"));
  EXPECT_EQ(FrameSentinel::alive(), 0);
}

TEST_F(RoutineTest, ARoutineDeactivatingItsOwnEntity) {
  // The waiter is passed as a parameter and not captured: parameters live in the coroutine frame,
  // but captures live in the lambda object, a temporary that is gone before the first resume.
  waiter->StartRoutine([](Waiter* w) -> Routine {
    FrameSentinel s;
    co_await WaitFrame();
    // Ends this entity's routines, this running one included, so it still writes "after" and stops
    // at the next wait.
    w->entity()->SetActive(false);
    w->Note("after");
    co_await WaitFrame();
    w->Note("never");
  }(waiter));
  rt->Step();
  rt->Step();
  EXPECT_EQ(TakeJournal(), (Strings{"after@1"}));
  EXPECT_EQ(FrameSentinel::alive(), 0);
}

}  // namespace
}  // namespace sk
