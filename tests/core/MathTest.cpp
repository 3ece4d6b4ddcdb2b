// Vector, quaternion and scalar helpers: conventions (left-handed, Y up, +Z forward), product order,
// round trips, degenerate inputs, and the scalar helpers' edge cases.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/Math.h"

namespace sk {
namespace {

// Checks the math helpers against hand-worked values and against each other, often with a table of
// cases run in a loop. Vectors that carry rounding error go through Near, which compares each
// component with kTol unless told otherwise, and rotations through SameRotation, which compares
// the angle between them in degrees. EXPECT_EQ is kept for results that must land on a given
// value, such as clamped ends, zero inputs and arrival at a target. The tests share no state, so
// their order does not matter.
constexpr float kTol = 1e-5f;

::testing::AssertionResult Near(const Vector3& a, const Vector3& b, float tol = kTol) {
  // The tolerance is absolute, not relative to the vectors' length. A NaN component makes its
  // comparison false, so it ends in the failure below.
  if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << a << " is not within " << tol << " of " << b;
}

// Same rotation (q and -q are the same rotation).
::testing::AssertionResult SameRotation(const Quaternion& a, const Quaternion& b, float tolDeg = 1e-3f) {
  // Comparing components would reject q against -q, so the angle decides. A NaN angle fails the
  // test below as well.
  float angle = Quaternion::Angle(a, b);
  if (angle <= tolDeg) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << a << " and " << b << " differ by " << angle << " degrees";
}

// Asserted first for degenerate inputs, where dividing by a zero length would leave NaN or
// infinity in the result.
bool IsFinite(const Quaternion& q) {
  return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// One row of the table below: q * in must come out as out, and what names the row when it fails.
struct RotateCase {
  const char* what;
  Quaternion q;
  Vector3 in, out;
};

TEST(Quaternion, RotatesVectorsInTheEngineConvention) {
  const Vector3 fwd = Vector3::forward(), right = Vector3::right(), up = Vector3::up();
  const RotateCase cases[] = {
      {"yaw +90 turns forward to the right", Quaternion::Euler(0, 90, 0), fwd, right},
      {"yaw -90 turns forward to the left", Quaternion::Euler(0, -90, 0), fwd, Vector3::left()},
      {"pitch +90 looks down", Quaternion::Euler(90, 0, 0), fwd, Vector3::down()},
      {"roll +90 turns right to up", Quaternion::Euler(0, 0, 90), right, up},
      {"yaw 180 turns forward back", Quaternion::Euler(0, 180, 0), fwd, Vector3::back()},
      {"identity", Quaternion::identity(), Vector3(1, 2, 3), Vector3(1, 2, 3)},
      {"angle-axis about up", Quaternion::AngleAxis(90, up), fwd, right},
      {"angle-axis normalizes its axis", Quaternion::AngleAxis(90, Vector3(0, 5, 0)), fwd, right},
      {"angle-axis with a zero axis is identity", Quaternion::AngleAxis(90, Vector3::zero()), fwd, fwd},
      // z first (right -> up), then x (up -> forward), then y (forward -> right).
      {"euler applies z, then x, then y", Quaternion::Euler(90, 90, 90), right, right},
      {"euler z then x on up", Quaternion::Euler(90, 0, 90), right, fwd},
      {"rotation keeps length", Quaternion::Euler(30, 40, 50), Vector3(0, 0, 2),
       Quaternion::Euler(30, 40, 50) * Vector3(0, 0, 1) * 2},
  };
  for (const auto& c : cases) EXPECT_TRUE(Near(c.q * c.in, c.out)) << c.what;
}

TEST(Quaternion, ProductAppliesTheRightFactorFirst) {
  const Quaternion yaw = Quaternion::Euler(0, 90, 0), pitch = Quaternion::Euler(90, 0, 0);
  // Off the axes, so a swapped order shows: pitch then yaw takes v to (0.3, -1, -0.2) and on to
  // (-0.2, -1, -0.3), while yaw then pitch ends at (1, 0.3, -0.2).
  const Vector3 v(0.3f, -0.2f, 1.0f);
  EXPECT_TRUE(Near((yaw * pitch) * v, yaw * (pitch * v)));
  EXPECT_TRUE(Near((pitch * yaw) * v, pitch * (yaw * v)));
  // pitch first then yaw: forward -> down -> down; yaw first then pitch: forward -> right -> right.
  EXPECT_TRUE(Near((yaw * pitch) * Vector3::forward(), Vector3::down()));
  EXPECT_TRUE(Near((pitch * yaw) * Vector3::forward(), Vector3::right()));
  // Euler is the product of world-axis rotations qy * qx * qz.
  const Quaternion e = Quaternion::Euler(20, 30, 40);
  // Three different angles, none of them a right angle, so a swapped axis or factor changes the
  // result.
  const Quaternion product = Quaternion::AngleAxis(30, Vector3::up()) * Quaternion::AngleAxis(20, Vector3::right()) *
                             Quaternion::AngleAxis(40, Vector3::forward());
  EXPECT_TRUE(SameRotation(e, product));
  EXPECT_TRUE(SameRotation(Quaternion::Inverse(e) * e, Quaternion::identity()));
}

TEST(Quaternion, EulerAnglesRoundTrip) {
  const Vector3 cases[] = {{0, 0, 0},     {10, 20, 30},   {-10, -20, -30}, {89, 45, 0},  {271, 10, 350},
                           {45, 180, 90}, {0, 359.5f, 0}, {30, 0, 0},      {0, 0, 120}, {-45, 200, -170}};
  for (const Vector3& e : cases) {
    const Quaternion q = Quaternion::Euler(e);
    const Vector3 back = q.eulerAngles();
    // Several angle triples describe one rotation, so the rebuilt rotation is compared and not the
    // numbers.
    EXPECT_TRUE(SameRotation(Quaternion::Euler(back), q)) << "euler " << e << " -> " << back;
    // The range is half open: -10 has to come back as 350, and a full turn as 0.
    for (float a : {back.x, back.y, back.z}) {
      EXPECT_GE(a, 0.0f) << e;
      EXPECT_LT(a, 360.0f) << e;
    }
  }
  EXPECT_TRUE(Near(Quaternion::Euler(10, 20, 30).eulerAngles(), Vector3(10, 20, 30), 1e-3f));
  EXPECT_TRUE(Near(Quaternion::Euler(-10, -20, -30).eulerAngles(), Vector3(350, 340, 330), 1e-3f));
  // Straight up or down: y and z turn about the same axis, the rotation must still come back.
  for (float pitch : {90.0f, -90.0f}) {
    // The tolerance is wider than the default because the sine of the pitch is flat at 90 degrees:
    // one float step of 6e-8 below 1 already stands for about 0.02 degrees.
    const Quaternion q = Quaternion::Euler(pitch, 30, 20);
    EXPECT_TRUE(SameRotation(Quaternion::Euler(q.eulerAngles()), q, 0.05f)) << pitch;
  }
}

TEST(Quaternion, LookRotation) {
  struct Case {
    Vector3 forward, up;
  };
  // Besides plain directions the rows hold a forward along the up vector, one against it, a zero
  // up and a tilted up that asks for roll.
  const Case cases[] = {
      {{0, 0, 1}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}}, {{1, 1, 1}, {0, 1, 0}},
      {{3, -2, 1}, {0, 1, 0}}, {{0, 1, 0}, {0, 1, 0}}, {{0, -5, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 0, 0}},
      {{0, 0, 1}, {1, 1, 0}},
  };
  for (const Case& c : cases) {
    const Quaternion q = Quaternion::LookRotation(c.forward, c.up);
    ASSERT_TRUE(IsFinite(q)) << c.forward;
    // Some directions are not unit length, while a rotated unit vector is, so the expected side is
    // normalized.
    EXPECT_TRUE(Near(q * Vector3::forward(), c.forward.normalized())) << c.forward;
    const Vector3 up = q * Vector3::up();
    EXPECT_NEAR(Vector3::Dot(up, c.forward.normalized()), 0, kTol) << "up stays perpendicular " << c.forward;
    // Up as close to the wanted up as the forward direction allows.
    const Vector3 wanted = Vector3::ProjectOnPlane(c.up, c.forward).normalized();
    // A zero up, or one parallel to forward, projects to zero and leaves no preferred up; the
    // perpendicular check above is then all that can be asked. With forward (0, 0, 1) and up (1,
    // 1, 0), wanted is (0.707, 0.707, 0).
    if (wanted != Vector3::zero()) {
      EXPECT_TRUE(Near(up, wanted)) << c.forward << " up " << c.up;
    }
  }
  EXPECT_TRUE(SameRotation(Quaternion::LookRotation(Vector3::right()), Quaternion::Euler(0, 90, 0)));
  EXPECT_TRUE(SameRotation(Quaternion::LookRotation(Vector3::down()), Quaternion::Euler(90, 0, 0)));
  // A zero vector has no direction to look in, and the result is then identity.
  EXPECT_EQ(Quaternion::LookRotation(Vector3::zero()), Quaternion::identity());
}

TEST(Quaternion, FromToRotation) {
  // Lengths differ on purpose, as only direction counts. The equal and opposite pairs have a zero
  // cross product, so it cannot supply the axis there.
  const std::pair<Vector3, Vector3> cases[] = {
      {{0, 0, 1}, {1, 0, 0}},  {{1, 2, 3}, {-3, 1, 0.5f}}, {{0, 0, 1}, {0, 0, 1}},  {{0, 0, 1}, {0, 0, -1}},
      {{1, 0, 0}, {-1, 0, 0}}, {{0, 1, 0}, {0, -3, 0}},    {{1, 1, 0}, {-2, -2, 0}}, {{0, 0, 2}, {0, 0, 5}},
  };
  for (const auto& [from, to] : cases) {
    const Quaternion q = Quaternion::FromToRotation(from, to);
    ASSERT_TRUE(IsFinite(q)) << from << " -> " << to;
    EXPECT_TRUE(Near(q * from.normalized(), to.normalized())) << from << " -> " << to;
    // Shortest arc: the turn is exactly the angle between the two.
    EXPECT_NEAR(Quaternion::Angle(Quaternion::identity(), q), Vector3::Angle(from, to), 1e-2f) << from << to;
  }
  // Opposite vectors: a half turn about an axis perpendicular to `from`.
  float deg;
  Vector3 axis;
  Quaternion::FromToRotation(Vector3::forward(), Vector3::back()).ToAngleAxis(deg, axis);
  EXPECT_NEAR(deg, 180, 1e-3f);
  // A half turn reverses a vector only when the axis is perpendicular to it.
  EXPECT_NEAR(Vector3::Dot(axis, Vector3::forward()), 0, kTol);
  EXPECT_TRUE(SameRotation(Quaternion::FromToRotation(Vector3::forward(), Vector3::right()), Quaternion::Euler(0, 90, 0)));
  EXPECT_EQ(Quaternion::FromToRotation(Vector3::zero(), Vector3::up()), Quaternion::identity());
  EXPECT_EQ(Quaternion::FromToRotation(Vector3::up(), Vector3::zero()), Quaternion::identity());
}

TEST(Quaternion, AngleSlerpAndRotateTowards) {
  // The two are 90 degrees apart, which gives the numbers below: halfway is 10 + 45 = 55, t = 2
  // unclamped is 10 + 180 = 190, and a step of 30 ends at 40.
  const Quaternion a = Quaternion::Euler(0, 10, 0), b = Quaternion::Euler(0, 100, 0);
  EXPECT_EQ(Quaternion::Angle(a, a), 0.0f);
  EXPECT_NEAR(Quaternion::Angle(a, b), 90, 1e-3f);
  EXPECT_NEAR(Quaternion::Angle(a, Quaternion(-a.x, -a.y, -a.z, -a.w)), 0, 1e-3f) << "q and -q are one rotation";
  // A yaw of 270 is the same as 90 the other way, and Angle gives the smaller turn.
  EXPECT_NEAR(Quaternion::Angle(Quaternion::identity(), Quaternion::Euler(0, 270, 0)), 90, 1e-3f);

  EXPECT_TRUE(SameRotation(Quaternion::Slerp(a, b, 0.5f), Quaternion::Euler(0, 55, 0)));
  EXPECT_TRUE(SameRotation(Quaternion::Slerp(a, b, -1), a)) << "t clamped below";
  EXPECT_TRUE(SameRotation(Quaternion::Slerp(a, b, 2), b)) << "t clamped above";
  EXPECT_TRUE(SameRotation(Quaternion::SlerpUnclamped(a, b, 2), Quaternion::Euler(0, 190, 0)));
  EXPECT_TRUE(SameRotation(Quaternion::Lerp(a, b, 2), b));
  // The shorter way: from 350 to 10 passes 0, not 180.
  EXPECT_TRUE(SameRotation(Quaternion::Slerp(Quaternion::Euler(0, 350, 0), Quaternion::Euler(0, 10, 0), 0.5f),
                           Quaternion::identity()));
  // Equal to a. Blended with its own negation at t = 0.5, the components would cancel to zero
  // unless one sign is flipped first.
  const Quaternion neg = Quaternion::Euler(0, 10, 0);
  EXPECT_TRUE(SameRotation(Quaternion::Slerp(a, Quaternion(-neg.x, -neg.y, -neg.z, -neg.w), 0.5f), a));
  const Quaternion halfway = Quaternion::Lerp(a, b, 0.5f);
  // Rotations 90 degrees apart have a quaternion dot product of cos 45, so the plain midpoint
  // would have a squared length of (1 + 0.707) / 2, about 0.854.
  EXPECT_NEAR(Quaternion::Dot(halfway, halfway), 1, kTol) << "Lerp normalizes";

  EXPECT_TRUE(SameRotation(Quaternion::RotateTowards(a, b, 30), Quaternion::Euler(0, 40, 0)));
  // The step of 120 is larger than the 90 degrees left, so it stops at b.
  EXPECT_EQ(Quaternion::RotateTowards(a, b, 120), b);
}

TEST(Vector3, AngleAndHelpers) {
  EXPECT_NEAR(Vector3::Angle(Vector3::forward(), Vector3::right()), 90, 1e-4f);
  EXPECT_NEAR(Vector3::Angle(Vector3::forward(), Vector3::back()), 180, 1e-4f);
  EXPECT_EQ(Vector3::Angle(Vector3(1, 2, 3), Vector3(2, 4, 6)), 0.0f);
  // A zero vector has no angle, and the result is 0 rather than NaN.
  EXPECT_EQ(Vector3::Angle(Vector3::zero(), Vector3::up()), 0.0f);
  // The cosine here is about 1 - 5e-7, only some eight float steps below 1, so an angle taken from
  // it by acos would be coarse.
  EXPECT_NEAR(Vector3::Angle(Vector3(1, 0, 0), Vector3(1, 0.001f, 0)), 0.0573f, 1e-3f) << "small angles stay accurate";
  // The sign follows yaw: forward to right about up is positive, as in Euler(0, 90, 0).
  EXPECT_NEAR(Vector3::SignedAngle(Vector3::forward(), Vector3::right(), Vector3::up()), 90, 1e-4f);
  EXPECT_NEAR(Vector3::SignedAngle(Vector3::forward(), Vector3::left(), Vector3::up()), -90, 1e-4f);
  // A vector this short counts as having no direction and normalizes to zero, not to unit length.
  EXPECT_EQ(Vector3(0.000001f, 0, 0).normalized(), Vector3::zero());
  EXPECT_EQ(Vector3::Lerp({0, 0, 0}, {10, 0, 0}, 2), Vector3(10, 0, 0));
  EXPECT_EQ(Vector3::MoveTowards({0, 0, 0}, {10, 0, 0}, 3), Vector3(3, 0, 0));
  EXPECT_EQ(Vector3::MoveTowards({0, 0, 0}, {1, 0, 0}, 3), Vector3(1, 0, 0));
  EXPECT_TRUE(Near(Vector3::ClampMagnitude({0, 30, 40}, 5), {0, 3, 4}));
  // The normal is not unit length: y is 2 - 10 * 5 / 25 = 0. Leaving out the division by its
  // squared length would give -48.
  EXPECT_TRUE(Near(Vector3::ProjectOnPlane({1, 2, 3}, {0, 5, 0}), {1, 0, 3}));
  EXPECT_TRUE(Near(Vector3::Reflect({1, -1, 0}, Vector3::up()), {1, 1, 0}));
}

TEST(Vector3, SmoothDampReachesTargetWithoutOvershoot) {
  const Vector3 target(10, -5, 3);
  Vector3 pos, vel;
  float lastDist = Vector3::Distance(pos, target);
  // 200 steps of 0.02 make 4 seconds, over 13 smoothing times. The velocity is passed by reference
  // and carries the motion from one call to the next.
  for (int i = 0; i < 200; ++i) {
    pos = Vector3::SmoothDamp(pos, target, vel, 0.3f, 0.02f);
    const float dist = Vector3::Distance(pos, target);
    ASSERT_LE(dist, lastDist + 1e-6f) << "step " << i;
    lastDist = dist;
  }
  EXPECT_EQ(pos, target) << "arrives exactly";
  EXPECT_EQ(vel, Vector3::zero());
  // A velocity that would carry it past the target lands on the target instead.
  Vector3 v2(500, 0, 0);
  EXPECT_EQ(Vector3::SmoothDamp({0, 0, 0}, {1, 0, 0}, v2, 0.1f, 0.1f), Vector3(1, 0, 0));
}

TEST(Mathf, SmoothDamp) {
  // Critically damped: moves monotonically, never passes the target, and arrives.
  struct Case {
    float target, smoothTime, dt;
  };
  for (const Case c : {Case{10, 0.25f, 0.02f}, Case{-7, 0.25f, 0.02f}, Case{1000, 1, 0.001f}, Case{0.5f, 0.1f, 1 / 60.0f}}) {
    float x = 0, v = 0, prev = 0;
    // Runs for 40 smoothing times, 500 steps in the first case, so that the exact comparison after
    // the loop can hold.
    const int steps = int(40 * c.smoothTime / c.dt);
    for (int i = 0; i < steps; ++i) {
      x = Mathf::SmoothDamp(x, c.target, v, c.smoothTime, c.dt);
      ASSERT_LE(std::fabs(c.target - x), std::fabs(c.target - prev)) << "moves away at step " << i;
      // The factor turns both directions into one check: for target -7 it tests 7 + x, which goes
      // negative once x is past the target.
      ASSERT_GE((c.target - x) * (c.target > 0 ? 1 : -1), 0.0f) << "overshoot at step " << i;
      prev = x;
    }
    EXPECT_EQ(x, c.target) << "arrives exactly at " << c.target;
    EXPECT_EQ(v, 0.0f);
  }
  // A velocity that would carry it past the target lands on the target instead.
  float v = 500;
  EXPECT_EQ(Mathf::SmoothDamp(0, 1, v, 0.1f, 0.1f), 1.0f);
  EXPECT_EQ(v, 0.0f);
  // maxSpeed limits the change per call.
  v = 0;
  float x = Mathf::SmoothDamp(0, 100, v, 1, 0.1f, 1);
  EXPECT_LE(x, 1.0f);
  EXPECT_GT(x, 0.0f);
  // Zero delta time changes nothing and keeps the velocity finite.
  v = 0;
  // A velocity found by dividing the movement by the time step would be 0 / 0 here.
  EXPECT_EQ(Mathf::SmoothDamp(3, 3, v, 0.1f, 0), 3.0f);
  EXPECT_EQ(v, 0.0f);
  // The angle version goes the short way round: from 350 towards 10 it increases past 360.
  float a = 350;
  v = 0;
  a = Mathf::SmoothDampAngle(a, 10, v, 0.1f, 0.02f);
  EXPECT_GT(a, 350.0f);
}

TEST(Mathf, Angles) {
  struct Case {
    float current, target, expected;
  };
  // Differences wrap into (-180, 180]: 170 to -170 is -340 + 360 = 20, 0 to 190 is -170, and a
  // half turn comes out as +180 from either side.
  const Case deltas[] = {{170, -170, 20}, {-170, 170, -20}, {0, 180, 180},  {0, -180, 180},
                         {10, 350, -20},  {0, 720, 0},      {30, 30, 0},    {0, 190, -170}};
  for (const Case& c : deltas) EXPECT_FLOAT_EQ(Mathf::DeltaAngle(c.current, c.target), c.expected)
      << c.current << " -> " << c.target;

  // The result is not wrapped, and a reached target is returned as given: -170 below, not 190.
  EXPECT_FLOAT_EQ(Mathf::MoveTowardsAngle(170, -170, 5), 175);
  EXPECT_EQ(Mathf::MoveTowardsAngle(170, -170, 100), -170.0f) << "within reach returns the target itself";
  EXPECT_FLOAT_EQ(Mathf::MoveTowardsAngle(-170, 170, 5), -175);
  EXPECT_FLOAT_EQ(Mathf::MoveTowardsAngle(10, 50, 5), 15);
  // The gap is 20, so halfway is 350 + 10 = 360, which is not folded back to 0.
  EXPECT_FLOAT_EQ(Mathf::LerpAngle(350, 10, 0.5f), 360);
  EXPECT_FLOAT_EQ(Mathf::LerpAngle(0, 90, 2), 90);
}

TEST(Mathf, ScalarHelpers) {
  EXPECT_EQ(Mathf::Clamp(5, 0, 3), 3);
  EXPECT_EQ(Mathf::Clamp(-1.5f, 0.0f, 3.0f), 0.0f);
  EXPECT_EQ(Mathf::Clamp01(1.5f), 1.0f);
  EXPECT_EQ(Mathf::Lerp(0, 10, 1.5f), 10.0f);
  EXPECT_EQ(Mathf::Lerp(0, 10, -1), 0.0f);
  EXPECT_EQ(Mathf::LerpUnclamped(0, 10, 1.5f), 15.0f);
  EXPECT_EQ(Mathf::InverseLerp(10, 20, 15), 0.5f);
  EXPECT_EQ(Mathf::InverseLerp(10, 20, 30), 1.0f);
  // An empty range would divide by zero; the result is 0 instead.
  EXPECT_EQ(Mathf::InverseLerp(5, 5, 5), 0.0f);
  EXPECT_EQ(Mathf::MoveTowards(0, 10, 3), 3.0f);
  EXPECT_EQ(Mathf::MoveTowards(0, -10, 3), -3.0f);
  EXPECT_EQ(Mathf::MoveTowards(9, 10, 3), 10.0f);
  EXPECT_FLOAT_EQ(Mathf::Repeat(370, 360), 10);
  EXPECT_FLOAT_EQ(Mathf::Repeat(-10, 360), 350);
  // In float, 360 - 1e-8 rounds to 360 itself, so wrapping by addition alone would break the upper
  // bound.
  EXPECT_LT(Mathf::Repeat(-1e-8f, 360), 360.0f);
  // The value goes up to 2 and back down in a period of 4: 3 is on the way down at 4 - 3 = 1, and
  // 5 is 1 into the next period.
  EXPECT_FLOAT_EQ(Mathf::PingPong(3, 2), 1);
  EXPECT_FLOAT_EQ(Mathf::PingPong(5, 2), 1);
  EXPECT_FLOAT_EQ(Mathf::PingPong(1.5f, 2), 1.5f);
  // Zero counts as positive, so the result is not 0.
  EXPECT_EQ(Mathf::Sign(0), 1.0f);
  EXPECT_EQ(Mathf::Sign(-0.1f), -1.0f);
  EXPECT_TRUE(Mathf::Approximately(0.1f + 0.2f, 0.3f));
  // The tolerance grows with the values: 0.5 in a million passes, while 0.001 at 1 does not.
  EXPECT_TRUE(Mathf::Approximately(1e6f, 1e6f + 0.5f));
  EXPECT_FALSE(Mathf::Approximately(1.0f, 1.001f));
}

TEST(Mathf, RoundingHalvesToEven) {
  // The last row is past the int range, where a plain cast is undefined, and expects the largest
  // int.
  const std::pair<float, int> cases[] = {{2.5f, 2},  {3.5f, 4},   {-2.5f, -2}, {0.5f, 0},  {1.5f, 2},
                                         {-0.5f, 0}, {-1.5f, -2}, {2.4f, 2},   {2.6f, 3},  {-2.6f, -3},
                                         {0, 0},     {7, 7},      {1e10f, 2147483647}};
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(Mathf::RoundToInt(in), out) << in;
    // Round stays a float and does not saturate, so the 1e10 row has no matching int to compare
    // with.
    if (std::fabs(in) < 1e9f) {
      EXPECT_EQ(Mathf::Round(in), float(out)) << in;
    }
  }
  // Floor goes towards minus infinity; truncation would give 0.
  EXPECT_EQ(Mathf::FloorToInt(-0.5f), -1);
  EXPECT_EQ(Mathf::FloorToInt(2.9f), 2);
  EXPECT_EQ(Mathf::CeilToInt(2.1f), 3);
  EXPECT_EQ(Mathf::CeilToInt(-2.1f), -2);
  EXPECT_EQ(Mathf::Floor(-1.5f), -2.0f);
  // NaN has no int value and casting it is undefined, so 0 is the fixed answer.
  EXPECT_EQ(Mathf::RoundToInt(NAN), 0);
}

}  // namespace
}  // namespace sk
