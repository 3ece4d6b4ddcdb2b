// Templates and their copies: references inside a copied tree point into the copy, references
// to anything outside stay; templates nested in scenes and in other templates; poses of
// copies; destruction at the end of the frame and after a delay.
#include "EngineTest.h"
#include "platform/engine/Transform.h"

namespace sk {

// A component whose fields refer to entities, components, transforms and templates.
class Linker : public Component {
  SKIRMISH_COMPONENT(Linker)
 public:
  // The Ref fields do not keep their target alive: once it is destroyed they read as empty, so
  // they must be tested before use.
  Ref<Entity> Target;
  Ref<Linker> Peer;
  Ref<Transform> Anchor;
  // Entries are redirected one by one when a tree is copied, so one list may mix targets inside
  // the tree, targets outside it and empty entries.
  std::vector<Ref<Entity>> Chain;
  // Names a template to spawn from, not a part of the tree, so a copy holds the same template as
  // its source.
  TemplateRef Spawn;
  int Count = 0;
  std::string Note;
};

// Pairs each field's name with a pointer to the member, which lets the engine reach the field by
// name without knowing this class.
SKIRMISH_REGISTER(Linker, Component) {
  t.field("Target", &Linker::Target);
  t.field("Peer", &Linker::Peer);
  t.field("Anchor", &Linker::Anchor);
  t.field("Chain", &Linker::Chain);
  t.field("Spawn", &Linker::Spawn);
  t.field("Count", &Linker::Count);
  t.field("Note", &Linker::Note);
}

namespace {

// Compares with a tolerance because positions that went through a rotation carry rounding errors
// and would fail an exact comparison.
void ExpectNear(const Vector3& a, const Vector3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
  EXPECT_NEAR(a.z, b.z, 1e-4f);
}

class InstantiateTest : public test::EngineTest {
 protected:
  InstantiateTest() : rt(MakeRuntime()) {}
  // Finds a template and marks the test as failed if it is missing, with the log as explanation.
  // The test goes on all the same and gets an empty reference, so a caller that dereferences the
  // result should assert on it first.
  TemplateRef Template(std::string_view name) {
    TemplateRef t = rt->FindTemplate(name);
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function with a
    // result does not allow.
    EXPECT_TRUE(t) << rt->log().Dump();
    return t;
  }
  std::unique_ptr<Runtime> rt;
};

TEST_F(InstantiateTest, ReferencesInsideTheTemplatePointIntoTheCopy) {
  TemplateRef soldier = Template("Soldier");
  ASSERT_TRUE(soldier);
  const Quaternion turn = Quaternion::Euler(0, 90, 0);
  // Two copies of one template with different poses: each must refer to its own parts, so a link
  // that leaked into the other copy or into the template would show.
  Entity* a = rt->Instantiate(soldier, Vector3(10, 0, 0), turn);
  Entity* b = rt->Instantiate(soldier, Vector3(-10, 0, 0), Quaternion::identity());
  ASSERT_TRUE(a && b);

  for (Entity* copy : {a, b}) {
    Entity* body = copy->FindChild("Body");
    Entity* head = copy->FindChild("Body/Head");
    ASSERT_TRUE(body && head);
    auto* root = copy->GetComponent<Linker>();
    EXPECT_EQ(root->Target.get(), head);
    EXPECT_EQ(root->Peer.get(), body->GetComponent<Linker>());
    EXPECT_EQ(root->Anchor.get(), head->transform());
    ASSERT_EQ(root->Chain.size(), 3u);
    // The list covers the root itself, a child and a grandchild, so redirection has to work at
    // each depth.
    EXPECT_EQ(root->Chain[0].get(), copy);
    EXPECT_EQ(root->Chain[1].get(), body);
    EXPECT_EQ(root->Chain[2].get(), head);
    EXPECT_EQ(body->GetComponent<Linker>()->Target.get(), copy) << "\".\" is the template's root";
    EXPECT_EQ(body->GetComponent<Linker>()->Peer.get(), root);
    EXPECT_EQ(root->Spawn, rt->FindTemplate("Shell")) << "a template reference stays the template";
    EXPECT_EQ(root->Count, 3);
    EXPECT_EQ(root->Note, "root");
    EXPECT_EQ(copy->tag(), "Player");
    EXPECT_EQ(copy->layer(), 8);
    EXPECT_TRUE(copy->activeInHierarchy());
    // The root is active, so Holder must be switched off itself: the copy has kept that state from
    // the template.
    EXPECT_FALSE(copy->FindChild("Holder")->activeInHierarchy());
    EXPECT_FALSE(copy->isTemplate());
  }
  EXPECT_NE(a->FindChild("Body"), b->FindChild("Body"));

  // Head stands 1.5 above the root. A turn about the vertical axis leaves that offset alone, so
  // only the root's (10, 0, 0) is added.
  ExpectNear(a->FindChild("Body/Head")->transform()->position(), Vector3(10, 1.5f, 0));
  // Turning 90 degrees about Y takes forward from (0, 0, 1) to (1, 0, 0).
  ExpectNear(a->transform()->forward(), Vector3(1, 0, 0));

  Entity* stored = soldier.entity.get();
  EXPECT_TRUE(stored->isTemplate());
  EXPECT_EQ(stored->GetComponent<Linker>()->Target.get(), stored->FindChild("Body/Head"))
      << "the template itself is untouched";
  EXPECT_EQ(rt->FindAllWithTag("Player").size(), 2u) << "templates are never found";
  // Two copies of four entities each: the root, Body, Head and Holder. The template's own entities
  // are not counted.
  EXPECT_EQ(rt->AllEntities().size(), 8u);
}

// The source here is a live entity and not a template, and the same rule decides each reference: a
// target within the copied tree is replaced by its counterpart, and others are kept.
TEST_F(InstantiateTest, ReferencesOutsideTheCopiedTreeStay) {
  Entity* outside = rt->CreateEntity("Outside");
  Entity* original = rt->CreateEntity("Original");
  Entity* part = rt->CreateEntity("Part", original->transform());
  auto* linker = original->AddComponent<Linker>();
  linker->Target = outside;
  linker->Peer = part->AddComponent<Linker>();
  // One entry for each case: outside the tree, inside it, and empty.
  linker->Chain = {outside, part, nullptr};
  linker->Count = 7;

  Entity* copy = rt->Instantiate(original);
  auto* copied = copy->GetComponent<Linker>();
  EXPECT_EQ(copied->Target.get(), outside);
  EXPECT_EQ(copied->Peer.get(), copy->FindChild("Part")->GetComponent<Linker>());
  EXPECT_EQ(copied->Chain[0].get(), outside);
  EXPECT_EQ(copied->Chain[1].get(), copy->FindChild("Part"));
  EXPECT_EQ(copied->Chain[2].get(), nullptr);
  EXPECT_EQ(copied->Count, 7);

  // No frame is running, so the destruction takes effect at once and the next line can already see
  // it.
  rt->Destroy(outside);
  EXPECT_FALSE(copied->Target) << "a reference reads as empty once its entity is gone";
}

TEST_F(InstantiateTest, PosesOfCopies) {
  Entity* parent = rt->CreateEntity("Parent");
  // The parent is both moved and turned, so a mix-up between local and world poses changes the
  // numbers below.
  parent->transform()->SetPosition(Vector3(0, 0, 5));
  parent->transform()->SetRotation(Quaternion::Euler(0, 90, 0));
  TemplateRef shell = Template("Shell");

  // Given just a parent, the copy keeps the template's local pose: position zero and scale 0.5,
  // both relative to the parent.
  Entity* local = rt->Instantiate(shell.entity.get(), parent->transform());
  EXPECT_EQ(local->transform()->parent(), parent->transform());
  ExpectNear(local->transform()->localPosition(), Vector3(0, 0, 0));
  ExpectNear(local->transform()->localScale(), Vector3(0.5f, 0.5f, 0.5f));

  // With a position and rotation given, the pose is meant in world space even though there is a
  // parent. Read as local, (1, 2, 3) would be turned to (3, 2, -1) and moved to (3, 2, 4).
  Entity* placed = rt->Instantiate(shell, Vector3(1, 2, 3), Quaternion::Euler(0, 45, 0), parent->transform());
  ExpectNear(placed->transform()->position(), Vector3(1, 2, 3));
  // Measured as an angle because a quaternion and its negation are the same rotation, which a
  // comparison by component would call different.
  EXPECT_NEAR(Quaternion::Angle(placed->transform()->rotation(), Quaternion::Euler(0, 45, 0)), 0, 0.01f);

  // A live child copied without a parent lands where the original is in the world.
  Entity* child = rt->CreateEntity("Child", parent->transform());
  // In the world this is (2, 0, 5): the parent's turn takes (0, 0, 2) to (2, 0, 0), and its
  // position adds 5 along z. The loose copy has no parent, so it must carry that as its own
  // position.
  child->transform()->SetLocalPosition(Vector3(0, 0, 2));
  Entity* loose = rt->Instantiate(child);
  EXPECT_EQ(loose->transform()->parent(), nullptr);
  ExpectNear(loose->transform()->position(), child->transform()->position());
  EXPECT_NEAR(Quaternion::Angle(loose->transform()->rotation(), child->transform()->rotation()), 0, 0.01f);
}

TEST_F(InstantiateTest, TemplatesNestedInAScene) {
  ASSERT_TRUE(rt->LoadScene("Arena")) << rt->log().Dump();
  ASSERT_EQ(rt->lastContentError(), "");
  Entity* guard = rt->Find("Guard");
  ASSERT_NE(guard, nullptr) << rt->log().Dump();
  auto* linker = guard->GetComponent<Linker>();
  std::vector<Linker*> linkers;
  // Collects every Linker on the entity, since GetComponent alone would not reveal a second one
  // added beside the template's.
  guard->GetComponents(linkers);
  EXPECT_EQ(linkers.size(), 1u) << "the scene's entry overrides the template's component";
  EXPECT_EQ(linker->Note, "guard");
  EXPECT_EQ(linker->Count, 3) << "fields the scene leaves alone keep the template's values";
  // The target lies in the scene, outside the instance, while Peer still leads to the instance's
  // own Body.
  EXPECT_EQ(linker->Target.get(), rt->Find("Spawns/Red1"));
  EXPECT_EQ(linker->Peer.get(), guard->FindChild("Body")->GetComponent<Linker>());
  EXPECT_EQ(guard->tag(), "Player");
  ExpectNear(guard->transform()->position(), Vector3(5, 0, 0));

  // Watcher points into the guard's children, so these must exist by the time its references are
  // resolved.
  auto* watcher = rt->Find("Watcher")->GetComponent<Linker>();
  EXPECT_EQ(watcher->Target.get(), guard->FindChild("Body/Head")) << "a scene may name entities inside an instance";
  EXPECT_EQ(watcher->Peer.get(), guard->FindChild("Body")->GetComponent<Linker>());
}

TEST_F(InstantiateTest, TemplatesNestedInATemplate) {
  Entity* squad = rt->Instantiate(Template("Squad"), Vector3(), Quaternion::identity());
  ASSERT_NE(squad, nullptr);
  Entity* alpha = squad->FindChild("Alpha");
  Entity* bravo = squad->FindChild("Bravo");
  ASSERT_TRUE(alpha && bravo);
  auto* root = squad->GetComponent<Linker>();
  // A path through a nested instance: Bravo is a part of the squad, and Body/Head come with Bravo.
  EXPECT_EQ(root->Target.get(), squad->FindChild("Bravo/Body/Head"));
  EXPECT_EQ(root->Peer.get(), alpha->GetComponent<Linker>());
  EXPECT_EQ(bravo->GetComponent<Linker>()->Note, "bravo");
  // Bravo points at its sibling while Alpha still points at its own Head, so an override on one
  // instance does not spread to the other.
  EXPECT_EQ(bravo->GetComponent<Linker>()->Target.get(), alpha);
  EXPECT_EQ(bravo->GetComponent<Linker>()->Peer.get(), bravo->FindChild("Body")->GetComponent<Linker>());
  EXPECT_EQ(alpha->GetComponent<Linker>()->Target.get(), alpha->FindChild("Body/Head"));
  // The squad stands at the origin, so x = 1 is Bravo's place in it and y = 1.5 is the height of
  // the head.
  ExpectNear(bravo->FindChild("Body/Head")->transform()->position(), Vector3(1, 1.5f, 0));
}

TEST_F(InstantiateTest, DestroyAfterADelay) {
  Entity* copy = rt->Instantiate(Template("Shell"), Vector3(), Quaternion::identity());
  auto* linker = rt->CreateEntity("Other")->AddComponent<Linker>();
  Ref<Entity> ref(copy);
  // Watches the Linker through its base class; neither reference delays the destruction.
  Ref<Component> part(linker);
  rt->Destroy(copy, 0.5f);
  // Destroys the component alone, on a delay of its own. With steps of 0.1 s it lasts through 0.2
  // s and goes in the third frame, while the copy goes in the fifth.
  rt->Destroy(linker, 0.3f);
  for (int i = 0; i < 2; ++i) rt->Step(0.1f);
  EXPECT_TRUE(ref && part);
  rt->Step(0.1f);
  EXPECT_TRUE(ref);
  EXPECT_FALSE(part);
  rt->Step(0.1f);
  EXPECT_TRUE(ref);
  rt->Step(0.1f);
  EXPECT_FALSE(ref) << "gone at the end of the frame in which 0.5 s of game time have passed";
}

TEST_F(InstantiateTest, MissingTemplates) {
  EXPECT_FALSE(rt->FindTemplate("Nobody"));
  EXPECT_TRUE(rt->log().Contains(LogLevel::Error, "content/templates/Nobody.json: cannot be read")) << rt->log().Dump();
  // A reference with a name but no entity: the name is used for the error message, and the result
  // is null.
  EXPECT_EQ(rt->Instantiate(TemplateRef{{}, "Nobody"}, Vector3(), Quaternion::identity()), nullptr);
  EXPECT_TRUE(rt->log().Contains(LogLevel::Error, "Instantiate: template \"Nobody\" is missing"));
  // The cast gives the null pointer a type, which selects the overload for an entity. A null
  // source yields a null copy.
  EXPECT_EQ(rt->Instantiate(static_cast<Entity*>(nullptr)), nullptr);
}

TEST_F(InstantiateTest, TemplatesCannotBeDestroyed) {
  TemplateRef soldier = Template("Soldier");
  // Tries the three ways to ask: an entity at once, a component at once, and a child after a
  // delay.
  rt->Destroy(soldier.entity.get());
  rt->Destroy(soldier.entity->GetComponent<Linker>());
  rt->Destroy(soldier.entity->FindChild("Body"), 0.1f);
  // Runs well past the 0.1 s delay, so a delayed request that had been accepted would have been
  // carried out by now.
  rt->StepFor(0.5f);
  // Fatal, because the lines below dereference the entity.
  ASSERT_TRUE(soldier.entity);
  EXPECT_NE(soldier.entity->GetComponent<Linker>(), nullptr);
  EXPECT_NE(soldier.entity->FindChild("Body"), nullptr);
}

}  // namespace
}  // namespace sk
