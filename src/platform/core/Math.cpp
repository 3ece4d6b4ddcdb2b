// Vector, quaternion, colour and scalar helpers (see Math.h for the conventions).
// Trigonometry runs in double so that round trips (Euler -> eulerAngles, small angles) stay exact
// to float precision.
#include "platform/core/Math.h"

#include <algorithm>
#include <limits>
#include <ostream>

namespace sk {

namespace {

// Computes vector, quaternion, colour and scalar operations purely from their arguments, with no
// state kept between calls. SmoothDamp is the one that needs continuity: it updates a velocity
// through a reference, and the caller passes the same variable in again on the next step. Several
// functions answer degenerate input, such as a zero direction or axis, with zero or the identity
// instead of dividing by zero, and they depend on normalized() returning exactly zero for tiny
// vectors. Angles go in and out in degrees, and Euler and eulerAngles must agree on one axis
// order.
constexpr double kDeg2RadD = 3.14159265358979323846 / 180.0;
constexpr double kRad2DegD = 180.0 / 3.14159265358979323846;

// Angle in [0, 360), never 360 itself after rounding to float.
float WrapDegrees(double deg) {
  // fmod keeps the sign of its input, so -90 stays -90 here and becomes 270 on the next line.
  double r = std::fmod(deg, 360.0);
  if (r < 0) r += 360.0;
  float f = static_cast<float>(r);
  // A tiny negative angle such as -1e-9 becomes just under 360 in double and rounds to 360 as a
  // float.
  if (f >= 360.0f) f = 0.0f;
  if (f == 0.0f) f = 0.0f;  // no "-0"
  return f;
}

// Quaternion from an orthonormal basis given as the columns of a rotation matrix.
Quaternion FromBasis(const Vector3& r, const Vector3& u, const Vector3& f) {
  // m[row][col]: columns are right, up, forward.
  const double m00 = r.x, m01 = u.x, m02 = f.x;
  const double m10 = r.y, m11 = u.y, m12 = f.y;
  const double m20 = r.z, m21 = u.z, m22 = f.z;
  const double trace = m00 + m11 + m22;
  double x, y, z, w;
  // The trace equals 4w² - 1, so a positive one means w is large enough to divide by. Otherwise
  // the branches pick the largest diagonal element, which keeps the divisor s away from zero. A
  // half turn about y has the diagonal (-1, 1, -1): the third branch gets s = 4, y = 1 and w = 0.
  if (trace > 0) {
    double s = std::sqrt(trace + 1.0) * 2;
    w = 0.25 * s;
    x = (m21 - m12) / s;
    y = (m02 - m20) / s;
    z = (m10 - m01) / s;
  } else if (m00 > m11 && m00 > m22) {
    double s = std::sqrt(1.0 + m00 - m11 - m22) * 2;
    w = (m21 - m12) / s;
    x = 0.25 * s;
    y = (m01 + m10) / s;
    z = (m02 + m20) / s;
  } else if (m11 > m22) {
    double s = std::sqrt(1.0 + m11 - m00 - m22) * 2;
    w = (m02 - m20) / s;
    x = (m01 + m10) / s;
    y = 0.25 * s;
    z = (m12 + m21) / s;
  } else {
    double s = std::sqrt(1.0 + m22 - m00 - m11) * 2;
    w = (m10 - m01) / s;
    x = (m02 + m20) / s;
    y = (m12 + m21) / s;
    z = 0.25 * s;
  }
  return Quaternion(float(x), float(y), float(z), float(w)).normalized();
}

// SmoothDamp lands on its target within this distance (relative to the target's size above 1).
constexpr float kArrivalTolerance = 1e-5f;

// Any unit vector perpendicular to `v` (v non-zero).
Vector3 AnyPerpendicular(const Vector3& v) {
  Vector3 c = Vector3::Cross(v, Vector3::right());
  // If v lies along right the product vanishes, so up is used instead. Scaling the limit by v's
  // squared length makes the test independent of how long v is.
  if (c.sqrMagnitude() < 1e-6f * v.sqrMagnitude()) c = Vector3::Cross(v, Vector3::up());
  return c.normalized();
}

}  // namespace

// ---- Vector2 ----

Vector2 Vector2::normalized() const {
  float m = magnitude();
  // Vectors no longer than kEpsilon become exactly zero, which callers below compare against to
  // detect a missing direction.
  return m > kEpsilon ? Vector2(x / m, y / m) : Vector2::zero();
}

float Vector2::Distance(Vector2 a, Vector2 b) { return (a - b).magnitude(); }

Vector2 Vector2::Lerp(Vector2 a, Vector2 b, float t) {
  t = Mathf::Clamp01(t);
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

Vector2 Vector2::MoveTowards(Vector2 current, Vector2 target, float maxDelta) {
  Vector2 d = target - current;
  float dist = d.magnitude();
  // The zero check matters for a negative maxDelta, where the first test fails and the division
  // below would be by zero.
  if (dist <= maxDelta || dist == 0) return target;
  return current + d / dist * maxDelta;
}

// ---- Vector3 ----

Vector3 Vector3::normalized() const {
  float m = magnitude();
  return m > kEpsilon ? Vector3(x / m, y / m, z / m) : Vector3::zero();
}

float Vector3::Angle(const Vector3& from, const Vector3& to) {
  // A vector without length has no direction, so the angle is reported as 0.
  if (from.sqrMagnitude() < kEpsilon * kEpsilon || to.sqrMagnitude() < kEpsilon * kEpsilon) return 0;
  // atan2 of |cross| and dot stays accurate near 0 and 180 degrees, where acos does not.
  const double ax = from.x, ay = from.y, az = from.z, bx = to.x, by = to.y, bz = to.z;
  const double cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
  const double cross = std::sqrt(cx * cx + cy * cy + cz * cz);
  const double dot = ax * bx + ay * by + az * bz;
  return static_cast<float>(std::atan2(cross, dot) * kRad2DegD);
}

float Vector3::SignedAngle(const Vector3& from, const Vector3& to, const Vector3& axis) {
  float angle = Angle(from, to);
  // The cross product's side of `axis` gives the sign. From (1,0,0) to (0,1,0) about (0,0,1) is
  // +90; about (0,0,-1) it is -90.
  return Dot(axis, Cross(from, to)) < 0 ? -angle : angle;
}

Vector3 Vector3::Lerp(const Vector3& a, const Vector3& b, float t) { return LerpUnclamped(a, b, Mathf::Clamp01(t)); }

Vector3 Vector3::LerpUnclamped(const Vector3& a, const Vector3& b, float t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

Vector3 Vector3::MoveTowards(const Vector3& current, const Vector3& target, float maxDelta) {
  Vector3 d = target - current;
  float dist = d.magnitude();
  if (dist <= maxDelta || dist == 0) return target;
  return current + d / dist * maxDelta;
}

Vector3 Vector3::ClampMagnitude(const Vector3& v, float maxLength) {
  float sq = v.sqrMagnitude();
  // Comparing squares avoids a square root for vectors already short enough. For example, (3,4,0)
  // limited to 2.5 becomes (1.5,2,0).
  if (sq <= maxLength * maxLength) return v;
  return v / std::sqrt(sq) * maxLength;
}

Vector3 Vector3::Project(const Vector3& v, const Vector3& onNormal) {
  float sq = onNormal.sqrMagnitude();
  if (sq < kEpsilon * kEpsilon) return zero();
  // Dividing by the squared length means onNormal need not be a unit vector.
  return onNormal * (Dot(v, onNormal) / sq);
}

Vector3 Vector3::ProjectOnPlane(const Vector3& v, const Vector3& planeNormal) {
  // With a zero normal Project returns zero, so v comes back unchanged.
  return v - Project(v, planeNormal);
}

Vector3 Vector3::Reflect(const Vector3& direction, const Vector3& normal) {
  // Needs a unit normal. Direction (1,-1,0) against (0,1,0) has dot -1 and becomes (1,1,0).
  return direction - normal * (2 * Dot(direction, normal));
}

Vector3 Vector3::Min(const Vector3& a, const Vector3& b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
}

Vector3 Vector3::Max(const Vector3& a, const Vector3& b) {
  return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
}

Vector3 Vector3::SmoothDamp(const Vector3& current, const Vector3& target, Vector3& velocity, float smoothTime,
                            float deltaTime, float maxSpeed) {
  // A step without time leaves the velocity untouched as well.
  if (deltaTime <= 0) return current;
  smoothTime = std::max(0.0001f, smoothTime);
  const float omega = 2.0f / smoothTime;
  const float x = omega * deltaTime;
  const float exp = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);

  // Limiting the distance still to cover is what limits the speed; `goal` then sits nearer than
  // the real target.
  Vector3 change = ClampMagnitude(current - target, maxSpeed * smoothTime);
  const Vector3 goal = current - change;
  const Vector3 temp = (velocity + change * omega) * deltaTime;
  velocity = (velocity - temp * omega) * exp;
  Vector3 output = goal + (change + temp) * exp;

  // Never pass the target: if the step crossed it, land on it. Also land once float precision stops
  // the approach, so the target is reached rather than crept towards forever.
  const float dist = Distance(output, target);
  const float tol = kArrivalTolerance * std::max(1.0f, target.magnitude());
  // A positive dot product means output lies beyond the target as seen from current. The last test
  // uses a looser tolerance for when the step is too small to change the floats at all. Zeroing
  // the velocity stops the next call from overshooting.
  if (Dot(target - current, output - target) > 0 || dist <= tol || (output == current && dist <= 100 * tol)) {
    output = target;
    velocity = zero();
  }
  return output;
}

// ---- Quaternion ----

Quaternion Quaternion::AngleAxis(float degrees, const Vector3& axis) {
  Vector3 n = axis.normalized();
  if (n == Vector3::zero()) return identity();
  // Quaternions store the half angle: 90 degrees about y gives roughly (0, 0.707, 0, 0.707).
  const double half = degrees * kDeg2RadD * 0.5;
  const float s = static_cast<float>(std::sin(half));
  return {n.x * s, n.y * s, n.z * s, static_cast<float>(std::cos(half))};
}

void Quaternion::ToAngleAxis(float& degrees, Vector3& axis) const {
  Quaternion q = normalized();
  // q and -q are the same rotation; a non-negative w keeps the angle within 0 to 180. So 270
  // degrees about y comes back as 90 about -y.
  if (q.w < 0) q = {-q.x, -q.y, -q.z, -q.w};
  const double s = std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z);
  // With almost no rotation the axis is undefined, so a fixed one is returned and s is not divided
  // by.
  if (s < 1e-9) {
    degrees = 0;
    axis = Vector3::right();
    return;
  }
  degrees = static_cast<float>(2.0 * std::atan2(s, double(q.w)) * kRad2DegD);
  axis = Vector3(float(q.x / s), float(q.y / s), float(q.z / s));
}

Quaternion Quaternion::Euler(float ex, float ey, float ez) {
  // Each factor is a rotation about a world axis; z is applied first, then x, then y.
  const double hx = ex * kDeg2RadD * 0.5, hy = ey * kDeg2RadD * 0.5, hz = ez * kDeg2RadD * 0.5;
  const double sx = std::sin(hx), cx = std::cos(hx);
  const double sy = std::sin(hy), cy = std::cos(hy);
  const double sz = std::sin(hz), cz = std::cos(hz);
  // qy * qx * qz, multiplied out in double.
  const double x = cy * sx * cz + sy * cx * sz;
  const double y = sy * cx * cz - cy * sx * sz;
  const double z = cy * cx * sz - sy * sx * cz;
  const double w = cy * cx * cz + sy * sx * sz;
  return {float(x), float(y), float(z), float(w)};
}

Vector3 Quaternion::eulerAngles() const {
  // Rotation matrix of R = Ry * Rx * Rz:
  //   m12 = -sin(x), m02 = sin(y)cos(x), m22 = cos(y)cos(x), m10 = cos(x)sin(z), m11 = cos(x)cos(z).
  const double n = std::sqrt(double(x) * x + double(y) * y + double(z) * z + double(w) * w);
  // The matrix formulas below hold for unit quaternions only, hence the division by n; a zero
  // quaternion yields zero angles.
  if (n < 1e-12) return Vector3::zero();
  const double qx = x / n, qy = y / n, qz = z / n, qw = w / n;
  const double m00 = 1 - 2 * (qy * qy + qz * qz);
  const double m02 = 2 * (qx * qz + qw * qy);
  const double m10 = 2 * (qx * qy + qw * qz);
  const double m11 = 1 - 2 * (qx * qx + qz * qz);
  const double m12 = 2 * (qy * qz - qw * qx);
  const double m20 = 2 * (qx * qz - qw * qy);
  const double m22 = 1 - 2 * (qx * qx + qy * qy);

  // The root is never negative, so x lies within -90 to 90 before wrapping. Euler(100, 0, 0)
  // therefore reads back as (80, 180, 180), the same rotation written differently.
  const double cosX = std::sqrt(m10 * m10 + m11 * m11);
  const double ax = std::atan2(-m12, cosX);
  double ay, az;
  // Close to 90 degrees both arguments of the atan2 calls below shrink to rounding noise, so their
  // angles would be meaningless.
  if (cosX > 1e-6) {
    ay = std::atan2(m02, m22);
    az = std::atan2(m10, m11);
  } else {
    // Looking straight up or down: y and z turn about the same axis; put it all in y.
    az = 0;
    // With z taken as 0, the first matrix column is (cos y, 0, -sin y), which still determines y.
    ay = std::atan2(-m20, m00);
  }
  return {WrapDegrees(ax * kRad2DegD), WrapDegrees(ay * kRad2DegD), WrapDegrees(az * kRad2DegD)};
}

Quaternion Quaternion::LookRotation(const Vector3& forward, const Vector3& up) {
  const Vector3 f = forward.normalized();
  if (f == Vector3::zero()) return identity();
  // Right comes from the given up, so up only steers the roll; forward is kept exactly.
  Vector3 r = Vector3::Cross(up, f).normalized();
  if (r == Vector3::zero()) {
    // Up is parallel to forward (or zero): any up perpendicular to forward will do.
    r = Vector3::Cross(AnyPerpendicular(f), f).normalized();
  }
  // f and r are perpendicular unit vectors, so this completes the orthonormal basis that FromBasis
  // requires.
  const Vector3 u = Vector3::Cross(f, r);
  return FromBasis(r, u, f);
}

Quaternion Quaternion::FromToRotation(const Vector3& from, const Vector3& to) {
  const Vector3 a = from.normalized(), b = to.normalized();
  if (a == Vector3::zero() || b == Vector3::zero()) return identity();
  const float d = Vector3::Dot(a, b);
  // For opposite vectors both the cross product and 1 + d vanish, leaving no axis to normalize;
  // any perpendicular one gives a valid half turn.
  if (d < -1.0f + 1e-6f) return AngleAxis(180.0f, AnyPerpendicular(a));
  const Vector3 c = Vector3::Cross(a, b);
  // The cross product with 1 + dot is the half-angle quaternion up to scale. At 90 degrees both
  // parts have length 1 and normalize to 0.707, with no trigonometry needed.
  return Quaternion(c.x, c.y, c.z, 1.0f + d).normalized();
}

Quaternion Quaternion::Inverse(const Quaternion& q) {
  const float n = Dot(q, q);
  if (n < 1e-12f) return identity();
  // Dividing the conjugate by the squared length gives a true inverse for non-unit quaternions
  // too.
  return {-q.x / n, -q.y / n, -q.z / n, q.w / n};
}

float Quaternion::Angle(const Quaternion& a, const Quaternion& b) {
  // The relative rotation conj(a) * b; its vector part is exactly zero when a == b.
  const Quaternion r = Quaternion(-a.x, -a.y, -a.z, a.w) * b;
  const double s = std::sqrt(double(r.x) * r.x + double(r.y) * r.y + double(r.z) * r.z);
  // Taking |w| treats q and -q as equal, so the result is 0 to 180. Scaling either input does not
  // change the ratio atan2 sees.
  return static_cast<float>(2.0 * std::atan2(s, std::fabs(double(r.w))) * kRad2DegD);
}

Quaternion Quaternion::Lerp(const Quaternion& a, const Quaternion& b, float t) {
  return LerpUnclamped(a, b, Mathf::Clamp01(t));
}

Quaternion Quaternion::LerpUnclamped(const Quaternion& a, const Quaternion& b, float t) {
  // Flipping b's sign when the dot product is negative blends along the shorter way round.
  const float sign = Dot(a, b) < 0 ? -1.0f : 1.0f;
  const float s = 1 - t, u = t * sign;
  return Quaternion(a.x * s + b.x * u, a.y * s + b.y * u, a.z * s + b.z * u, a.w * s + b.w * u).normalized();
}

Quaternion Quaternion::Slerp(const Quaternion& a, const Quaternion& b, float t) {
  return SlerpUnclamped(a, b, Mathf::Clamp01(t));
}

Quaternion Quaternion::SlerpUnclamped(const Quaternion& a, const Quaternion& b, float t) {
  const Quaternion qa = a.normalized();
  Quaternion qb = b.normalized();
  double d = Dot(qa, qb);
  if (d < 0) {  // the shorter way round
    qb = {-qb.x, -qb.y, -qb.z, -qb.w};
    d = -d;
  }
  // Nearly equal rotations make sin(theta) almost zero, so the division below would lose
  // precision; at this closeness a normalized lerp is practically the same.
  if (d > 0.9995) return LerpUnclamped(qa, qb, t);
  const double theta = std::acos(std::min(d, 1.0));
  const double sinTheta = std::sin(theta);
  // The weights give constant turning speed: t = 0 yields 1 and 0, and t = 0.5 with theta at 45
  // degrees yields about 0.541 each.
  const double wa = std::sin((1 - t) * theta) / sinTheta;
  const double wb = std::sin(t * theta) / sinTheta;
  return Quaternion(float(qa.x * wa + qb.x * wb), float(qa.y * wa + qb.y * wb), float(qa.z * wa + qb.z * wb),
                    float(qa.w * wa + qb.w * wb))
      .normalized();
}

Quaternion Quaternion::RotateTowards(const Quaternion& from, const Quaternion& to, float maxDegrees) {
  const float angle = Angle(from, to);
  // Also keeps the division below from being by zero, and ends on `to` exactly rather than on a
  // rounded neighbour.
  if (angle == 0 || maxDegrees >= angle) return to;
  return SlerpUnclamped(from, to, maxDegrees / angle);
}

// ---- Color ----

Color Color::Lerp(const Color& a, const Color& b, float t) {
  t = Mathf::Clamp01(t);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// ---- printing (logs and test failures) ----

std::ostream& operator<<(std::ostream& os, const Vector2& v) { return os << '(' << v.x << ", " << v.y << ')'; }
std::ostream& operator<<(std::ostream& os, const Vector3& v) {
  return os << '(' << v.x << ", " << v.y << ", " << v.z << ')';
}
std::ostream& operator<<(std::ostream& os, const Quaternion& q) {
  return os << '(' << q.x << ", " << q.y << ", " << q.z << ", " << q.w << ')';
}
std::ostream& operator<<(std::ostream& os, const Color& c) {
  return os << "RGBA(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ')';
}

// ---- Mathf ----

namespace Mathf {

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
float Clamp01(float v) { return Clamp(v, 0.0f, 1.0f); }
float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }

float InverseLerp(float a, float b, float v) {
  // Equal ends would divide by zero. A reversed range works: from 20 to 10, 17.5 gives 0.25.
  if (a == b) return 0;
  return Clamp01((v - a) / (b - a));
}

float MoveTowards(float current, float target, float maxDelta) {
  if (std::fabs(target - current) <= maxDelta) return target;
  return current + Sign(target - current) * maxDelta;
}

float Repeat(float t, float length) {
  // Written as a negation so that a NaN length is caught along with zero and negative ones.
  if (!(length > 0)) return 0;
  float r = std::fmod(t, length);
  // fmod keeps the sign of t, so Repeat(-30, 360) gets -30 and returns 330.
  if (r < 0) r += length;
  if (r >= length) r = 0;  // a tiny negative t rounds up to `length`
  return r;
}

float PingPong(float t, float length) {
  if (!(length > 0)) return 0;
  t = Repeat(t, length * 2);
  // One period is there and back: for t = 7 and length 5, Repeat leaves 7 of 10 and the result is
  // 5 - 2 = 3.
  return length - std::fabs(t - length);
}

float DeltaAngle(float current, float target) {
  float d = Repeat(target - current, 360.0f);
  // Keeps the result above -180 and up to 180: from 350 to 10 is +20, from 10 to 350 is -20.
  if (d > 180.0f) d -= 360.0f;
  return d;
}

float MoveTowardsAngle(float current, float target, float maxDelta) {
  const float delta = DeltaAngle(current, target);
  // Within reach, the target is returned as the caller wrote it. From 350 to 10, a step of 30
  // gives 10, not 370, while a step of 5 gives 355.
  if (-maxDelta < delta && delta < maxDelta) return target;
  return MoveTowards(current, current + delta, maxDelta);
}

// The result is not wrapped: halfway from 350 to 10 is 360.
float LerpAngle(float a, float b, float t) { return a + DeltaAngle(a, b) * Clamp01(t); }

float SmoothDamp(float current, float target, float& velocity, float smoothTime, float deltaTime, float maxSpeed) {
  if (deltaTime <= 0) return current;
  smoothTime = std::max(0.0001f, smoothTime);
  const float omega = 2.0f / smoothTime;
  const float x = omega * deltaTime;
  const float exp = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);

  const float maxChange = maxSpeed * smoothTime;
  // The same scheme as Vector3::SmoothDamp, with the remaining distance clamped on both sides to
  // limit the speed.
  const float change = Clamp(current - target, -maxChange, maxChange);
  const float goal = current - change;
  const float temp = (velocity + omega * change) * deltaTime;
  velocity = (velocity - omega * temp) * exp;
  // From 0 to 10 at rest, with smoothTime 1, deltaTime 0.1 and no effective speed limit: exp is
  // about 0.819, output about 0.17 and velocity about 3.28.
  float output = goal + (change + temp) * exp;

  // Never pass the target: if the step crossed (or reached) it, land on it and stop. Also land once
  // float precision stops the approach, so the target is reached rather than crept towards forever.
  const float dist = std::fabs(output - target);
  const float tol = kArrivalTolerance * std::max(1.0f, std::fabs(target));
  // The two comparisons agree when the step ended on the far side of the target, whichever way it
  // was heading, and also when current already equals the target and output is not above it.
  if ((target - current > 0) == (output > target) || dist <= tol || (output == current && dist <= 100 * tol)) {
    output = target;
    velocity = 0;
  }
  return output;
}

float SmoothDampAngle(float current, float target, float& velocity, float smoothTime, float deltaTime,
                      float maxSpeed) {
  // Chases the nearest equivalent of the target, so from 350 towards 10 it heads for 370 and may
  // return values outside 0 to 360.
  return SmoothDamp(current, current + DeltaAngle(current, target), velocity, smoothTime, deltaTime, maxSpeed);
}

float Round(float v) {
  // Infinity minus its floor would be NaN, so non-finite values are returned early.
  if (!std::isfinite(v)) return v;
  const float f = std::floor(v);
  const float diff = v - f;
  if (diff > 0.5f) return f + 1;
  if (diff < 0.5f) return f;
  // So 2.5 gives 2, 3.5 gives 4 and -2.5, whose floor is the odd -3, gives -2.
  return std::fmod(f, 2.0f) == 0 ? f : f + 1;  // a half: to the even neighbour
}

namespace {
int ToIntSaturated(float v) {
  if (std::isnan(v)) return 0;
  // Casting a float outside int's range is undefined, so it saturates first. The bound is 2 to the
  // 31st, which a float holds exactly, unlike the largest int.
  if (v >= 2147483648.0f) return std::numeric_limits<int>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}
}  // namespace

int RoundToInt(float v) { return ToIntSaturated(Round(v)); }
int FloorToInt(float v) { return ToIntSaturated(std::floor(v)); }
float Floor(float v) { return std::floor(v); }
int CeilToInt(float v) { return ToIntSaturated(std::ceil(v)); }
float Ceil(float v) { return std::ceil(v); }
// Zero counts as positive, so the result is never 0.
float Sign(float v) { return v >= 0 ? 1.0f : -1.0f; }

// Around 1000000 the tolerance is about 1, so 1000000 and 1000000.5 match; near zero it stays at
// 1e-6.
bool Approximately(float a, float b) {
  // Relative to the magnitudes, with a floor so that values near zero compare sensibly.
  return std::fabs(b - a) < std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)), 1e-6f);
}

}  // namespace Mathf
}  // namespace sk
