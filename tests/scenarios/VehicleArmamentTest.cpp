// The armoured vehicle's turret and main gun, and the vehicle camera, on the real content: the
// gunner's aim reaching the other peers through the turret stream, one shell every half second
// while fire is held (the first at once), the shell leaving its own vehicle and crew alone and
// hurting a soldier by its splash as the rocket does; the camera's construction defaults and its
// stored type across a re-seat.
#include <gtest/gtest.h>

#include "VehicleKit.h"
#include "match/NetMessageCatalogue.h"
#include "platform/audio/ParticleEffect.h"
#include "player/PlayerInputManager.h"
#include "vehicles/VehicleCamera.h"

namespace sk::test {
namespace {

class VehicleArmamentTest : public VehicleScenario {
 protected:
  // The master places a Stryker of its own at a known spot, facing +z.
  VehicleStats* PlaceStryker(BotPeer& master, const Vector3& at) {
    Entity* made = On(master, [&] {
      return NetMessageCatalogue::Spawn(master.runtime(), NetTemplate::Vehicle, "Stryker", at, Quaternion::identity());
    });
    EXPECT_NE(made, nullptr);
    StepSeconds(1.5f);  // it settles on its wheels
    return made ? made->GetComponent<VehicleStats>() : nullptr;
  }
  static Transform* Part(VehicleStats* v, const std::string& path) { return v->entity()->FindChild(path)->transform(); }
  // In at the driver's seat, then over to the gunner's once the entering press can no longer leave.
  void TakeTheGun(BotPeer& p, VehicleStats* v) {
    Enter(p, v);
    StepSeconds(1.1f);
    Tap(p, KeyCode::F2);
    Step(6);
  }
  static int Flashes(VehicleStats* v) {
    return v->entity()->FindChild("Turret/Base/Gun/Barrel")->GetComponent<ParticleEffect>()->playCount();
  }
};

TEST_F(VehicleArmamentTest, TheGunnersAimReachesThePeersAndHeldFireShootsEveryHalfSecond) {
  BotPeer& a = AddPeer("Ann");
  BotPeer& b = AddPeer("Bob");
  StartOutpost(a, {&b});
  VehicleStats* tank = PlaceStryker(a, {0, 0.5f, -20});
  ASSERT_NE(tank, nullptr);
  TakeTheGun(a, tank);
  ASSERT_EQ(Owners(tank), (std::vector<int>{0, Actor(a)})) << "in the gunner seat";

  // The look input turns the base in yaw on the gunner's peer; the others follow.
  Keys(a).SetAxis("Mouse X", 1);
  StepSeconds(0.5f);
  Keys(a).SetAxis("Mouse X", 0);
  StepSeconds(1.5f);
  const Quaternion aimed = Part(tank, "Turret/Base")->localRotation();
  EXPECT_GT(Quaternion::Angle(aimed, Quaternion::identity()), 20) << "the gunner turned the turret";
  EXPECT_LT(Quaternion::Angle(Part(Same(b, tank), "Turret/Base")->localRotation(), aimed), 2);

  // Fire held for 1.2 s: shots at 0, 0.5 and 1.0 s, and every peer shows each one.
  Keys(a).SetAxis("Mouse X", 0);
  On(a, [&] { tank->entity()->FindChild("Turret/Base")->transform()->SetLocalRotation(Quaternion::identity()); });
  Step(2);
  Keys(a).PressKey(KeyCode::Mouse0);
  Step(1);
  EXPECT_EQ(Flashes(tank), 1) << "the first shot leaves at once";
  StepSeconds(1.2f);
  Keys(a).ReleaseKey(KeyCode::Mouse0);
  Step(3);
  EXPECT_EQ(Flashes(tank), 3);
  EXPECT_EQ(Flashes(Same(b, tank)), 3);
}

TEST_F(VehicleArmamentTest, TheShellLeavesItsOwnVehicleAloneAndHurtsBySplash) {
  BotPeer& a = AddPeer("Ann");
  BotPeer& b = AddPeer("Bob");
  StartOutpost(a, {&b});
  VehicleStats* tank = PlaceStryker(a, {0, 0.5f, -20});
  ASSERT_NE(tank, nullptr);
  TakeTheGun(a, tank);
  ASSERT_EQ(Owners(tank)[1], Actor(a));
  // The gunner lowers the gun as far as it goes; Bob stands two units past where the shell lands.
  Keys(a).SetAxis("Mouse Y", -1);
  StepSeconds(0.5f);
  Keys(a).SetAxis("Mouse Y", 0);
  StepSeconds(1);
  const Vector3 muzzle = Part(tank, "Turret/Base/Gun/Barrel")->position();
  const Vector3 ahead = Part(tank, "Turret/Base/Gun/Barrel")->forward();
  ASSERT_LT(ahead.y, -0.05f) << "the gun points down";
  const Vector3 impact = muzzle + ahead * (-muzzle.y / ahead.y);
  const Vector3 along = Vector3{ahead.x, 0, ahead.z}.normalized();
  Place(b, Vector3{impact.x, 0.05f, impact.z} + along * 2);
  StepSeconds(0.5f);
  Keys(a).PressKey(KeyCode::Mouse0);
  Step(1);
  Keys(a).ReleaseKey(KeyCode::Mouse0);
  StepSeconds(1.5f);
  EXPECT_EQ(Owners(tank)[1], Actor(a));
  EXPECT_EQ(Stats(a, a)->PlayerHealth, 100) << "the crew is not hurt by its own shell";
  for (BotPeer* p : {&a, &b}) EXPECT_LT(Stats(*p, b)->PlayerHealth, 100) << p->name();
}

TEST(VehicleCameraDefaults, TheViewStaysAtThirtyFiveWhateverTheInput) {
  // With the construction ranges (70, 70) the clamps are [35, 35] on both axes.
  Runtime rt;
  Runtime::Scope scope(rt);
  Entity* input = rt.CreateEntity("Input");
  auto* manager = input->AddComponent<PlayerInputManager>();
  Entity* seat = rt.CreateEntity("Seat");
  Entity* anchor = rt.CreateEntity("Anchor");
  auto* camera = seat->AddComponent<VehicleCamera>();
  camera->CameraAnchor = anchor->transform();
  for (float look : {0.0f, 1.0f, -2.0f, 5.0f}) {
    manager->MouseX = look;
    manager->MouseY = -look;
    camera->ThirdPersonCamera();
    EXPECT_FLOAT_EQ(camera->targetAngles().x, 35) << look;
    EXPECT_FLOAT_EQ(camera->targetAngles().y, 35) << look;
  }
}

TEST_F(VehicleArmamentTest, ACameraToggledToFirstPersonKeepsItsTypeAcrossARESeat) {
  BotPeer& a = AddPeer("Ann");
  StartOutpost(a, {});
  VehicleStats* v = Vehicles(a)[0];
  Enter(a, v);
  auto* camera = v->VehicleStatistics.Seats[0].SeatBehaviours[1]->entity()->GetComponent<VehicleCamera>();
  ASSERT_NE(camera, nullptr);
  ASSERT_TRUE(camera->enabled());
  EXPECT_TRUE(camera->TPCamera->activeSelf());
  Tap(a, KeyCode::V);
  EXPECT_EQ(camera->CurrentCameraType, VehicleCamera::CameraType::FirstPerson);
  EXPECT_TRUE(camera->FPCamera->activeSelf());
  EXPECT_FALSE(camera->TPCamera->activeSelf());
  // Out and in again: the third-person camera is on, the stored type is still first person, so
  // the first toggle keeps the third-person view and the second gives first person.
  StepSeconds(1.1f);
  Tap(a, KeyCode::F);
  Step(4);
  StepSeconds(1.1f);
  Enter(a, v);
  ASSERT_TRUE(camera->enabled());
  EXPECT_TRUE(camera->TPCamera->activeSelf());
  EXPECT_EQ(camera->CurrentCameraType, VehicleCamera::CameraType::FirstPerson);
  Tap(a, KeyCode::V);
  EXPECT_EQ(camera->CurrentCameraType, VehicleCamera::CameraType::ThirdPerson);
  EXPECT_TRUE(camera->TPCamera->activeSelf());
  Tap(a, KeyCode::V);
  EXPECT_FALSE(camera->TPCamera->activeSelf());
  EXPECT_TRUE(camera->FPCamera->activeSelf());
}

}  // namespace
}  // namespace sk::test
