// Entities and transforms: look-ups by name, path and tag (active entities only), component
// queries over the hierarchy, world and local poses, and re-parenting with or without the
// world pose kept.
#include "EngineTest.h"
#include "platform/engine/Behaviour.h"
#include "platform/engine/Transform.h"

namespace sk {

// Writes each pause, resume and quit call into the shared journal under its entity's name, so a
// test can check who was told and in what order. It also serves as the component that the look-up
// tests search for.
class Marker : public Behaviour {
  SKIRMISH_COMPONENT(Marker)
 public:
  void AppPaused(bool paused) override { test::Journal().push_back(name() + (paused ? ".paused" : ".resumed")); }
  void AppQuitting() override { test::Journal().push_back(name() + ".quitting"); }
};

SKIRMISH_REGISTER(Marker, Behaviour) {}

namespace {

using Strings = std::vector<std::string>;

// Allows 1e-4 on each axis for the rounding that rotations bring. A failure is reported at these
// lines, not at the caller's.
void ExpectNear(const Vector3& a, const Vector3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
  EXPECT_NEAR(a.z, b.z, 1e-4f);
}

class EntityTest : public test::EngineTest {
 protected:
  EntityTest() : rt(MakeRuntime()) {
    // Base
    //  ├─ Turret (tag "Gun")
    //  │   └─ Barrel (tag "Gun")
    //  └─ Hatch (inactive)
    //      └─ Lid (tag "Gun")
    base = rt->CreateEntity("Base");
    // The order of creation matters: Turret becomes child 0 and Hatch child 1, and the tests
    // expect results in that order.
    turret = rt->CreateEntity("Turret", base->transform());
    barrel = rt->CreateEntity("Barrel", turret->transform());
    hatch = rt->CreateEntity("Hatch", base->transform());
    lid = rt->CreateEntity("Lid", hatch->transform());
    turret->SetTag("Gun");
    barrel->SetTag("Gun");
    lid->SetTag("Gun");
    // Base and Hatch get no Marker, so searches that start from them have to go down the tree. Of
    // the three, two count as active.
    for (Entity* e : {turret, barrel, lid}) e->AddComponent<Marker>();
    // Only Hatch itself is switched off; Lid is hidden because its parent is.
    hatch->SetActive(false);
  }
  std::unique_ptr<Runtime> rt;
  // Plain pointers into `rt`, which owns the entities; barrel dangles once a test has destroyed it
  // and the runtime has let it go.
  Entity *base, *turret, *barrel, *hatch, *lid;
};

TEST_F(EntityTest, LookUpsSeeActiveEntitiesOnly) {
  // A bare name matches at any depth, while a name with slashes is followed from a root.
  EXPECT_EQ(rt->Find("Barrel"), barrel);
  EXPECT_EQ(rt->Find("Base/Turret/Barrel"), barrel);
  EXPECT_EQ(rt->Find("Turret/Barrel"), nullptr) << "a path starts at a root";
  EXPECT_EQ(rt->Find("Lid"), nullptr);
  EXPECT_EQ(rt->Find("Base/Hatch/Lid"), nullptr);
  EXPECT_EQ(rt->FindWithTag("Gun"), turret);
  EXPECT_EQ(rt->FindAllWithTag("Gun"), (std::vector<Entity*>{turret, barrel}));
  EXPECT_EQ(rt->FindObjectsOfType<Marker>().size(), 2u);
  EXPECT_EQ(rt->FindObjectsOfType<Marker>(true).size(), 3u);
  EXPECT_EQ(base->FindChild("Hatch/Lid"), lid) << "below an entity, inactive ones count";
  EXPECT_EQ(lid->Path(), "Base/Hatch/Lid");
  EXPECT_TRUE(lid->CompareTag("Gun"));

  rt->Step();
  // The entity must vanish from look-ups and from its parent straight away, without another Step.
  rt->Destroy(barrel);
  EXPECT_EQ(rt->Find("Barrel"), nullptr);
  EXPECT_EQ(turret->ChildCount(), 0u);
}

TEST_F(EntityTest, ComponentQueriesOverTheHierarchy) {
  EXPECT_EQ(base->GetComponentInChildren<Marker>(), turret->GetComponent<Marker>());
  EXPECT_EQ(base->GetComponentsInChildren<Marker>().size(), 2u);
  EXPECT_EQ(base->GetComponentsInChildren<Marker>(true).size(), 3u);
  // Lid does carry a Marker, but it is inactive and the search was not asked to include such
  // entities.
  EXPECT_EQ(hatch->GetComponentInChildren<Marker>(), nullptr);
  // The search upwards begins with the entity itself, so Lid's own Transform is the answer and not
  // that of Hatch.
  EXPECT_EQ(lid->GetComponentInParent<Transform>(), lid->transform());
  EXPECT_EQ(barrel->GetComponentInParent<Marker>(), barrel->GetComponent<Marker>());
  EXPECT_EQ(base->GetComponent(TypeOf<Behaviour>()), nullptr);
  EXPECT_EQ(turret->GetComponent(TypeOf<Behaviour>()), turret->GetComponent<Marker>()) << "by base type";
}

TEST_F(EntityTest, WorldAndLocalPoses) {
  Transform* b = base->transform();
  Transform* t = turret->transform();
  Transform* x = barrel->transform();
  b->SetPosition(Vector3(10, 0, 0));
  b->SetRotation(Quaternion::Euler(0, 90, 0));
  b->SetLocalScale(Vector3(2, 2, 2));
  t->SetLocalPosition(Vector3(0, 1, 0));
  x->SetLocalPosition(Vector3(0, 0, 1));

  // The local offset of 1 is doubled by the base's scale, giving y = 2.
  ExpectNear(t->position(), Vector3(10, 2, 0));
  // +Z turned 90° about Y points to +X; the base scales by 2.
  ExpectNear(x->position(), Vector3(12, 2, 0));
  ExpectNear(x->forward(), Vector3(1, 0, 0));
  ExpectNear(x->lossyScale(), Vector3(2, 2, 2));
  // Undoes the pose in reverse: (12, 2, 0) minus the position is (2, 2, 0), turned back it is (0,
  // 2, 2), and divided by the scale it is (0, 1, 1).
  ExpectNear(b->InverseTransformPoint(x->position()), Vector3(0, 1, 1));
  ExpectNear(b->TransformPoint(Vector3(0, 1, 1)), Vector3(12, 2, 0));
  // A direction ignores position and scale, so its length stays 1.
  ExpectNear(b->InverseTransformDirection(Vector3(1, 0, 0)), Vector3(0, 0, 1));

  x->SetPosition(Vector3(10, 0, 4));
  // Measured from the turret at (10, 2, 0), the offset is (0, -2, 4). Turned back by 90° it is
  // (-4, -2, 0), and halved it is (-2, -1, 0).
  ExpectNear(x->localPosition(), Vector3(-2, -1, 0));
  x->SetRotation(Quaternion::identity());
  EXPECT_NEAR(Quaternion::Angle(x->localRotation(), Quaternion::Euler(0, -90, 0)), 0, 0.01f);

  Transform* free = rt->CreateEntity("Free")->transform();
  free->Translate(Vector3(0, 0, 1));
  free->Rotate(Vector3(0, 90, 0));
  free->Translate(Vector3(0, 0, 1));
  ExpectNear(free->position(), Vector3(1, 0, 1));  // its own space follows its rotation
  free->Translate(Vector3(0, 0, 1), Space::World);
  ExpectNear(free->position(), Vector3(1, 0, 2));
  // The target lies straight along +Z from (1, 0, 2), so this undoes the turn made above.
  free->LookAt(Vector3(1, 0, 10));
  ExpectNear(free->forward(), Vector3(0, 0, 1));
}

TEST_F(EntityTest, ReparentingKeepsTheWorldPoseOrTheLocalOne) {
  Transform* b = base->transform();
  b->SetPosition(Vector3(0, 0, 5));
  b->SetRotation(Quaternion::Euler(0, 180, 0));
  b->SetLocalScale(Vector3(2, 2, 2));
  Transform* loose = rt->CreateEntity("Loose")->transform();
  loose->SetPosition(Vector3(1, 2, 3));

  // Keeps the world pose by default, so the local one is recomputed: (1, 2, 3) minus (0, 0, 5) is
  // (1, 2, -2), turned by 180° it is (-1, 2, 2), and halved it is (-0.5, 1, 1).
  loose->SetParent(b);
  ExpectNear(loose->position(), Vector3(1, 2, 3));
  ExpectNear(loose->lossyScale(), Vector3(1, 1, 1));
  EXPECT_EQ(loose->parent(), b);
  // Index 2, because the inactive Hatch counts as a child too.
  EXPECT_EQ(b->GetChild(2), loose);
  EXPECT_EQ(loose->GetSiblingIndex(), 2);
  loose->SetSiblingIndex(0);
  EXPECT_EQ(b->GetChild(0), loose);

  // Keeping is off, so the local pose computed above now serves as the world pose and the entity
  // jumps.
  loose->SetParent(nullptr, false);
  EXPECT_EQ(loose->parent(), nullptr);
  ExpectNear(loose->position(), loose->localPosition());
  ExpectNear(loose->localPosition(), Vector3(-0.5f, 1, 1));  // without keeping, the local pose stays

  // Barrel sits below Base, so this would close a loop; the call is refused and Base stays a root.
  base->transform()->SetParent(barrel->transform());
  EXPECT_EQ(base->transform()->parent(), nullptr) << "no entity becomes its own descendant";
  EXPECT_TRUE(rt->log().Contains(LogLevel::Error, "SetParent: \"Base\" cannot become a child of itself or its own child"));
}

TEST_F(EntityTest, PauseAndQuitReachActiveComponents) {
  rt->Pause(true);
  rt->Pause(false);
  rt->Quit();
  // The second call must not notify again: each name appears with ".quitting" once. Lid is absent
  // because its parent is inactive.
  rt->Quit();
  EXPECT_TRUE(rt->quitting());
  EXPECT_EQ(TakeJournal(), (Strings{"Turret.paused", "Barrel.paused", "Turret.resumed", "Barrel.resumed",
                                    "Turret.quitting", "Barrel.quitting"}));
}

TEST(EventTest, SubscribersMayUnsubscribeWhileItIsRaised) {
  Event<int> event;
  std::vector<std::string> calls;
  Event<int>::Id second = 0;
  // The callback captures `first` by reference inside its own initializer, which works because it
  // runs only on Raise, once the id has been assigned. `second` is declared earlier for the same
  // use.
  Event<int>::Id first = event.Subscribe([&](int v) {
    calls.push_back("first " + std::to_string(v));
    event.Unsubscribe(first);
    event.Unsubscribe(second);
  });
  second = event.Subscribe([&](int) { calls.push_back("second"); });
  event.Subscribe([&](int v) {
    calls.push_back("third " + std::to_string(v));
    event.Subscribe([&](int) { calls.push_back("late"); });
  });
  event.Raise(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"first 1", "third 1"}))
      << "an unsubscribed one is skipped; one subscribed while raising waits for the next raise";
  calls.clear();
  event.Raise(2);
  EXPECT_EQ(calls, (std::vector<std::string>{"third 2", "late"}));
  // The third subscriber remains, plus one "late" from each of the two raises; the newest has not
  // been called yet.
  EXPECT_EQ(event.count(), 3u);
}

}  // namespace
}  // namespace sk
