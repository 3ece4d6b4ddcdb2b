// Delayed calls by method name (with cancellation, also by another delayed call of the same
// frame) and named messages to an entity's components, with and without an argument or a
// receiver.
#include "EngineTest.h"
#include "platform/engine/Behaviour.h"

namespace sk {

// Its methods are reached by name, through Invoke or SendMessage. Those that go through Note
// journal the game time beside their name, so a test can tell when a call ran as well as whether
// it did.
class Receiver : public Behaviour {
  SKIRMISH_COMPONENT(Receiver)
 public:
  void Ping() { Note("Receiver.Ping"); }
  void CancelPing() {
    Note("Receiver.CancelPing");
    CancelInvoke("Ping");
  }
  // Schedules itself until it has run three times: the counter reaches 1 and 2 and asks for
  // another call, and at 3 it stops.
  void Again() {
    Note("Receiver.Again");
    if (++again < 3) Invoke("Again", 0.1f);
  }
  void TakeDamage(int amount) { Note("Receiver.TakeDamage " + std::to_string(amount)); }
  void SetLabel(const std::string& label) { Note("Receiver.SetLabel " + label); }
  // Const, so that a const method is registered too. It cannot call Note, which is not const, and
  // therefore writes to the journal itself, without a time.
  void Report() const { test::Journal().push_back("Receiver.Report"); }
  int again = 0;

 private:
  void Note(const std::string& what) {
    char at[32];
    // One decimal hides the rounding errors of summed frame times, so the tests can compare whole
    // strings.
    std::snprintf(at, sizeof at, "@%.1f", runtime().time());
    test::Journal().push_back(what + at);
  }
};

// The parameter types come with the member pointers. That is how Invoke can refuse a method that
// needs an argument and SendMessage can check the one it was given.
SKIRMISH_REGISTER(Receiver, Behaviour) {
  t.method("Ping", &Receiver::Ping);
  t.method("CancelPing", &Receiver::CancelPing);
  t.method("Again", &Receiver::Again);
  t.method("TakeDamage", &Receiver::TakeDamage);
  t.method("SetLabel", &Receiver::SetLabel);
  t.method("Report", &Receiver::Report);
}

// A second receiver of "Ping" on the same entity.
class Bystander : public Component {
  SKIRMISH_COMPONENT(Bystander)
 public:
  void Ping() { test::Journal().push_back("Bystander.Ping"); }
};

SKIRMISH_REGISTER(Bystander, Component) { t.method("Ping", &Bystander::Ping); }

namespace {

using Strings = std::vector<std::string>;

// The entity and the receiver are plain pointers to objects that belong to the Runtime, so they
// are good only until it or a test destroys them.
class InvokeTest : public test::EngineTest {
 protected:
  InvokeTest() : rt(MakeRuntime()) {
    entity = rt->CreateEntity("Target");
    receiver = entity->AddComponent<Receiver>();
  }
  void Steps(int n) {
    for (int i = 0; i < n; ++i) rt->Step(0.1f);
  }
  std::unique_ptr<Runtime> rt;
  Entity* entity;
  Receiver* receiver;
};

TEST_F(InvokeTest, CallsTheMethodAfterTheDelayOfGameTime) {
  // The call waits for the first frame whose time has reached 0.25 s: 0.1 and 0.2 are too early,
  // so it runs at 0.3.
  receiver->Invoke("Ping", 0.25f);
  EXPECT_TRUE(receiver->IsInvoking("Ping"));
  EXPECT_TRUE(receiver->IsInvoking());
  EXPECT_FALSE(receiver->IsInvoking("Again"));
  Steps(2);
  EXPECT_EQ(TakeJournal(), (Strings{}));
  Steps(1);
  EXPECT_EQ(TakeJournal(), (Strings{"Receiver.Ping@0.3"}));
  EXPECT_FALSE(receiver->IsInvoking());

  // Each step now adds 0.05 s. From 0.3 the call is due at 0.5: three steps reach 0.45, the fourth
  // gets there.
  rt->SetTimeScale(0.5f);
  receiver->Invoke("Ping", 0.2f);
  Steps(3);
  EXPECT_EQ(TakeJournal(), (Strings{}));
  Steps(1);
  EXPECT_EQ(TakeJournal(), (Strings{"Receiver.Ping@0.5"}));
}

TEST_F(InvokeTest, ACallMayScheduleItselfAgain) {
  // A delay of zero does not call at once but in the next frame. Five steps leave room for a
  // fourth call, which must not come.
  receiver->Invoke("Again", 0);
  Steps(5);
  EXPECT_EQ(TakeJournal(), (Strings{"Receiver.Again@0.1", "Receiver.Again@0.2", "Receiver.Again@0.3"}))
      << "once per due time, not again in the same frame";
}

TEST_F(InvokeTest, Cancellation) {
  receiver->Invoke("Ping", 0.1f);
  receiver->Invoke("Again", 0.1f);
  // With a name, the calls of that method are dropped and others stay; without one, everything
  // pending on the component goes.
  receiver->CancelInvoke("Ping");
  EXPECT_FALSE(receiver->IsInvoking("Ping"));
  EXPECT_TRUE(receiver->IsInvoking("Again"));
  receiver->CancelInvoke();
  EXPECT_FALSE(receiver->IsInvoking());
  Steps(2);
  EXPECT_EQ(TakeJournal(), (Strings{}));

  receiver->Invoke("Ping", 0.1f);
  rt->Destroy(receiver);
  Steps(2);
  EXPECT_EQ(TakeJournal(), (Strings{})) << "a destroyed component's calls are dropped";
}

// Two calls due in the same frame: the earlier one cancels the later one, which must not run.
TEST_F(InvokeTest, ACallCancelledByAnEarlierCallOfTheSameFrameDoesNotRun) {
  // Ping is requested first but due second, so the order of the requests must not decide.
  receiver->Invoke("Ping", 0.2f);
  receiver->Invoke("CancelPing", 0.1f);
  // One long step makes both calls due together. The clock already stands at 0.3 when they run,
  // which is why CancelPing reports 0.3 and not 0.1.
  rt->Step(0.3f);
  EXPECT_EQ(TakeJournal(), (Strings{"Receiver.CancelPing@0.3"})) << "due calls run in the order of their time";
}

TEST_F(InvokeTest, RunsOnADisabledBehaviour) {
  receiver->Invoke("Ping", 0.1f);
  receiver->SetEnabled(false);
  Steps(1);
  EXPECT_EQ(TakeJournal(), (Strings{"Receiver.Ping@0.1"}));
}

TEST_F(InvokeTest, OnlyRegisteredMethodsWithoutArguments) {
  // Both are refused when Invoke is called, not when they would fall due, so nothing is pending
  // afterwards. TakeDamage is registered but needs an int.
  receiver->Invoke("Missing", 0.1f);
  receiver->Invoke("TakeDamage", 0.1f);
  EXPECT_FALSE(receiver->IsInvoking());
  EXPECT_TRUE(rt->log().Contains(LogLevel::Error, "Invoke: Receiver has no method \"Missing\" without arguments"))
      << rt->log().Dump();
  EXPECT_TRUE(rt->log().Contains(LogLevel::Error, "Invoke: Receiver has no method \"TakeDamage\" without arguments"));
}

// The base constructor has already made the entity with its Receiver, so the Bystander comes
// second, and the journal lists the two in that order.
class MessageTest : public InvokeTest {
 protected:
  MessageTest() { entity->AddComponent<Bystander>(); }
};

TEST_F(MessageTest, EveryComponentWithTheMethodGetsIt) {
  // A message is delivered within the call, without a Step, hence the time 0.0.
  EXPECT_TRUE(entity->SendMessage("Ping"));
  EXPECT_EQ(TakeJournal(), (Strings{"Receiver.Ping@0.0", "Bystander.Ping"}));
  receiver->SetEnabled(false);
  EXPECT_TRUE(entity->SendMessage("Ping"));
  EXPECT_EQ(TakeJournal(), (Strings{"Receiver.Ping@0.0", "Bystander.Ping"})) << "a disabled behaviour still gets it";
  entity->SetActive(false);
  // The empty braces stand for no argument and true demands a receiver. The result is false
  // because the entity is inactive, although both components have the method.
  EXPECT_FALSE(entity->SendMessage("Ping", {}, true));
  EXPECT_EQ(TakeJournal(), (Strings{})) << "an inactive entity does not";
}

TEST_F(MessageTest, TheArgumentGoesToTheMethodOfItsType) {
  EXPECT_TRUE(entity->SendMessage("TakeDamage", Value(25)));
  EXPECT_TRUE(entity->SendMessage("SetLabel", Value("red")));
  EXPECT_TRUE(entity->SendMessage("Ping", Value(7))) << "a method without parameters ignores the argument";
  EXPECT_TRUE(entity->SendMessage("Report"));
  EXPECT_EQ(TakeJournal(), (Strings{"Receiver.TakeDamage 25@0.0", "Receiver.SetLabel red@0.0", "Receiver.Ping@0.0",
                                    "Bystander.Ping", "Receiver.Report"}));

  // A float is not cut down to an int: the call is refused with an error and the method does not
  // run.
  EXPECT_FALSE(entity->SendMessage("TakeDamage", Value(2.5f)));
  EXPECT_EQ(TakeJournal(), (Strings{}));
  EXPECT_TRUE(rt->log().Contains(LogLevel::Error,
                                 "SendMessage \"TakeDamage\" to \"Target\": Receiver.TakeDamage takes (int), not (float)"))
      << rt->log().Dump();
}

TEST_F(MessageTest, WithoutAReceiver) {
  EXPECT_FALSE(entity->SendMessage("PlayerEnterWater"));
  EXPECT_EQ(rt->log().Count(LogLevel::Error), 0) << "ignored unless a receiver is required";
  // The child has no component with this method, and the error names it by its full path, parent
  // included.
  Entity* child = rt->CreateEntity("Body", entity->transform());
  EXPECT_FALSE(child->SendMessage("PlayerEnterWater", {}, true));
  EXPECT_TRUE(rt->log().Contains(LogLevel::Error, "SendMessage PlayerEnterWater has no receiver on \"Target/Body\""))
      << rt->log().Dump();
}

TEST_F(MessageTest, BroadcastReachesTheChildren) {
  Entity* child = rt->CreateEntity("Body", entity->transform());
  child->AddComponent<Bystander>();
  Entity* off = rt->CreateEntity("Off", entity->transform());
  off->AddComponent<Bystander>();
  off->SetActive(false);
  // Reaches the entity itself first and then its children. The two Bystander entries belong to
  // Target and Body; a third would mean that the inactive Off had been reached.
  entity->BroadcastMessage("Ping");
  EXPECT_EQ(TakeJournal(), (Strings{"Receiver.Ping@0.0", "Bystander.Ping", "Bystander.Ping"}));
}

}  // namespace
}  // namespace sk
