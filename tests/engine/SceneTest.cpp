// Scene loads: by name and by build index, the previous scene's entities destroyed and the
// persistent ones kept, the scene-loaded notification, loads asked for during a frame, and
// loads that are refused or fail on their content.
#include "EngineTest.h"
#include "platform/engine/Transform.h"

namespace sk {

// The run-long manager pattern: the first copy becomes the instance, persists and listens to
// every scene load; a later copy (its scene loaded again) destroys itself at once.
class SoloManager : public Component {
  SKIRMISH_COMPONENT(SoloManager)
 public:
  void Created() override {
    Runtime& rt = runtime();
    // Must come before the subscription: a second copy returns here with m_subscription still 0
    // and never hears a load.
    if (rt.Singleton<SoloManager>()) {
      // The copy is still being created by the load at this point; it goes once that load has
      // finished.
      rt.Destroy(entity());
      return;
    }
    rt.SetSingleton(this);
    rt.DontDestroyOnLoad(entity());
    m_subscription = rt.sceneLoaded.Subscribe([this](const SceneInfo& scene) {
      test::Journal().push_back("loaded " + scene.name + " #" + std::to_string(scene.buildIndex));
    });
  }
  void Destroyed() override {
    test::Journal().push_back("manager destroyed");
    // The second copy has no subscription and skips this, leaving the first one's in place. For
    // the first, the handler must not outlast the component.
    if (m_subscription) runtime().sceneLoaded.Unsubscribe(m_subscription);
  }

 private:
  // 0 means not subscribed.
  Event<const SceneInfo&>::Id m_subscription = 0;
};

SKIRMISH_REGISTER(SoloManager, Component) {}

// A first scene that moves on to the next one as soon as it is created.
class Bootstrap : public Component {
  SKIRMISH_COMPONENT(Bootstrap)
 public:
  std::string Next;
  // Runs while its own scene is still loading, so this request has to wait for that load to
  // finish. Next must already hold the value from the scene by then.
  void Created() override { runtime().LoadScene(Next); }
};

SKIRMISH_REGISTER(Bootstrap, Component) { t.field("Next", &Bootstrap::Next); }

namespace {

using Strings = std::vector<std::string>;

class SceneTest : public test::EngineTest {
 protected:
  SceneTest() : rt(MakeRuntime()) {}
  std::unique_ptr<Runtime> rt;
};

TEST_F(SceneTest, LoadByNameAndBuildIndex) {
  ASSERT_TRUE(rt->LoadScene(1));
  EXPECT_EQ(rt->activeScene().name, "Arena");
  EXPECT_EQ(rt->activeScene().buildIndex, 1);
  EXPECT_NE(rt->Find("Guard"), nullptr);
  EXPECT_EQ(rt->FindAllWithTag("RedTeamSpawn").size(), 2u);
  // Two entities carry the tag; the single lookup must give the one at this path.
  EXPECT_EQ(rt->FindWithTag("RedTeamSpawn"), rt->Find("Spawns/Red1"));

  ASSERT_TRUE(rt->LoadScene("MainMenu"));
  EXPECT_EQ(rt->activeScene().buildIndex, 0) << "index 0 of the build list is the main menu";
  EXPECT_EQ(rt->Find("Guard"), nullptr) << "the previous scene's entities are gone";
  EXPECT_EQ(rt->AllEntities().size(), 1u);

  // The build list has 4 scenes, so valid indices are 0 to 3; a bad index gives false and an error
  // in the log.
  EXPECT_FALSE(rt->LoadScene(9));
  EXPECT_TRUE(rt->log().Contains(LogLevel::Error, "LoadScene: no scene at build index 9 (the build list has 4)"))
      << rt->log().Dump();
}

TEST_F(SceneTest, PersistentEntitiesSurviveAndTheManagerHearsEveryLoad) {
  ASSERT_TRUE(rt->LoadScene("Managers"));
  Entity* manager = rt->Find("Manager");
  ASSERT_NE(manager, nullptr);
  // A Ref tests false once its entity is destroyed, which a plain pointer could not show after the
  // loads below.
  Ref<Entity> keep(manager);
  Entity* late = rt->CreateEntity("Late", manager->transform());  // joins its parent's persistence
  Entity* loose = rt->CreateEntity("Loose");
  EXPECT_TRUE(late->persistent());
  EXPECT_FALSE(loose->persistent());
  Ref<Entity> looseRef(loose);

  ASSERT_TRUE(rt->LoadScene("Arena"));
  // Brings in a second Manager while the first persists, which is the case that SoloManager's
  // check in Created handles.
  ASSERT_TRUE(rt->LoadScene("Managers"));
  EXPECT_TRUE(keep);
  EXPECT_FALSE(looseRef) << "entities created at run time belong to the scene";
  EXPECT_EQ(rt->FindObjectsOfType<SoloManager>().size(), 1u) << "the second copy destroyed itself";
  EXPECT_EQ(rt->Singleton<SoloManager>(), manager->GetComponent<SoloManager>());
  EXPECT_NE(rt->Find("Manager/Late"), nullptr);
  EXPECT_NE(rt->Find("Manager/Panel"), nullptr);
  EXPECT_NE(rt->Find("Scenery"), nullptr);
  EXPECT_EQ(TakeJournal(), (Strings{"loaded Managers #3", "loaded Arena #1", "loaded Managers #3", "manager destroyed"}))
      << "the first load is heard too (subscribed in Created, before the notification); the second copy goes "
         "once the load has finished";

  // Runs Destroyed, which unsubscribes, so the Arena load below adds nothing to the journal.
  rt->Destroy(manager);
  EXPECT_EQ(rt->Singleton<SoloManager>(), nullptr) << "a singleton reads as empty once its object is gone";
  ASSERT_TRUE(rt->LoadScene("Arena"));
  EXPECT_EQ(TakeJournal(), (Strings{"manager destroyed"})) << "an unsubscribed listener hears nothing";
  EXPECT_EQ(rt->sceneLoaded.count(), 0u);
}

TEST_F(SceneTest, ALoadAskedForDuringAFrameHappensAtItsEnd) {
  ASSERT_TRUE(rt->LoadScene("Arena"));
  bool during = false;
  // The first Service<Asker>() call builds it, and its constructor hooks it into the Draw phase,
  // so it must be requested before the step.
  struct Asker : RuntimeService {
    explicit Asker(Runtime& r) : rt(r) { r.AddPhaseListener(FramePhase::Draw, this); }
    void OnPhase(FramePhase) override {
      if (ask) {
        // Cleared before the load is requested, so a later Draw phase would not ask again.
        ask = false;
        rt.LoadScene("MainMenu");
        // Looks for the old scene's Guard right after the request; finding it shows that the load
        // was put off and not run inside the phase.
        stillThere = rt.Find("Guard") != nullptr;
      }
    }
    Runtime& rt;
    bool ask = true, stillThere = false;
  };
  Asker& asker = rt->Service<Asker>();
  // Records whether the frame was still open when the notification came. The flag also starts as
  // false, so the checks on the active scene are what prove that a load took place.
  rt->sceneLoaded.Subscribe([&](const SceneInfo&) { during = rt->inFrame(); });
  rt->Step();
  EXPECT_TRUE(asker.stillThere);
  EXPECT_FALSE(during);
  EXPECT_EQ(rt->activeScene().name, "MainMenu");
  EXPECT_EQ(rt->Find("Guard"), nullptr);
  EXPECT_FALSE(rt->sceneLoadPending());
}

TEST_F(SceneTest, ALoadAskedForWhileAnotherIsLoadingFollowsIt) {
  std::vector<std::string> heard;
  rt->sceneLoaded.Subscribe([&](const SceneInfo& s) { heard.push_back("first hears " + s.name); });
  rt->sceneLoaded.Subscribe([&](const SceneInfo& s) { heard.push_back("second hears " + s.name); });
  // Bootstrap asks for MainMenu during this call, and both loads are complete when it returns.
  EXPECT_TRUE(rt->LoadScene("Boot"));
  EXPECT_EQ(rt->activeScene().name, "MainMenu");
  // Both listeners hear Boot before either hears MainMenu. A load nested inside the first would
  // break this order.
  EXPECT_EQ(heard, (Strings{"first hears Boot", "second hears Boot", "first hears MainMenu", "second hears MainMenu"}));
  EXPECT_EQ(Entries("Later"), (Strings{"Later.Created", "Later.Activated", "Later.Deactivated", "Later.Destroyed"}))
      << "the whole first scene is loaded, then goes";
  EXPECT_EQ(rt->Find("Later"), nullptr);
  EXPECT_EQ(rt->Find("Bootstrap"), nullptr);
  EXPECT_NE(rt->Find("Menu"), nullptr);
  EXPECT_FALSE(rt->sceneLoadPending());
}

TEST_F(SceneTest, RefusedAndFailedLoads) {
  // Gives the refusals below a current scene, whose survival is checked at the end.
  ASSERT_TRUE(rt->LoadScene("Arena"));
  EXPECT_FALSE(rt->LoadScene("Nowhere"));
  EXPECT_TRUE(rt->log().Contains(LogLevel::Error, "LoadScene: no scene \"Nowhere\" in the content"));
  // A parent path, a subfolder, an empty name and a leading dot are each refused for their form,
  // with another message than a well-formed name that does not exist.
  for (const char* bad : {"../x", "scenes/Arena", "", ".hidden"}) {
    EXPECT_FALSE(rt->LoadScene(bad)) << bad;
    EXPECT_TRUE(rt->log().Contains(LogLevel::Error, "LoadScene: \"" + std::string(bad) + "\" is not a plain scene name"))
        << rt->log().Dump();
  }

  // A content error stops the load: the current scene stays as it was.
  rt->LoadScene("BrokenField");
  // The message leads to the exact spot: the file, the entity's path, the field, and the expected
  // type against the value found.
  const std::string error =
      "content/scenes/BrokenField.json: entity \"Spawns/Red3\": field \"Count\": expected int, got \"full\"";
  EXPECT_EQ(rt->lastContentError(), error);
  EXPECT_TRUE(rt->log().Contains(LogLevel::Error, error));
  EXPECT_EQ(rt->activeScene().name, "Arena");
  EXPECT_NE(rt->Find("Guard"), nullptr);
  EXPECT_EQ(rt->Find("Fine"), nullptr) << "nothing of the broken scene is left behind";
  // A load that succeeds clears the error kept from the failed one.
  ASSERT_TRUE(rt->LoadScene("MainMenu"));
  EXPECT_EQ(rt->lastContentError(), "");
}

}  // namespace
}  // namespace sk
