// The test mode's destroyable prop on the real content: spawned by the master as a room object
// and seen by every peer, worn down by "ApplyDamage" on every copy, destroyed once below zero
// (effects and sound on each peer), removed by the master — or by the next master when the
// first one left before doing so — and never seen by a later arrival once gone.
#include <gtest/gtest.h>

#include "ModeKit.h"
#include "match/NetMessageCatalogue.h"
#include "platform/audio/AudioSource.h"
#include "platform/net/client/NetClient.h"
#include "weapons/DestroyAbleObjectManager.h"
#include "weapons/DestroyableObject.h"

namespace sk::test {
namespace {

class DestroyablePropTest : public ModeScenario {
 protected:
  static std::vector<DestroyableObject*> Props(BotPeer& p) {
    return On(p, [&] { return p.runtime().FindObjectsOfType<DestroyableObject>(); });
  }
  static DestroyableObject* Prop(BotPeer& p) {
    auto all = Props(p);
    return all.empty() ? nullptr : all.front();
  }
  static int Count(BotPeer& p, const char* name) {
    return On(p, [&] {
      int n = 0;
      for (Entity* e : p.runtime().AllEntities()) n += e->name() == name;
      return n;
    });
  }
  // A hit as a shooter's peer sends it: "ApplyDamage" to All through its own copy of the prop.
  static void Hit(BotPeer& shooter, int damage) {
    On(shooter, [&] { NetCalls::ApplyDamage(Prop(shooter)->GetComponent<NetView>(), MessageTarget::All, damage); });
  }
  void StartTest(BotPeer& a, std::vector<BotPeer*> others) {
    CreateRoom(a, "Test", 5);
    for (BotPeer* p : others) JoinFromList(*p);
    Step(10);
  }
};

TEST_F(DestroyablePropTest, PropIsSeenEverywhereWornDownAndRemovedOnceBelowZero) {
  BotPeer& a = AddPeer("Ann");
  BotPeer& b = AddPeer("Bob");
  BotPeer& c = AddPeer("Cid");
  StartTest(a, {&b, &c});
  for (BotPeer* p : {&a, &b, &c}) {
    SCOPED_TRACE(p->name());
    ASSERT_EQ(Props(*p).size(), 1u) << "the master spawned one prop for the room";
    EXPECT_EQ(Prop(*p)->transform()->position(), (Vector3{-7, 1, 0}));
    EXPECT_TRUE(Prop(*p)->GetComponent<NetView>()->IsRoomView());
  }

  const float expected[] = {65, 30};
  for (float health : expected) {
    Hit(b, 35);
    Step(3);
    for (BotPeer* p : {&a, &b, &c}) EXPECT_FLOAT_EQ(Prop(*p)->health, health) << p->name();
  }
  // Zero or negative damage is no hit (it would heal the prop).
  Hit(c, 0);
  Hit(c, -20);
  Step(3);
  for (BotPeer* p : {&a, &b, &c}) EXPECT_FLOAT_EQ(Prop(*p)->health, 30) << p->name();

  // The third hit takes it below zero: every peer shows the debris and smoke once and plays the
  // break sound; a second hit racing the removal repeats nothing.
  Hit(c, 35);
  Hit(b, 35);
  Step(3);
  for (BotPeer* p : {&a, &b, &c}) {
    SCOPED_TRACE(p->name());
    EXPECT_EQ(Count(*p, "PropDebris"), 1);
    EXPECT_EQ(Count(*p, "PropSmoke"), 1);
    EXPECT_EQ(Count(*p, "PropAudioPlayer"), 1);
  }
  for (BotPeer* p : {&a, &b, &c}) EXPECT_TRUE(Props(*p).empty()) << p->name() << ": the master removed it";
  StepSeconds(2);
  for (BotPeer* p : {&a, &b, &c}) EXPECT_EQ(Count(*p, "PropAudioPlayer"), 0) << "gone after its clip";

  // A later arrival never sees the removed prop.
  BotPeer& d = AddPeer("Dan");
  JoinFromList(d);
  Step(20);
  EXPECT_TRUE(Props(d).empty());
  EXPECT_EQ(Count(d, "PropDebris"), 0);
}

TEST_F(DestroyablePropTest, ExactlyZeroStandsAndTheNextHitDestroys) {
  BotPeer& a = AddPeer("Ann");
  BotPeer& b = AddPeer("Bob");
  StartTest(a, {&b});
  Hit(b, 50);
  Hit(b, 50);
  Step(3);
  ASSERT_NE(Prop(a), nullptr);
  EXPECT_FLOAT_EQ(Prop(a)->health, 0);
  EXPECT_FALSE(Prop(a)->destroyed());
  Hit(b, 50);
  Step(5);
  EXPECT_TRUE(Props(a).empty());
  EXPECT_TRUE(Props(b).empty());

  // A late arrival sees a prop that still stands, as a room object it may make.
  On(a, [&] { DestroyAbleObjectManager::instance()->SpawnObject(0, Vector3{3, 1, 3}, Quaternion::identity()); });
  BotPeer& d = AddPeer("Dan");
  JoinFromList(d);
  Step(20);
  ASSERT_EQ(Props(d).size(), 1u);
  EXPECT_EQ(Prop(d)->transform()->position(), (Vector3{3, 1, 3}));
  EXPECT_FALSE(d.runtime().log().Contains(LogLevel::Warning, "refused")) << d.runtime().log().Dump();
}

TEST_F(DestroyablePropTest, NextMasterRemovesAPropTheLeavingMasterLeftStanding) {
  BotPeer& a = AddPeer("Ann");
  BotPeer& b = AddPeer("Bob");
  StartTest(a, {&b});
  // Destroyed on Bob's copy only (the master never heard of it), then the master's process ends.
  On(b, [&] { Prop(b)->ApplyDamage(150); });
  EXPECT_TRUE(Prop(b)->destroyed());
  Step(3);
  ASSERT_EQ(Props(b).size(), 1u) << "only the master removes props";
  DropPeer(a);
  ASSERT_TRUE(StepUntil([&] { return b.net().IsMasterClient(); }, 3000));
  Step(5);
  EXPECT_TRUE(Props(b).empty());
}

TEST_F(DestroyablePropTest, OnlyTheManagersPropsAreNetworkedTemplates) {
  BotPeer& a = AddPeer("Ann");
  StartTest(a, {});
  On(a, [&] {
    // An effect template is content, but no peer may be made to create it over the network.
    EXPECT_EQ(NetMessageCatalogue::Spawn(a.runtime(), NetTemplate::DestroyableProp, "PropDebris", Vector3{},
                                         Quaternion::identity()),
              nullptr);
    DestroyAbleObjectManager::instance()->SpawnObject(7, Vector3{}, Quaternion::identity());
  });
  EXPECT_TRUE(a.runtime().log().Contains(LogLevel::Error, "not a networked template"));
  EXPECT_TRUE(a.runtime().log().Contains(LogLevel::Error, "no prop 7"));
  EXPECT_EQ(Props(a).size(), 1u);
}

}  // namespace
}  // namespace sk::test
