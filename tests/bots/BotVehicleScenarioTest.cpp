// Bots and the test mode's vehicles on Outpost, in a real room: a bot walks to a free vehicle,
// gets in with the use key, drives it along navigation paths and gets out after a while; a bot
// in the gunner seat turns the turret onto an enemy it sees and fires; a bot whose claim of a
// seat another player won first gives the vehicle up and walks on.
#include <gtest/gtest.h>

#include "BotKit.h"
#include "platform/physics/Rigidbody.h"

namespace sk::test {
namespace {

class BotVehicles : public BotScenarioKit {
 protected:
  // A bot that heads for the nearest vehicle within `range` metres as soon as it is free to.
  BotPeer& AddRider(const std::string& name, float range = 60) {
    BotPeer& bot = AddBot(name, 3);
    Mind(bot).vehicleChance = 1;
    Mind(bot).vehicleRange = range;
    Mind(bot).vehicleCheckInterval = 0.5f;
    return bot;
  }
  static VehicleStats* Riding(BotPeer& bot) {
    Entity* v = Gm(bot)->CurrentVehicle.get();
    return v ? v->GetComponent<VehicleStats>() : nullptr;
  }
};

TEST_F(BotVehicles, ABotGetsIntoAFreeVehicleDrivesItSomeWayAndGetsOutAfterAWhile) {
  BotPeer& ann = AddPeer("Ann");
  StartOutpost(ann, {});
  BotPeer& bot = AddRider("Bot");
  bot.brain()->driver().rideSeconds = 16;
  // Ann is an enemy in sight of the spawn: in an armoured vehicle (the kind each spawn draws
  // depends on the seed) the driver would stop and take the gun, which is another test's part.
  bot.brain()->driver().perception.viewDistance = 0;
  ASSERT_TRUE(UntilPlaying(bot));
  ASSERT_TRUE(StepUntil([&] { return bot.brain()->seated(); }, 60 * 30)) << "never got in";

  VehicleStats* mine = Riding(bot);
  ASSERT_NE(mine, nullptr);
  VehicleStats* seen = Same(ann, mine);
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(Owners(seen)[0], Actor(bot)) << "the first free seat is the driver's, on every peer";
  EXPECT_EQ(bot.brain()->driver().role(), BotSeatRole::Driver);
  // Its own soldier rides in the seat (left standing where it got in, it is in the vehicle's way).
  EXPECT_EQ(Soldier(bot)->transform()->parent(), mine->VehicleStatistics.Seats[0].SeatPlayerPos.get());

  // It drives off along its path; the other peer sees the vehicle go.
  const Vector3 start = Pos(seen);
  EXPECT_TRUE(StepUntil([&] { return Flat(Pos(seen), start) > 15; }, 60 * 12))
      << "moved " << Flat(Pos(seen), start) << " m; stuck " << bot.brain()->driver().stuckCount();
  EXPECT_GT(bot.brain()->driver().distanceDriven(), 15);

  // After its ride it brakes and gets out with the use key: the seat is free everywhere and the
  // bot walks again.
  ASSERT_TRUE(StepUntil([&] { return !bot.brain()->seated(); }, 60 * 20)) << "never got out";
  EXPECT_EQ(bot.brain()->driver().leaving(), BotDriver::Leave::RideOver);
  StepSeconds(0.5f);
  for (BotPeer* p : {&ann, &bot}) EXPECT_TRUE(Same(*p, mine)->IsVehicleEmptyCheck()) << p->name();
  EXPECT_FALSE(Gm(bot)->InVehicle);
  EXPECT_EQ(Soldier(bot)->transform()->parent(), nullptr);
  EXPECT_TRUE(bot.brain()->playing());
  EXPECT_EQ(Mind(bot).boardings(), 1);
}

TEST_F(BotVehicles, ABotInAnArmouredVehicleTakesTheGunOnSeeingAnEnemyAndFiresAtHim) {
  BotPeer& ann = AddPeer("Ann");  // the host stays on the spawn menu
  On(ann, [&] {
    GameManager* gm = GameManager::instance();
    for (std::size_t i = 0; i < gm->MapList.size(); ++i)
      if (gm->MapList[i].MapName == "Outpost") gm->SetMap(static_cast<int>(i));
    // Each vehicle spawn draws its kind at random; under some seeds none is armoured. The host
    // draws only from the armoured kind here, so the test does not depend on the seed's draw.
    std::erase_if(gm->VehicleTemplates, [](const TemplateRef& t) { return t.name != "Stryker"; });
  });
  CreateRoom(ann, "Test", 10);
  VehicleStats* tank = OfKind(ann, "Stryker");
  ASSERT_NE(tank, nullptr) << "no armoured vehicle on the map";

  BotPeer& bot = AddRider("Bot", 12);
  ASSERT_TRUE(UntilPlaying(bot));
  Place(bot, Pos(tank) + Vector3{-6, 0, 0});
  ASSERT_TRUE(StepUntil([&] { return bot.brain()->seated(); }, 60 * 15))
      << "never got in; " << BotStateName(Mind(bot).state()) << ", claims lost " << Mind(bot).claimsLost();
  ASSERT_EQ(Riding(bot), Same(bot, tank));
  ASSERT_EQ(bot.brain()->driver().role(), BotSeatRole::Driver) << "alone, it drives";
  StepSeconds(2);

  // Cid comes and stands in the open 20 m ahead of the vehicle.
  BotPeer& cid = AddPeer("Cid");
  JoinFromList(cid);
  ASSERT_TRUE(PressSpawn(cid));
  ASSERT_TRUE(StepUntil([&] { return Soldier(cid) != nullptr; }, 60));
  Vector3 ahead = tank->transform()->forward();
  ahead.y = 0;
  const Vector3 spot = Pos(tank) + ahead.normalized() * 20.0f;
  Place(cid, {std::clamp(spot.x, -55.0f, 55.0f), 0.1f, std::clamp(spot.z, -55.0f, 55.0f)});

  // It stops, moves over to the gun, turns the turret onto him and fires: the shell hurts him.
  ASSERT_TRUE(StepUntil([&] { return Stats(cid, cid)->PlayerHealth < 100; }, 60 * 15))
      << "seat " << bot.brain()->driver().seat() << ", fire presses " << bot.brain()->driver().firePresses();
  EXPECT_EQ(bot.brain()->driver().role(), BotSeatRole::Gunner);
  EXPECT_EQ(Owners(tank), (std::vector<int>{0, Actor(bot)})) << "the gunner's seat on every peer";
  EXPECT_GT(bot.brain()->driver().firePresses(), 0);
}

TEST_F(BotVehicles, AGunnerWithNobodyInSightSweepsTheTurretToBothSidesBackFromItsStops) {
  BotPeer& ann = AddPeer("Ann");
  On(ann, [&] {
    std::erase_if(GameManager::instance()->VehicleTemplates, [](const TemplateRef& t) { return t.name != "Stryker"; });
  });
  StartOutpost(ann, {});
  VehicleStats* tank = OfKind(ann, "Stryker");
  ASSERT_NE(tank, nullptr) << "no armoured vehicle on the map";
  // Ann drives; the bot gets the next free seat, the gun's, and stays there (the wheel is taken).
  Enter(ann, tank);
  ASSERT_EQ(Owners(tank)[0], Actor(ann));

  BotPeer& bot = AddRider("Bot", 12);
  Mind(bot).perception.viewDistance = 0;  // on foot it would fight her
  Mind(bot).perception.hearingDistance = 0;
  ASSERT_TRUE(UntilPlaying(bot));
  Place(bot, Pos(tank) + Vector3{-6, 0, 0});
  ASSERT_TRUE(StepUntil([&] { return bot.brain()->seated(); }, 60 * 15)) << BotStateName(Mind(bot).state());
  ASSERT_EQ(bot.brain()->driver().role(), BotSeatRole::Gunner);

  // The turret turns a half circle each way from the front before it meets a stop: a sweep that
  // kept pushing on the first stop would never look to the other side again.
  float least = 0, most = 0;
  for (int frame = 0; frame < 60 * 14 && bot.brain()->seated(); ++frame) {
    Step();
    float yaw = 0, pitch = 0;
    bot.brain()->driver().SightAngles(yaw, pitch);
    least = std::min(least, yaw);
    most = std::max(most, yaw);
  }
  EXPECT_GT(most, 120) << "the sweep never turned the gun far to the right";
  EXPECT_LT(least, -120) << "the sweep never came back past the front to the left";
}

TEST_F(BotVehicles, ABotWhoseClaimOfASeatAnotherPlayerWonFirstGivesTheVehicleUpAndWalksOn) {
  BotPeer& ann = AddPeer("Ann");
  BotPeer& cid = AddPeer("Cid");
  StartOutpost(ann, {&cid});
  VehicleStats* car = Vehicles(ann)[0];
  // Cid sits in the second seat; the first is free.
  Enter(cid, car);
  Tap(cid, KeyCode::F2);
  Step(6);
  ASSERT_EQ(Owners(car), (std::vector<int>{0, Actor(cid)}));
  WalkUpTo(ann, car);  // Ann waits in the entry zone

  // A bot that notices nobody (so it does not fight them) heads for the free seat.
  BotPeer& bot = AddRider("Bot");
  Mind(bot).perception.viewDistance = 0;
  Mind(bot).perception.hearingDistance = 0;
  Mind(bot).vehicleChance = 0;
  ASSERT_TRUE(UntilPlaying(bot));
  const Vector3 side = car->transform()->rotation() * Vector3{1, 0, 0};
  Place(bot, Pos(car) - side * 10.0f);
  Mind(bot).vehicleChance = 1;
  ASSERT_TRUE(StepUntil([&] { return Mind(bot).boardingVehicle() == Same(bot, car); }, 60 * 3))
      << BotStateName(Mind(bot).state());

  // On a slow link, Ann presses use just before the bot reaches the zone and presses too: her
  // claim reaches the service first, and the bot's peer learns of it only after its own went out.
  m_network.SetConditions({.delayMs = 400});
  Keys(ann).PressKey(KeyCode::F);
  const float reach = car->VehicleStatistics.VehicleName == "Stryker" ? 2.2f : 1.7f;
  On(bot, [&] { Soldier(bot)->transform()->SetPosition(Pos(car) - side * reach + Vector3{0, 0.1f, 0}); });
  Step();
  Keys(ann).ReleaseKey(KeyCode::F);
  ASSERT_TRUE(StepUntil([&] { return Gm(bot)->InVehicle; }, 45)) << "the bot never pressed use";
  m_network.SetConditions({});

  ASSERT_TRUE(StepUntil([&] { return Mind(bot).claimsLost() == 1; }, 60 * 3));
  for (BotPeer* p : {&ann, &cid, &bot})
    EXPECT_EQ(Owners(Same(*p, car)), (std::vector<int>{Actor(ann), Actor(cid)})) << "one occupant a seat on " << p->name();
  EXPECT_FALSE(Gm(bot)->InVehicle);
  EXPECT_FALSE(bot.brain()->seated());
  EXPECT_EQ(Soldier(bot)->transform()->parent(), nullptr);
  EXPECT_EQ(Mind(bot).boardings(), 0);

  // It walks on.
  const Vector3 gaveUpAt = Soldier(bot)->transform()->position();
  EXPECT_TRUE(StepUntil([&] { return Flat(Soldier(bot)->transform()->position(), gaveUpAt) > 3; }, 60 * 8))
      << BotStateName(Mind(bot).state());
  EXPECT_NE(Mind(bot).boardingVehicle(), Same(bot, car));
  EXPECT_TRUE(bot.brain()->playing());
}

}  // namespace
}  // namespace sk::test
