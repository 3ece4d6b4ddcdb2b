// The test mode's vehicles on the real content: one on every spawn point of Outpost, seen by
// every peer; entering by the use key, seat changes, leaving; one occupant per seat whatever the
// race; a driver's throttle moving the vehicle on every peer; a later arrival seeing the seated
// soldier and the vehicles where they are; the side a vehicle keeps; a death or a departure in
// the seat freeing it.
#include <gtest/gtest.h>

#include "VehicleKit.h"
#include "match/NetMessageCatalogue.h"
#include "platform/physics/Collider.h"
#include "platform/physics/WheelCollider.h"
#include "player/PlayerInputManager.h"
#include "player/PlayerInteractables.h"
#include "vehicles/FourWheeled_Movement.h"
#include "vehicles/VehicleManager.h"

namespace sk::test {
namespace {

class VehicleTest : public VehicleScenario {};

TEST_F(VehicleTest, EveryPeerSeesOneVehicleOnEverySpawnPointAndASeatedDriverMovesItEverywhere) {
  BotPeer& a = AddPeer("Ann");
  BotPeer& b = AddPeer("Bob");
  StartOutpost(a, {&b});
  for (BotPeer* p : {&a, &b}) {
    SCOPED_TRACE(p->name());
    auto vs = Vehicles(*p);
    ASSERT_EQ(vs.size(), 4u) << "one per \"VehicleSpawn\" point";
    for (VehicleStats* v : vs) {
      EXPECT_TRUE(v->GetComponent<NetView>()->IsRoomView());
      EXPECT_TRUE(v->VehicleStatistics.VehicleName == "Jeep" || v->VehicleStatistics.VehicleName == "Stryker");
      EXPECT_TRUE(v->IsVehicleEmptyCheck());
    }
  }
  EXPECT_EQ(On(a, [] { return VehicleManager::instance()->CurrentVehicles.size(); }), 4u);
  EXPECT_EQ(On(b, [] { return VehicleManager::instance()->CurrentVehicles.size(); }), 0u)
      << "only the master spawned them";

  VehicleStats* car = Vehicles(a)[0];
  WalkUpTo(a, car);
  EXPECT_EQ(Hint(a), "Press F to enter the vehicle");
  Tap(a, KeyCode::F);
  Step(6);
  for (BotPeer* p : {&a, &b}) {
    VehicleStats* v = Same(*p, car);
    EXPECT_EQ(v->VehicleStatistics.Seats[0].SeatOwner, Actor(a)) << p->name();
    EXPECT_EQ(v->VehicleStatistics.Seats[0].SeatOwnerName, "Ann");
    Entity* soldier = SoldierOn(*p, a);
    ASSERT_NE(soldier, nullptr);
    EXPECT_EQ(soldier->transform()->parent(), v->VehicleStatistics.Seats[0].SeatPlayerPos.get()) << p->name();
  }
  EXPECT_TRUE(Gm(a)->InVehicle);
  EXPECT_EQ(Gm(a)->CurrentVehicle.get(), car->entity());
  EXPECT_FALSE(Shown(Ui(a)->PlayerHUDPanel));
  EXPECT_TRUE(car->VehicleStatistics.Seats[0].SeatBehaviours[0]->enabled()) << "the drive runs for the driver";
  EXPECT_FALSE(Same(b, car)->VehicleStatistics.Seats[0].SeatBehaviours[0]->enabled()) << "and only there";

  // Three seconds of throttle, then a stop: every peer shows the vehicle where its driver has it.
  const Vector3 start = Pos(car);
  Keys(a).PressKey(KeyCode::W);
  StepSeconds(3);
  Keys(a).ReleaseKey(KeyCode::W);
  // The keyboard brakes in the frame Space goes down: the driver hammers it until it stands.
  for (int i = 0; i < 150; ++i) Tap(a, KeyCode::Space);
  StepSeconds(1.5f);
  ASSERT_LT(car->GetComponent<Rigidbody>()->velocity().magnitude(), 0.2f);
  EXPECT_GT(Vector3::Distance(Pos(car), start), 5) << "the throttle drove it";
  EXPECT_LT(Vector3::Distance(Pos(Same(b, car)), Pos(car)), 0.5f)
      << Pos(Same(b, car)) << " " << Pos(car) << " v=" << car->GetComponent<Rigidbody>()->velocity();
  EXPECT_TRUE(Same(b, car)->GetComponent<Rigidbody>()->isKinematic) << "simulated on the driver's peer only";
  EXPECT_FALSE(car->GetComponent<Rigidbody>()->isKinematic);

  // A later arrival sees the driver in his seat and the vehicle where it stands.
  BotPeer& c = AddPeer("Cid");
  JoinFromList(c);
  StepSeconds(2);
  VehicleStats* seen = Same(c, car);
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(Owners(seen), Owners(car));
  Entity* driver = SoldierOn(c, a);
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(driver->transform()->parent(), seen->VehicleStatistics.Seats[0].SeatPlayerPos.get());
  EXPECT_LT(Vector3::Distance(Pos(seen), Pos(car)), 0.5f);

  // Leaving parks it, and the master simulates the empty vehicle again.
  StepSeconds(1);
  Tap(a, KeyCode::F);
  Step(6);
  for (BotPeer* p : {&a, &b, &c}) EXPECT_TRUE(Same(*p, car)->IsVehicleEmptyCheck()) << p->name();
  EXPECT_FALSE(Gm(a)->InVehicle);
  EXPECT_TRUE(Shown(Ui(a)->PlayerHUDPanel));
  EXPECT_EQ(SoldierOn(a, a)->transform()->parent(), nullptr);
  if (auto* drive = car->entity()->GetComponentInChildren<FourWheeled_Movement>(true)) {
    for (const Ref<WheelCollider>& w : drive->WheelColliders) {
      EXPECT_EQ(w->motorTorque, 0);
      EXPECT_EQ(w->brakeTorque, 2000);
    }
  }
}

TEST_F(VehicleTest, TheUsePressThatGetsADriverOutDoesNotPutHimBackThroughTheEntryZoneHeSitsIn) {
  BotPeer& a = AddPeer("Ann");
  BotPeer& b = AddPeer("Bob");
  // The armoured kind: the seat he leaves is not the only free one.
  On(a, [&] {
    std::erase_if(GameManager::instance()->VehicleTemplates, [](const TemplateRef& t) { return t.name != "Stryker"; });
  });
  StartOutpost(a, {&b});
  for (VehicleStats* car : {Vehicles(b)[0], Vehicles(b)[1]}) {
    Enter(b, car);
    ASSERT_EQ(Owners(car)[0], Actor(b));
    StepSeconds(1.5f);
    // A vehicle that has hardly moved since he got in still has him inside its entry zone.
    On(b, [&] {
      auto* hands = Soldier(b)->GetComponent<PlayerInteractables>();
      for (Collider* c : car->entity()->GetComponentsInChildren<Collider>())
        if (c->entity()->CompareTag("VehicleTrigger")) hands->CurrentTrigger = c;
      hands->PlayerInTrigger = hands->CurrentTrigger != nullptr;
    });
    Tap(b, KeyCode::F);
    Step(6);
    for (BotPeer* p : {&a, &b}) EXPECT_TRUE(Same(*p, car)->IsVehicleEmptyCheck()) << p->name();
    EXPECT_FALSE(Gm(b)->InVehicle);
    EXPECT_EQ(Soldier(b)->transform()->parent(), nullptr);
    StepSeconds(1.5f);
  }
}

TEST_F(VehicleTest, ADriverLeavingAMovingVehicleHandsItsSimulationBackToTheMaster) {
  BotPeer& a = AddPeer("Ann");
  BotPeer& b = AddPeer("Bob");
  StartOutpost(a, {&b});
  VehicleStats* car = Vehicles(b)[0];
  Enter(b, car);
  ASSERT_EQ(Owners(car)[0], Actor(b));
  Keys(b).PressKey(KeyCode::W);
  StepSeconds(1.5f);
  Keys(b).ReleaseKey(KeyCode::W);
  const float speed = car->GetComponent<Rigidbody>()->velocity().magnitude();
  ASSERT_GT(speed, 2) << "Bob's peer drives it";
  EXPECT_TRUE(Same(a, car)->GetComponent<Rigidbody>()->isKinematic);
  Tap(b, KeyCode::F);
  Step(8);
  // The master simulates it again, rolling on at about the speed it had, and parks it.
  Rigidbody* onMaster = Same(a, car)->GetComponent<Rigidbody>();
  EXPECT_FALSE(onMaster->isKinematic);
  EXPECT_TRUE(car->GetComponent<Rigidbody>()->isKinematic);
  EXPECT_GT(onMaster->velocity().magnitude(), speed * 0.5f) << "the hand-over kept it moving";
  StepSeconds(4);
  EXPECT_LT(onMaster->velocity().magnitude(), 0.2f) << "the parking brake stopped it";
  EXPECT_LT(Vector3::Distance(Pos(car), Pos(Same(a, car))), 0.5f);
}

TEST_F(VehicleTest, TwoClaimsOfOneSeatInTheSameFrameLeaveOneOccupantEverywhere) {
  BotPeer& a = AddPeer("Ann");
  BotPeer& b = AddPeer("Bob");
  BotPeer& c = AddPeer("Cid");
  StartOutpost(a, {&b, &c});
  VehicleStats* target = Vehicles(a)[1];
  // Both ask for the first free seat (seat 0) before either hears of the other.
  for (BotPeer* p : {&b, &c}) On(*p, [&] { Same(*p, target)->OnPlayerVehicleEnterRequest(); });
  Step(10);
  const std::vector<int> owners = Owners(target);
  ASSERT_NE(owners[0], 0);
  EXPECT_TRUE(owners[0] == Actor(b) || owners[0] == Actor(c));
  for (std::size_t i = 1; i < owners.size(); ++i) EXPECT_EQ(owners[i], 0) << "the loser got no other seat";
  for (BotPeer* p : {&a, &b, &c}) EXPECT_EQ(Owners(Same(*p, target)), owners) << p->name();
  BotPeer& winner = owners[0] == Actor(b) ? b : c;
  BotPeer& loser = owners[0] == Actor(b) ? c : b;
  EXPECT_TRUE(Gm(winner)->InVehicle);
  EXPECT_FALSE(Gm(loser)->InVehicle) << "the loser's request is taken back";
  EXPECT_TRUE(Shown(Ui(loser)->PlayerHUDPanel));
  EXPECT_EQ(SoldierOn(loser, loser)->transform()->parent(), nullptr);
  EXPECT_FALSE(Gm(loser)->CurrentVehicle);
}

TEST_F(VehicleTest, FullVehiclesSeatChangesOneSeatVehiclesAndTheOneSecondBlock) {
  BotPeer& a = AddPeer("Ann");
  BotPeer& b = AddPeer("Bob");
  BotPeer& c = AddPeer("Cid");
  StartOutpost(a, {&b, &c});
  VehicleStats* v = Vehicles(a)[0];
  Enter(a, v);
  ASSERT_EQ(Owners(v)[0], Actor(a));
  // The press that entered cannot leave at once: within the second, use does nothing.
  Tap(a, KeyCode::F);
  Step(3);
  EXPECT_EQ(Owners(v)[0], Actor(a));
  StepSeconds(1);
  Enter(b, Same(b, v));
  ASSERT_EQ(Owners(v)[1], Actor(b)) << "the next free seat";
  StepSeconds(1.1f);

  // Full: no hint, and use asks for nothing.
  WalkUpTo(c, Same(c, v));
  EXPECT_EQ(Hint(c), "");
  Tap(c, KeyCode::F);
  Step(6);
  EXPECT_FALSE(Gm(c)->InVehicle);
  EXPECT_EQ(Owners(Same(c, v)), (std::vector<int>{Actor(a), Actor(b)}));

  // F1 in seat 0 seats the driver in seat 0 again; F2 into a taken seat does nothing.
  Tap(a, KeyCode::F1);
  Tap(a, KeyCode::F2);
  Step(6);
  EXPECT_EQ(Owners(v), (std::vector<int>{Actor(a), Actor(b)}));
  EXPECT_TRUE(v->VehicleStatistics.Seats[0].SeatBehaviours[0]->enabled());
  // The passenger leaves; the driver moves over with F2.
  Tap(b, KeyCode::F);
  Step(6);
  Tap(a, KeyCode::F2);
  Step(6);
  for (BotPeer* p : {&a, &b, &c}) EXPECT_EQ(Owners(Same(*p, v)), (std::vector<int>{0, Actor(a)})) << p->name();
  EXPECT_FALSE(v->VehicleStatistics.Seats[0].SeatBehaviours[0]->enabled());
  EXPECT_EQ(SoldierOn(b, a)->transform()->parent(), Same(b, v)->VehicleStatistics.Seats[1].SeatPlayerPos.get());

  // A vehicle with one seat ignores F1 and F2.
  VehicleStats* w = Vehicles(a)[2];
  for (BotPeer* p : {&a, &b, &c}) Same(*p, w)->VehicleStatistics.Seats.resize(1);
  Enter(c, Same(c, w));
  ASSERT_EQ(Owners(w), (std::vector<int>{Actor(c)}));
  Tap(c, KeyCode::F2);
  Tap(c, KeyCode::F1);
  Step(6);
  EXPECT_EQ(Owners(w), (std::vector<int>{Actor(c)}));
  EXPECT_TRUE(Gm(c)->InVehicle);
}

TEST_F(VehicleTest, AVehicleKeepsTheSideOfTheLastPlayerWhoEntered) {
  BotPeer& a = AddPeer("Ann");
  BotPeer& b = AddPeer("Bob");
  CreateRoom(a, "TDM", 10);
  JoinFromList(b);
  Step(5);
  On(a, [] { GameManager::instance()->SpawnPlayer("red"); });
  On(b, [] { GameManager::instance()->SpawnPlayer("blue"); });
  StepSeconds(1);
  // Vehicles spawn only in the test mode: the master places one in this team room itself.
  Entity* made = On(a, [&] {
    return NetMessageCatalogue::Spawn(a.runtime(), NetTemplate::Vehicle, "Jeep", Soldier(a)->transform()->position() +
                                                                                  Vector3{6, 0.5f, 0},
                                      Quaternion::identity());
  });
  ASSERT_NE(made, nullptr);
  StepSeconds(1);
  VehicleStats* v = made->GetComponent<VehicleStats>();
  Enter(a, v);
  ASSERT_EQ(Owners(v)[0], Actor(a));
  for (BotPeer* p : {&a, &b}) EXPECT_EQ(Same(*p, v)->VehicleStatistics.VehicleTeam, Team::red) << p->name();
  StepSeconds(1.1f);
  Tap(a, KeyCode::F);
  StepSeconds(1.2f);
  ASSERT_TRUE(v->IsVehicleEmptyCheck());
  EXPECT_EQ(Same(b, v)->VehicleStatistics.VehicleTeam, Team::red) << "never reset";
  Enter(b, Same(b, v));
  EXPECT_FALSE(Gm(b)->InVehicle);
  EXPECT_TRUE(Same(b, v)->IsVehicleEmptyCheck()) << "blue cannot enter a red vehicle";
}

TEST_F(VehicleTest, ADeathOrADepartureInTheSeatFreesItForEveryoneAndForLaterArrivals) {
  BotPeer& a = AddPeer("Ann");
  BotPeer& b = AddPeer("Bob");
  BotPeer& c = AddPeer("Cid");
  StartOutpost(a, {&b, &c});
  VehicleStats* v = Vehicles(a)[0];
  Enter(b, Same(b, v));
  StepSeconds(1.1f);  // the vehicle takes no one for a second after an entry
  Enter(c, Same(c, v));
  ASSERT_EQ(Owners(v), (std::vector<int>{Actor(b), Actor(c)}));

  // Bob dies in the driver seat: the seat is free everywhere and the corpse is out.
  On(b, [&] {
    NetCalls::ApplyPlayerDamage(Soldier(b)->GetComponent<NetView>(), MessageTarget::All, 999, "World",
                                b.net().LocalPlayer(), 1.0f, true);
  });
  Step(10);
  for (BotPeer* p : {&a, &b, &c}) {
    EXPECT_EQ(Owners(Same(*p, v))[0], 0) << p->name();
    Entity* body = SoldierOn(*p, b);
    if (body) {
      EXPECT_EQ(body->transform()->parent(), nullptr) << p->name();
    }
  }
  EXPECT_FALSE(Gm(b)->InVehicle);
  EXPECT_FALSE(Gm(b)->CurrentVehicle);
  EXPECT_TRUE(On(b, [] { return PlayerInputManager::instance()->FreezePlayerControls; }))
      << "nothing brings the dead soldier's controls back";

  // Cid's game goes away without a word: the master frees the seat.
  c.net().Disconnect();
  StepUntil([&] { return Owners(v)[1] == 0; }, 600);
  EXPECT_EQ(Owners(v)[1], 0);
  EXPECT_EQ(Owners(Same(b, v))[1], 0);

  // A later arrival gets the whole history replayed and ends with both seats free.
  BotPeer& d = AddPeer("Dan");
  JoinFromList(d);
  StepSeconds(1);
  ASSERT_NE(Same(d, v), nullptr);
  EXPECT_EQ(Owners(Same(d, v)), (std::vector<int>{0, 0}));
  EXPECT_TRUE(Same(d, v)->VehicleStatistics.PlayersInVehicle.empty());
}

TEST_F(VehicleTest, ChatInsideAVehicleDoesNotDriveItAndClosingItGivesTheControlsBack) {
  BotPeer& a = AddPeer("Ann");
  StartOutpost(a, {});
  VehicleStats* v = Vehicles(a)[0];
  Enter(a, v);
  ASSERT_TRUE(Gm(a)->InVehicle);
  On(a, [] { InGameUI::instance()->EnableChatInputfield(true); });
  Keys(a).PressKey(KeyCode::W);
  Step(5);
  EXPECT_EQ(On(a, [] { return PlayerInputManager::instance()->InputY; }), 0) << "typing does not drive";
  On(a, [] { InGameUI::instance()->EnableChatInputfield(false); });
  Step(5);
  EXPECT_GT(On(a, [] { return PlayerInputManager::instance()->InputY; }), 0) << "the vehicle has its controls again";
  Keys(a).ReleaseKey(KeyCode::W);
}

}  // namespace
}  // namespace sk::test
