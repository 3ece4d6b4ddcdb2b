// Wheel colliders: a four-wheeled body that rests on its suspension, drives forward, turns
// towards its steering (positive to the right, +X) and stops under the brake.
#include "physics/PhysicsFixture.h"

namespace sk::test {
namespace {

class WheelColliderTest : public PhysicsFixture {
 protected:
  // A 1200 kg body with four wheels of radius 0.35 at the corners (front at +Z), dropped
  // onto a floor and left to settle.
  void BuildCar(const Quaternion& heading = {}) {
    Floor(0);
    car = MakeEntity("Car", {0, 1.0f, 0}, heading);
    auto* body = car->AddComponent<BoxCollider>();
    body->size = {1.6f, 0.5f, 4};
    rb = car->AddComponent<Rigidbody>();
    rb->mass = 1200;
    rb->centerOfMass = {0, -0.2f, 0};
    const Vector3 mounts[4] = {{-0.8f, -0.2f, 1.4f}, {0.8f, -0.2f, 1.4f}, {-0.8f, -0.2f, -1.4f}, {0.8f, -0.2f, -1.4f}};
    for (int i = 0; i < 4; ++i) {
      Entity* w = MakeEntity("Wheel" + std::to_string(i), mounts[i], {}, 0, car->transform());
      wheels[i] = w->AddComponent<WheelCollider>();
      wheels[i]->radius = 0.35f;
      wheels[i]->suspensionDistance = 0.3f;
    }
    PhysicsStep(100);
  }
  void Drive(float torque, float steer, float brake, int steps) {
    for (int s = 0; s < steps; ++s) {
      for (int i = 0; i < 4; ++i) {
        wheels[i]->motorTorque = torque;
        wheels[i]->brakeTorque = brake;
        wheels[i]->steerAngle = i < 2 ? steer : 0;
      }
      PhysicsStep();
    }
  }
  Vector3 Position() const { return car->transform()->position(); }

  Entity* car = nullptr;
  Rigidbody* rb = nullptr;
  WheelCollider* wheels[4] = {};
};

TEST_F(WheelColliderTest, RestsOnItsWheels) {
  BuildCar();
  for (WheelCollider* w : wheels) {
    EXPECT_TRUE(w->isGrounded());
    EXPECT_EQ(w->attachedRigidbody(), rb);
    Vector3 p;
    Quaternion q;
    w->GetWorldPose(p, q);
    EXPECT_NEAR(p.y, w->radius, 0.02f) << "the wheel stands on the floor";
    EXPECT_LT(Quaternion::Angle(q, Quaternion::identity()), 1.0f);
  }
  // Suspension, not the body's box, carries it: the box floats above the floor.
  EXPECT_GT(Position().y - 0.25f, 0.15f);
  EXPECT_NEAR(rb->velocity().magnitude(), 0, 0.02f);
  EXPECT_LT(Quaternion::Angle(car->transform()->rotation(), Quaternion::identity()), 1.0f);
}

TEST_F(WheelColliderTest, MotorTorqueDrivesForward) {
  BuildCar();
  Drive(400, 0, 0, 150);
  EXPECT_GT(Position().z, 5);
  EXPECT_NEAR(Position().x, 0, 0.05f);
  EXPECT_GT(rb->velocity().z, 2);
  EXPECT_GT(wheels[0]->rpm(), 0);
  Drive(-400, 0, 0, 300);
  EXPECT_LT(rb->velocity().z, 0) << "negative torque reverses";
}

class SteeringTest : public WheelColliderTest, public ::testing::WithParamInterface<float> {};

TEST_P(SteeringTest, TurnsTowardsTheSignOfTheSteerAngle) {
  const float steer = GetParam(), sign = steer > 0 ? 1.0f : -1.0f;  // positive: right, towards +X
  BuildCar();
  Drive(400, steer, 0, 100);
  const Vector3 forward = car->transform()->forward();
  EXPECT_GT(Position().z, 2);
  EXPECT_GT(Position().x * sign, 1);
  EXPECT_GT(forward.x * sign, 0.3f);
  // The front wheel's axle is turned further round than the body's (rolling leaves the axle be).
  Vector3 p;
  Quaternion q;
  wheels[0]->GetWorldPose(p, q);
  const float turn = Vector3::Cross(car->transform()->right(), q * Vector3::right()).y;
  EXPECT_NEAR(turn, sign * std::sin(std::fabs(steer) * kDeg2Rad), 0.02f);
  wheels[2]->GetWorldPose(p, q);
  EXPECT_NEAR(Vector3::Cross(car->transform()->right(), q * Vector3::right()).y, 0, 1e-3f) << "rear wheels do not steer";
}

INSTANTIATE_TEST_SUITE_P(BothWays, SteeringTest, ::testing::Values(25.0f, -25.0f));

TEST_F(WheelColliderTest, BrakesStopIt) {
  BuildCar();
  Drive(600, 0, 0, 100);
  const float speed = rb->velocity().magnitude();
  ASSERT_GT(speed, 4);
  Drive(0, 0, 0, 50);
  EXPECT_GT(rb->velocity().magnitude(), speed * 0.8f) << "rolling on without the brake";
  Drive(0, 0, 3000, 150);
  EXPECT_LT(rb->velocity().magnitude(), 0.05f);
  const float z = Position().z;
  Drive(300, 0, 3000, 50);
  EXPECT_NEAR(Position().z, z, 0.05f) << "a brake stronger than the motor holds";
}

TEST_F(WheelColliderTest, WheelsFollowTheirBody) {
  BuildCar(Quaternion::Euler(0, 90, 0));  // facing +X
  Drive(400, 0, 0, 100);
  EXPECT_GT(Position().x, 3) << "forward is the body's +Z, wherever it faces";
  EXPECT_NEAR(Position().z, 0, 0.1f);
  rt.Destroy(rb);
  for (WheelCollider* w : wheels) EXPECT_FALSE(w->isGrounded()) << "without a body a wheel is inert";
}

}  // namespace
}  // namespace sk::test
