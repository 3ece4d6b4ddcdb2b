// The named-event bus: order, repeats, removal during a raise, a mode unsubscribing itself,
// and what happens without a manager or after it is gone.
#include <gtest/gtest.h>

#include <unistd.h>

#include "match/EventManager.h"
#include "platform/engine/Runtime.h"

namespace sk {

// Stands in for a game mode: records which handler ran, can unsubscribe all as a mode does.
class BusProbe : public Behaviour {
  SKIRMISH_COMPONENT(BusProbe)
 public:
  // Points at the fixture's shared list, so one list shows the order of calls across several
  // probes. While it is null, the handlers still run but record nothing.
  std::vector<std::string>* calls = nullptr;
  std::string tag = "p";
  // Runs inside OnPlayerSpawn, after the call has been noted, so a test can change the
  // subscriptions while the bus is still raising the event. Empty means nothing extra happens.
  std::function<void()> duringSpawn;

  void OnPlayerSpawn() {
    Note("OnPlayerSpawn");
    if (duringSpawn) duringSpawn();
  }
  void OnPlayerRespawn() { Note("OnPlayerRespawn"); }
  void GameTypeEndGame() { Note("GameTypeEndGame"); }
  void ShowSpawnMenu() { Note("ShowSpawnMenu"); }
  // Runs as a handler of the event it also unsubscribes from, so it removes its own entry during
  // the raise. The call is noted first, then every pair from Handlers is removed, and the probe is
  // disabled last.
  void DisableGameType() {
    Note("DisableGameType");
    for (auto& [name, fn] : Handlers()) EventManager::StopListening(name, EventListener(this, fn));
    SetEnabled(false);
  }
  void Subscribe() {
    for (auto& [name, fn] : Handlers()) EventManager::StartListening(name, EventListener(this, fn));
  }
  // DM's events in its order of subscription.
  std::vector<std::pair<std::string, void (BusProbe::*)()>> Handlers() {
    // Subscribe and DisableGameType both walk this one list. A removal must name the same event
    // and method as the subscription, so a pair changed in only one of them would leave a listener
    // behind.
    return {{"OnPlayerRespawn", &BusProbe::OnPlayerRespawn},
            {"OnPlayerSpawn", &BusProbe::OnPlayerSpawn},
            {"DisableGameType", &BusProbe::DisableGameType},
            {"ShowSpawnMenu", &BusProbe::ShowSpawnMenu},
            {"GameTypeEndGame", &BusProbe::GameTypeEndGame}};
  }

 private:
  void Note(const std::string& what) {
    if (calls) calls->push_back(tag + "." + what);
  }
};

SKIRMISH_REGISTER(BusProbe, Behaviour) {}

namespace {

class EventBus : public ::testing::Test {
 protected:
  EventBus() {
    RuntimeOptions o;
    // The process id gives each test process its own directory, so runs at the same time do not
    // share settings.
    o.settingsDir = std::filesystem::temp_directory_path() / ("skirmish-bus-" + std::to_string(getpid()));
    o.dataDir = o.settingsDir;
    rt = std::make_unique<Runtime>(o);
    // The bus functions are static and take no runtime, so the scope stays open for the whole test
    // to make this one current.
    scope = std::make_unique<Runtime::Scope>(*rt);
  }
  ~EventBus() override {
    // The scope was built on the runtime, so it has to end first. Resetting the runtime here also
    // ends it before the members are destroyed, while the list the probes point to still exists.
    scope.reset();
    rt.reset();
  }
  EventManager* AddManager() { return rt->CreateEntity("Events")->AddComponent<EventManager>(); }
  BusProbe* AddProbe(const std::string& tag) {
    // The probe starts with no subscriptions; each test adds the ones it needs, which keeps the
    // order of listeners in the test's hands.
    auto* p = rt->CreateEntity("Probe-" + tag)->AddComponent<BusProbe>();
    p->calls = &calls;
    p->tag = tag;
    return p;
  }

  std::unique_ptr<Runtime> rt;
  std::unique_ptr<Runtime::Scope> scope;
  std::vector<std::string> calls;
};

}  // namespace

TEST_F(EventBus, ListenersRunInOrderRepeatsCountAndRemovalTakesOne) {
  AddManager();
  BusProbe* a = AddProbe("a");
  BusProbe* b = AddProbe("b");
  EventManager::StartListening("OnPlayerSpawn", EventListener(a, &BusProbe::OnPlayerSpawn));
  EventManager::StartListening("OnPlayerSpawn", EventListener(b, &BusProbe::OnPlayerSpawn));
  // The same object and method a second time is not merged with the first: the list is now a, b,
  // a, and one raise calls a twice.
  EventManager::StartListening("OnPlayerSpawn", EventListener(a, &BusProbe::OnPlayerSpawn));
  EventManager::TriggerEvent("OnPlayerSpawn");
  EXPECT_EQ(calls, (std::vector<std::string>{"a.OnPlayerSpawn", "b.OnPlayerSpawn", "a.OnPlayerSpawn"}));

  calls.clear();
  // Takes out the earliest matching entry only, so a, b, a becomes b, a. Removing the last match
  // instead would leave a, b and fail the comparison below.
  EventManager::StopListening("OnPlayerSpawn", EventListener(a, &BusProbe::OnPlayerSpawn));
  // An entry matches on the object and the method together, so a's other handler leaves the list
  // as it is.
  EventManager::StopListening("OnPlayerSpawn", EventListener(a, &BusProbe::ShowSpawnMenu));  // not subscribed
  EventManager::StopListening("NoSuchEvent", EventListener(a, &BusProbe::OnPlayerSpawn));
  EventManager::TriggerEvent("OnPlayerSpawn");
  EXPECT_EQ(calls, (std::vector<std::string>{"b.OnPlayerSpawn", "a.OnPlayerSpawn"}));

  calls.clear();
  EventManager::TriggerEvent("AddRedTeamScore");  // nobody listens: silent
  EventManager::TriggerEvent("onplayerspawn");    // names are case-sensitive
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(rt->log().Count(LogLevel::Error), 0);
}

TEST_F(EventBus, ChangesMadeDuringARaiseCountFromTheNextOne) {
  AddManager();
  BusProbe* a = AddProbe("a");
  BusProbe* b = AddProbe("b");
  BusProbe* c = AddProbe("c");
  EventManager::StartListening("OnPlayerSpawn", EventListener(a, &BusProbe::OnPlayerSpawn));
  EventManager::StartListening("OnPlayerSpawn", EventListener(b, &BusProbe::OnPlayerSpawn));
  // a removes itself and b, and adds c, while the event is being raised.
  a->duringSpawn = [&] {
    EventManager::StopListening("OnPlayerSpawn", EventListener(a, &BusProbe::OnPlayerSpawn));
    EventManager::StopListening("OnPlayerSpawn", EventListener(b, &BusProbe::OnPlayerSpawn));
    EventManager::StartListening("OnPlayerSpawn", EventListener(c, &BusProbe::OnPlayerSpawn));
  };
  // The raise goes through the listeners as they stood when it began: b is still called although a
  // has just removed it, and c has to wait.
  EventManager::TriggerEvent("OnPlayerSpawn");
  EXPECT_EQ(calls, (std::vector<std::string>{"a.OnPlayerSpawn", "b.OnPlayerSpawn"}));
  calls.clear();
  // Now the changes show: a and b are out and c is the only listener left.
  EventManager::TriggerEvent("OnPlayerSpawn");
  EXPECT_EQ(calls, (std::vector<std::string>{"c.OnPlayerSpawn"}));
}

TEST_F(EventBus, AModeUnsubscribesItselfOnDisableGameType) {
  EventManager* bus = AddManager();
  BusProbe* dm = AddProbe("DM");
  dm->Subscribe();
  EventManager::TriggerEvent("AddRedTeamScore");  // a TDM event while DM runs: nothing
  EventManager::TriggerEvent("DisableGameType");
  EXPECT_EQ(calls, std::vector<std::string>{"DM.DisableGameType"});
  EXPECT_FALSE(dm->enabled());
  // The removals made in the middle of the raise have reached the table itself, for all five
  // events and not just the one being raised.
  for (auto& [name, fn] : dm->Handlers()) EXPECT_EQ(bus->ListenerCount(name), 0u) << name;
  calls.clear();
  EventManager::TriggerEvent("DisableGameType");
  EventManager::TriggerEvent("OnPlayerSpawn");
  EXPECT_TRUE(calls.empty());

  // A listener whose object is gone is skipped, not called.
  BusProbe* gone = AddProbe("gone");
  // This probe does not unsubscribe before its entity is destroyed, unlike the mode above.
  EventManager::StartListening("GameTypeEndGame", EventListener(gone, &BusProbe::GameTypeEndGame));
  rt->Destroy(gone->entity());
  EventManager::TriggerEvent("GameTypeEndGame");
  EXPECT_TRUE(calls.empty());
}

TEST_F(EventBus, WithoutAManagerOnlyErrorsAndAGoneManagerTakesItsTableAlong) {
  BusProbe* a = AddProbe("a");
  // With no manager the lookup gives null and logs an error, which the next line checks.
  EXPECT_EQ(EventManager::instance(), nullptr);
  EXPECT_TRUE(rt->log().Contains(LogLevel::Error, "one active EventManager"));
  // Without a manager the subscription is lost, not kept for a manager that comes later.
  EventManager::StartListening("OnPlayerSpawn", EventListener(a, &BusProbe::OnPlayerSpawn));
  EventManager::TriggerEvent("OnPlayerSpawn");
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(rt->log().Contains(LogLevel::Error, "cannot raise \"OnPlayerSpawn\""));
  // Counted after the failed calls above, so the comparison below sees only what StopListening
  // adds.
  const int errors = rt->log().Count(LogLevel::Error);
  EventManager::StopListening("OnPlayerSpawn", EventListener(a, &BusProbe::OnPlayerSpawn));
  EXPECT_EQ(rt->log().Count(LogLevel::Error), errors) << "StopListening looks nothing up";

  EventManager* first = AddManager();
  EventManager::StartListening("OnPlayerSpawn", EventListener(a, &BusProbe::OnPlayerSpawn));
  EXPECT_EQ(EventManager::instance(), first);
  rt->Destroy(first->entity());  // its scene went away
  // Unsubscribing after the manager has gone must be harmless, since objects can outlive the scene
  // that held it.
  EventManager::StopListening("OnPlayerSpawn", EventListener(a, &BusProbe::OnPlayerSpawn));
  EventManager* second = AddManager();
  // The lookup has to find the second manager and not hold on to the destroyed one.
  EventManager::TriggerEvent("OnPlayerSpawn");
  EXPECT_EQ(EventManager::instance(), second);
  EXPECT_TRUE(calls.empty()) << "the new manager starts with an empty table";
}

}  // namespace sk
