// MouseLook: yaw on the body, pitch on the weapon holder, the pitch clamp however far the look
// input goes, and the clamp's arithmetic.
#include <gtest/gtest.h>

#include <cmath>

#include "InterfaceKit.h"
#include "player/MouseLook.h"

namespace sk::test {
namespace {

class MouseLookTest : public InterfaceTest {
 protected:
  bool WithInterface() const override { return false; }
  // The pitch (degrees, up positive as the look input) of a rotation about x.
  static float Pitch(const Quaternion& q) { return -2 * std::atan2(q.x, q.w) * 180 / 3.14159265f; }
};

TEST_F(MouseLookTest, PitchStaysWithinTheLimitsAndYawAccumulates) {
  Entity* body = rt().CreateEntity("Soldier");
  Entity* holder = rt().CreateEntity("PlayerWeaponHolder", body->transform());
  auto* look = body->AddComponent<MouseLook>();
  look->Init(body->transform(), holder->transform());

  input->MouseX = 1;   // 2 degrees of yaw a frame
  input->MouseY = 10;  // 20 degrees of pitch a frame, up
  for (int i = 0; i < 30; ++i) look->LookRotation(body->transform(), holder->transform());
  EXPECT_NEAR(Pitch(holder->transform()->localRotation()), 90, 0.01f);
  EXPECT_NEAR(holder->transform()->localRotation().normalized().w, holder->transform()->localRotation().w, 1e-5f)
      << "the transform gets a unit rotation";
  EXPECT_NEAR(body->transform()->localEulerAngles().y, 60, 0.01f);

  input->MouseX = 0;
  input->MouseY = -7;
  for (int i = 0; i < 60; ++i) look->LookRotation(body->transform(), holder->transform());
  EXPECT_NEAR(Pitch(holder->transform()->localRotation()), -90, 0.01f);
  input->MouseY = 3;  // back up from the limit at once, without winding off first
  look->LookRotation(body->transform(), holder->transform());
  EXPECT_NEAR(Pitch(holder->transform()->localRotation()), -84, 0.01f);
}

TEST_F(MouseLookTest, ClampKeepsTheAxesOtherThanXAndIsNotNormalised) {
  MouseLook look;
  look.MinimumX = -30;
  look.MaximumX = 45;
  const Quaternion q = Quaternion::Euler(80, 0, 0);  // pitched down 80 degrees
  const Quaternion c = look.ClampRotationAroundXAxis(q);
  EXPECT_FLOAT_EQ(c.w, 1);
  EXPECT_NEAR(c.x, std::tan(0.0087266f * 45), 1e-6f);
  EXPECT_FLOAT_EQ(c.y, q.y / q.w);
  const Quaternion inside = look.ClampRotationAroundXAxis(Quaternion::Euler(-20, 0, 0));
  EXPECT_NEAR(2 * std::atan(inside.x) * 57.29578f, -20, 0.01f);
  const Quaternion halfTurn(1, 0, 0, 0);  // w = 0: no division by zero
  EXPECT_TRUE(std::isfinite(look.ClampRotationAroundXAxis(halfTurn).x));
}

}  // namespace
}  // namespace sk::test
