// The order of lifecycle hooks: for entities created at run time, built by a scene load, and
// living under an inactive parent; enable switches, hierarchy changes and destruction,
// including destruction requested from inside a hook.
#include <functional>

#include "EngineTest.h"
#include "platform/engine/Behaviour.h"
#include "platform/engine/Transform.h"

namespace sk {

// Writes every hook it gets into the journal as "<entity>.<hook>". Tests hang extra behaviour
// on a hook through `onHook`.
class HookProbe : public Behaviour {
  SKIRMISH_COMPONENT(HookProbe)
 public:
  // One slot shared by every probe, because scenes and templates build probes that no test could
  // hand a callback to. The callbacks capture locals by reference, so the slot must be emptied
  // before those locals end.
  static std::function<void(HookProbe&, const std::string&)>& onHook() {
    static std::function<void(HookProbe&, const std::string&)> fn;
    return fn;
  }
  void Created() override { Note("Created"); }
  void Activated() override { Note("Activated"); }
  void Deactivated() override { Note("Deactivated"); }
  void FirstFrame() override { Note("FirstFrame"); }
  void Frame() override { Note("Frame"); }
  void LateFrame() override { Note("LateFrame"); }
  void Destroyed() override { Note("Destroyed"); }
  void AppPaused(bool) override { Note("AppPaused"); }
  void AppQuitting() override { Note("AppQuitting"); }

 private:
  // The entry is written before the callback runs, so hooks that the callback sets off appear
  // after the one that caused them.
  void Note(const char* hook) {
    test::Journal().push_back(name() + "." + hook);
    // The slot is empty in many tests, and calling an empty std::function throws.
    if (onHook()) onHook()(*this, hook);
  }
};

SKIRMISH_REGISTER(HookProbe, Behaviour) {}

namespace {

using Strings = std::vector<std::string>;

class LifecycleTest : public test::EngineTest {
 protected:
  LifecycleTest() : rt(MakeRuntime()) {}
  // A destructor's body runs before the members are destroyed. The callback is therefore gone when
  // rt shuts down and raises the last hooks, which would otherwise reach into a finished test's
  // locals.
  ~LifecycleTest() override { HookProbe::onHook() = nullptr; }
  std::unique_ptr<Runtime> rt;
};

TEST_F(LifecycleTest, EntityCreatedAtRunTime) {
  Entity* e = rt->CreateEntity("Made");
  // Created and Activated run inside AddComponent, before it returns; FirstFrame waits for the
  // next Step.
  auto* probe = e->AddComponent<HookProbe>();
  EXPECT_EQ(TakeJournal(), (Strings{"Made.Created", "Made.Activated"}));
  rt->Step();
  rt->Step();
  EXPECT_EQ(TakeJournal(), (Strings{"Made.FirstFrame", "Made.Frame", "Made.LateFrame", "Made.Frame",
                                    "Made.LateFrame"}));

  probe->SetEnabled(false);
  rt->Step();
  EXPECT_EQ(TakeJournal(), (Strings{"Made.Deactivated"})) << "a disabled behaviour gets no Frame";
  probe->SetEnabled(true);
  rt->Step();
  EXPECT_EQ(TakeJournal(), (Strings{"Made.Activated", "Made.Frame", "Made.LateFrame"}))
      << "FirstFrame runs once only";

  e->SetActive(false);
  e->SetActive(true);
  // No frame is running, so Deactivated and Destroyed run inside this call and no Step is needed.
  rt->Destroy(e);
  EXPECT_EQ(TakeJournal(), (Strings{"Made.Deactivated", "Made.Activated", "Made.Deactivated", "Made.Destroyed"}));
}

TEST_F(LifecycleTest, FirstFrameWaitsForABehaviourSwitchedOffBeforeIt) {
  auto* probe = rt->CreateEntity("Late")->AddComponent<HookProbe>();
  // Switched off before any Step, so FirstFrame stays owed and is paid in the first frame after
  // the behaviour comes back on.
  probe->SetEnabled(false);
  rt->Step();
  TakeJournal();
  probe->SetEnabled(true);
  rt->Step();
  // Off and on again between two frames raises both switch hooks but does not bring FirstFrame
  // back.
  probe->SetEnabled(false);
  probe->SetEnabled(true);
  rt->Step();
  EXPECT_EQ(TakeJournal(), (Strings{"Late.Activated", "Late.FirstFrame", "Late.Frame", "Late.LateFrame",
                                    "Late.Deactivated", "Late.Activated", "Late.Frame", "Late.LateFrame"}));
}

TEST_F(LifecycleTest, EntityCreatedDuringAFrameStartsBeforeItsFirstFrame) {
  rt->CreateEntity("Spawner")->AddComponent<HookProbe>();
  HookProbe::onHook() = [&](HookProbe& p, const std::string& hook) {
    // The Find keeps the second frame from spawning another entity.
    if (p.name() == "Spawner" && hook == "Frame" && !rt->Find("Spawned"))
      rt->CreateEntity("Spawned")->AddComponent<HookProbe>();
  };
  rt->Step();
  rt->Step();
  // Two frames ran but there is one Frame and one LateFrame: the new entity sits out the rest of
  // the frame it was born in, the late phase included.
  EXPECT_EQ(Entries("Spawned"), (Strings{"Spawned.Created", "Spawned.Activated", "Spawned.FirstFrame", "Spawned.Frame",
                                         "Spawned.LateFrame"}))
      << "Created and Activated at once; FirstFrame before its first Frame";
}

TEST_F(LifecycleTest, SceneLoad) {
  std::vector<std::string> atLoad;
  // Takes the journal from inside the event, which shows that the hooks of the load have run by
  // then. It also empties the journal, so the checks below start afresh.
  rt->sceneLoaded.Subscribe([&](const SceneInfo&) { atLoad = TakeJournal(); });
  ASSERT_TRUE(rt->LoadScene("Lifecycle")) << rt->log().Dump();
  EXPECT_EQ(atLoad, (Strings{"Root.Created", "Root.Activated", "Child.Created", "Child.Activated", "Off.Created"}))
      << "inactive entities are not created; a disabled behaviour is created but not activated";
  rt->Step();
  // Each FirstFrame comes before the first Frame of any entity, so one behaviour's Frame can rely
  // on what another prepared.
  EXPECT_EQ(TakeJournal(), (Strings{"Root.FirstFrame", "Child.FirstFrame", "Root.Frame", "Child.Frame",
                                    "Root.LateFrame", "Child.LateFrame"}));

  // Created already ran during the load, so enabling adds Activated alone.
  rt->Find("Off")->GetComponent<HookProbe>()->SetEnabled(true);
  EXPECT_EQ(TakeJournal(), (Strings{"Off.Activated"}));
}

TEST_F(LifecycleTest, UnderAnInactiveParent) {
  ASSERT_TRUE(rt->LoadScene("Lifecycle"));
  Entity* sleeper = nullptr;
  // AllEntities includes inactive entities, so the sleeping one can be picked out by name.
  for (Entity* e : rt->AllEntities())
    if (e->name() == "Sleeper") sleeper = e;
  ASSERT_NE(sleeper, nullptr);
  // Late is active itself and held back by its parent alone, which is why activeSelf and
  // activeInHierarchy differ below.
  Entity* late = rt->CreateEntity("Late", sleeper->transform());
  late->AddComponent<HookProbe>();
  rt->Instantiate(rt->FindTemplate("Probe").entity.get(), sleeper->transform());
  // This first frame uses up the FirstFrame hooks of Root and Child, so the next one shows just
  // the hooks that recur.
  rt->Step();
  TakeJournal();
  rt->Step();
  EXPECT_EQ(TakeJournal(), (Strings{"Root.Frame", "Child.Frame", "Root.LateFrame", "Child.LateFrame"}))
      << "nothing below the inactive parent runs, not even Created";
  EXPECT_FALSE(late->activeInHierarchy());
  EXPECT_TRUE(late->activeSelf());

  // Wakes the tree from the top down, and each entity gets both of its hooks before the next one
  // is touched. Kid came with the scene; Late and the Probe instance with its Inner child were
  // added while the parent slept.
  sleeper->SetActive(true);
  EXPECT_EQ(TakeJournal(), (Strings{"Sleeper.Created", "Sleeper.Activated", "Kid.Created", "Kid.Activated",
                                    "Late.Created", "Late.Activated", "Probe.Created", "Probe.Activated",
                                    "Inner.Created", "Inner.Activated"}));
  sleeper->SetActive(false);
  sleeper->SetActive(true);
  EXPECT_EQ(Entries("Late"), (Strings{"Late.Deactivated", "Late.Activated"})) << "Created runs once";
}

TEST_F(LifecycleTest, ReparentingFollowsTheNewHierarchy) {
  Entity* off = rt->CreateEntity("Shelf");
  off->SetActive(false);
  Entity* e = rt->CreateEntity("Moved");
  e->AddComponent<HookProbe>();
  Entity* child = rt->CreateEntity("Below", e->transform());
  child->AddComponent<HookProbe>();
  TakeJournal();

  // Moving under an inactive parent has the same effect as switching the entity off, and the hooks
  // run inside SetParent, parent before child.
  e->transform()->SetParent(off->transform());
  EXPECT_EQ(TakeJournal(), (Strings{"Moved.Deactivated", "Below.Deactivated"}));
  // Below is already inactive through its ancestors, so this raises no hook. It just decides what
  // happens on the way back.
  child->SetActive(false);
  e->transform()->SetParent(nullptr);
  EXPECT_EQ(TakeJournal(), (Strings{"Moved.Activated"})) << "a child switched off itself stays off";
  child->SetActive(true);
  EXPECT_EQ(TakeJournal(), (Strings{"Below.Activated"}));
}

TEST_F(LifecycleTest, DestroyingATreeDeactivatesAllBeforeDestroying) {
  Entity* root = rt->CreateEntity("Top");
  root->AddComponent<HookProbe>();
  rt->CreateEntity("Leaf", root->transform())->AddComponent<HookProbe>();
  Entity* asleep = rt->CreateEntity("Asleep", root->transform());
  // Must come before AddComponent: on an active entity the probe would be created at once and
  // would then also be owed a Destroyed.
  asleep->SetActive(false);
  asleep->AddComponent<HookProbe>();
  TakeJournal();
  rt->Destroy(root);
  EXPECT_EQ(TakeJournal(), (Strings{"Top.Deactivated", "Leaf.Deactivated", "Top.Destroyed", "Leaf.Destroyed"}))
      << "an entity that never became active is never created, so not destroyed either";
  EXPECT_EQ(rt->AllEntities().size(), 0u);
}

TEST_F(LifecycleTest, DestroyDuringAFrameWaitsForTheEndOfTheFrame) {
  Entity* a = rt->CreateEntity("A");
  a->AddComponent<HookProbe>();
  rt->CreateEntity("B")->AddComponent<HookProbe>();
  rt->Step();
  TakeJournal();
  HookProbe::onHook() = [&](HookProbe& p, const std::string& hook) {
    // Inside a frame Destroy only books the destruction, so A still gets its LateFrame and B's
    // hooks are not disturbed.
    if (p.name() == "A" && hook == "Frame") rt->Destroy(p.entity());
  };
  Ref<Entity> ref(a);
  rt->Step();
  EXPECT_EQ(TakeJournal(), (Strings{"A.Frame", "B.Frame", "A.LateFrame", "B.LateFrame", "A.Deactivated",
                                    "A.Destroyed"}));
  EXPECT_FALSE(ref);
}

// A hook that destroys its own entity (the "second copy destroys itself" pattern) must not pull
// the entity away from under the engine while the engine is still walking it.
TEST_F(LifecycleTest, DestroyFromCreatedWhileTheEngineIsStillActivating) {
  HookProbe::onHook() = [&](HookProbe& p, const std::string& hook) {
    // Fires for Made in the first half and for the scene's Root in the second.
    if (hook == "Created" && (p.name() == "Made" || p.name() == "Root")) p.runtime().Destroy(p.entity());
  };
  Entity* e = rt->CreateEntity("Made");
  Ref<Entity> ref(e);
  // The destruction waits until the activation is finished, so Activated still runs, and is then
  // carried out before AddComponent returns. The entity goes with it, so e must not be used after
  // this line; ref can still be asked.
  EXPECT_EQ(e->AddComponent<HookProbe>(), nullptr) << "the caller is not handed a freed component";
  EXPECT_EQ(TakeJournal(), (Strings{"Made.Created", "Made.Activated", "Made.Deactivated", "Made.Destroyed"}));
  EXPECT_FALSE(ref);

  ASSERT_TRUE(rt->LoadScene("Lifecycle"));
  // The load is finished first: Child and Off get their hooks although Root has already asked to
  // go. Off is not part of Root's tree and survives.
  EXPECT_EQ(TakeJournal(), (Strings{"Root.Created", "Root.Activated", "Child.Created", "Child.Activated",
                                    "Off.Created", "Root.Deactivated", "Child.Deactivated", "Root.Destroyed",
                                    "Child.Destroyed"}));
  EXPECT_EQ(rt->Find("Root"), nullptr);
  // Off is still there but its behaviour is disabled, and the Sleeper tree is inactive, so the
  // frame leaves the journal empty.
  rt->Step();
  EXPECT_EQ(TakeJournal(), (Strings{})) << "nothing of the destroyed tree runs";
}

TEST_F(LifecycleTest, DestroyFromDestroyedRunsEachHookOnce) {
  Entity* a = rt->CreateEntity("First");
  a->AddComponent<HookProbe>();
  rt->CreateEntity("Second")->AddComponent<HookProbe>();
  TakeJournal();
  HookProbe::onHook() = [&](HookProbe& p, const std::string& hook) {
    // A destruction asked for in the middle of another one. The test on the name keeps Second's
    // own Destroyed from asking again.
    if (hook == "Destroyed" && p.name() == "First") rt->Destroy(rt->Find("Second"));
  };
  rt->Destroy(a);
  EXPECT_EQ(TakeJournal(), (Strings{"First.Deactivated", "First.Destroyed", "Second.Deactivated",
                                    "Second.Destroyed"}));
  EXPECT_EQ(rt->AllEntities().size(), 0u);
}

// A hook that adds components to its own entity grows the list the Runtime is walking: the walk
// goes over the components the entity had when it began, and the new ones wait for the next.
TEST_F(LifecycleTest, HooksThatAddComponentsToTheirEntityDuringAWalk) {
  // A hook to watch together with the call that makes the Runtime walk the components and raise
  // it.
  struct Case {
    std::string hook;
    std::function<void(Runtime&, Entity*)> raise;
  };
  const Case cases[] = {
      {"AppPaused", [](Runtime& r, Entity*) { r.Pause(true); }},
      {"AppQuitting", [](Runtime& r, Entity*) { r.Quit(); }},
      {"Destroyed", [](Runtime& r, Entity* e) { r.Destroy(e); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hook);
    // A Runtime for each case, so one that has quit or been paused does not influence the next.
    auto runtime = MakeRuntime(c.hook);
    Entity* e = runtime->CreateEntity("Grower");
    e->AddComponent<HookProbe>();
    // A second probe gives the walk somewhere to go after the first one's hook has grown the list,
    // and that next step is where a moved list would do harm.
    e->AddComponent<HookProbe>();
    bool grown = false;
    HookProbe::onHook() = [&](HookProbe& p, const std::string& hook) {
      // Without the flag the second probe's hook would grow the list again.
      if (hook != c.hook || grown) return;
      grown = true;  // enough new components to move the list to a new allocation
      for (int i = 0; i < 32; ++i) p.entity()->AddComponent<HookProbe>();
    };
    // Drops the entries from setting up, which include Created and Activated.
    TakeJournal();
    c.raise(*runtime, e);
    EXPECT_TRUE(grown);
    // There are 34 components by now, but just the two that were there at the start report the
    // hook.
    EXPECT_EQ(Entries("Grower." + c.hook), (Strings(2, "Grower." + c.hook)));
    // Must happen before the end of the loop body. Locals are destroyed in reverse order, so grown
    // would be gone before runtime, whose shutdown can still raise Destroyed on the remaining
    // probes.
    HookProbe::onHook() = nullptr;
  }
}

TEST_F(LifecycleTest, DestroyingOneComponent) {
  Entity* e = rt->CreateEntity("Host");
  auto* probe = e->AddComponent<HookProbe>();
  rt->Step();
  TakeJournal();
  Ref<Component> ref(probe);
  // Outside a frame this takes effect at once and removes the component alone, while its entity
  // lives on.
  rt->Destroy(probe);
  rt->Destroy(e->transform());
  EXPECT_EQ(TakeJournal(), (Strings{"Host.Deactivated", "Host.Destroyed"}));
  EXPECT_FALSE(ref);
  EXPECT_EQ(e->components().size(), 1u) << "the transform cannot be destroyed on its own";
}

TEST_F(LifecycleTest, RuntimeShutdownDestroysEverythingOnce) {
  rt->CreateEntity("Last")->AddComponent<HookProbe>();
  // Keeps the entity through scene loads, which gives it no protection from the end of the Runtime
  // itself.
  rt->DontDestroyOnLoad(rt->Find("Last"));
  TakeJournal();
  // Runs the Runtime's destructor here, so the hooks it raises can be read. They are the usual
  // pair, and no frame is needed for them.
  rt.reset();
  EXPECT_EQ(TakeJournal(), (Strings{"Last.Deactivated", "Last.Destroyed"}));
}

}  // namespace
}  // namespace sk
