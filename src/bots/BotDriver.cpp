// BotDriver: the seat's part (drive, gun, ride) and getting out.
#include "bots/BotDriver.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Entity.h"
#include "platform/engine/Runtime.h"
#include "platform/engine/Transform.h"
#include "platform/nav/Navigation.h"
#include "vehicles/FourWheeled_Movement.h"
#include "vehicles/Stryker_Movement.h"
#include "vehicles/Stryker_Weapons.h"
#include "vehicles/VehicleCamera.h"
#include "vehicles/VehicleStats.h"

namespace sk {

namespace {
constexpr float kDeg = 57.2957795f;
// The press that got the bot in cannot get it out for a second.
constexpr double kFirstLeave = 1.5;
// After the gunner went back to the wheel, the driver drives this long before it takes the gun again.
constexpr double kGunAgain = 10;
// How long the gunner turns to where it last saw its target before it looks round.
constexpr double kLastSeenTurn = 3;

float Wrap(float degrees) {
  while (degrees > 180) degrees -= 360;
  while (degrees < -180) degrees += 360;
  return degrees;
}
void Bearing(const Vector3& d, float& yaw, float& pitch) {
  yaw = std::atan2(d.x, d.z) * kDeg;
  pitch = std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z)) * kDeg;
}
float Flat(const Vector3& a, const Vector3& b) { return std::hypot(a.x - b.x, a.z - b.z); }
}  // namespace

void BotDriver::Begin(Runtime& runtime, VehicleStats& vehicle, int seat) {
  // The settings stay; everything of the last ride goes.
  BotDriver fresh;
  fresh.skill = skill;
  fresh.perception = perception;
  fresh.rideSeconds = rideSeconds;
  fresh.cruiseSpeed = cruiseSpeed;
  fresh.cornerSpeed = cornerSpeed;
  fresh.gunCone = gunCone;
  fresh.lookInterval = lookInterval;
  *this = std::move(fresh);
  m_since = runtime.timeAsDouble();
  TakeSeat(vehicle, seat);
  // A passenger has nothing to do for long; the others ride most of the while.
  const float share = runtime.random().Range(0.6f, 1.0f);
  m_rideFor = (m_role == BotSeatRole::Passenger ? 0.25f : 1.0f) * rideSeconds * share;
  m_wasFlashing = BotPerception::HitScreenShown(runtime);
}

namespace {
BotSeatRole RoleOf(const VehicleSeat& seat, Ref<VehicleCamera>* camera, Ref<Transform>* barrel) {
  BotSeatRole role = BotSeatRole::Passenger;
  for (const Ref<Behaviour>& b : seat.SeatBehaviours) {
    Behaviour* behaviour = b.get();
    if (dynamic_cast<FourWheeled_Movement*>(behaviour) || dynamic_cast<Stryker_Movement*>(behaviour))
      role = BotSeatRole::Driver;
    if (auto* gun = dynamic_cast<Stryker_Weapons*>(behaviour)) {
      role = BotSeatRole::Gunner;
      if (barrel) *barrel = gun->Stryker_Main_Barrel;
    }
    if (auto* view = dynamic_cast<VehicleCamera*>(behaviour); view && camera) *camera = view;
  }
  return role;
}
}  // namespace

void BotDriver::TakeSeat(VehicleStats& vehicle, int seat) {
  m_seat = seat;
  m_role = BotSeatRole::Passenger;
  m_camera = nullptr;
  m_barrel = nullptr;
  m_seatAskedAt = -100;
  m_firing = false;
  const auto& seats = vehicle.VehicleStatistics.Seats;
  if (seat >= 0 && seat < static_cast<int>(seats.size()))
    m_role = RoleOf(seats[static_cast<std::size_t>(seat)], &m_camera, &m_barrel);
}

int BotDriver::SeatFor(VehicleStats& vehicle, BotSeatRole role) {
  const auto& seats = vehicle.VehicleStatistics.Seats;
  for (std::size_t i = 0; i < seats.size(); ++i)
    if (RoleOf(seats[i], nullptr, nullptr) == role) return static_cast<int>(i);
  return -1;
}

void BotDriver::Look(Runtime& runtime, Entity* soldier, const Transform& sight, VehicleStats& vehicle, bool teamMode,
                     double now) {
  if (now < m_nextLook) return;
  perception.See(runtime, soldier, sight, vehicle.entity(), teamMode, m_seen);
  m_nextLook = now + lookInterval;
  const SeenSoldier* pick = nullptr;
  for (const SeenSoldier& s : m_seen)
    if (m_target.soldier && s.soldier == m_target.soldier) pick = &s;
  if (!pick && !m_seen.empty()) pick = &m_seen.front();
  if (!pick) return;
  if (!(m_target.soldier && pick->soldier == m_target.soldier && now - m_targetLastSeen < 1.5)) m_targetFirstSeen = now;
  m_target = *pick;
  m_targetLastSeen = now;
}

bool BotDriver::Seeing(double now) const {
  return m_target.soldier && now - m_targetLastSeen < 0.4 && m_target.soldier->activeInHierarchy();
}

void BotDriver::SightAngles(float& yaw, float& pitch) const {
  yaw = pitch = 0;
  if (!m_camera || !m_camera->CameraAnchor) return;
  float unused = 0;
  Bearing(m_camera->CameraAnchor->localRotation() * Vector3::forward(), yaw, pitch);
  if (m_camera->SeperateObject) Bearing(m_camera->SeperateObject->localRotation() * Vector3::forward(), unused, pitch);
}

void BotDriver::Think(Runtime& runtime, Entity* soldier, VehicleStats& vehicle, bool teamMode, BotIntent& intent) {
  intent = BotIntent();
  const double now = runtime.timeAsDouble();
  const float dt = m_lastThink < 0 ? runtime.deltaTime() : static_cast<float>(std::min(0.25, now - m_lastThink));
  m_lastThink = now;

  // How fast the vehicle goes, as its rider feels it.
  const Vector3 at = vehicle.transform()->position();
  if (m_haveLastPos && dt > 0) {
    const float step = Flat(at, m_lastPos);
    m_driven += step;
    m_speed += (step / dt - m_speed) * std::min(1.0f, dt * 5);
  }
  m_lastPos = at;
  m_haveLastPos = true;

  const bool flashing = BotPerception::HitScreenShown(runtime);
  if (m_leave == Leave::None && now - m_since >= kFirstLeave) {
    if (flashing && !m_wasFlashing) m_leave = Leave::Hit;
    else if (m_stuck >= 3) m_leave = Leave::Stuck;
    else if (now - m_since >= m_rideFor) m_leave = Leave::RideOver;
  }
  m_wasFlashing = flashing;

  if (m_leave != Leave::None) {
    // Brake, then the use key: a press, a release, and again each second until the seat lets go.
    if (m_role == BotSeatRole::Driver) intent.jump = m_brakeTap = !m_brakeTap;
    if (m_useHeld) {
      m_useHeld = false;
    } else if (now - m_usePressedAt > 1.0 && (m_role != BotSeatRole::Driver || m_speed < 3 || m_leave == Leave::Hit)) {
      intent.use = m_useHeld = true;
      m_usePressedAt = now;
    }
    return;
  }
  if (m_seatKeyHeld) {
    // The seat key went down last frame: let go, and wait for the seat to change.
    m_seatKeyHeld = false;
    return;
  }
  switch (m_role) {
    case BotSeatRole::Driver: {
      const Transform* sight = m_camera && m_camera->CameraAnchor ? m_camera->CameraAnchor.get() : vehicle.transform();
      Look(runtime, soldier, *sight, vehicle, teamMode, now);
      // An enemy ahead and nobody at the gun: stop and move over to it.
      const int gunSeat = SeatFor(vehicle, BotSeatRole::Gunner);
      // Not again soon after giving the gun up: an enemy the driver's view shows but the gun's
      // cannot reach would otherwise keep it changing seats and never driving.
      if (Seeing(now) && gunSeat >= 0 && gunSeat <= 1 && now - m_gunLeftAt > kGunAgain &&
          vehicle.VehicleStatistics.Seats[static_cast<std::size_t>(gunSeat)].IsFree()) {
        intent.jump = m_brakeTap = !m_brakeTap;
        if (now - m_seatAskedAt > 1.0) {
          intent.seatKey = gunSeat + 1;
          m_seatKeyHeld = true;
          m_seatAskedAt = now;
        }
        return;
      }
      Drive(runtime, vehicle, now, dt, intent);
      break;
    }
    case BotSeatRole::Gunner: Gun(runtime, soldier, vehicle, teamMode, now, dt, intent); break;
    case BotSeatRole::Passenger: break;
  }
}

bool BotDriver::PickGoal(Runtime& runtime, const Vector3& from) {
  Navigation& nav = Navigation::Of(runtime);
  if (!nav.ready()) return false;
  for (int attempt = 0; attempt < 6; ++attempt) {
    Vector3 goal;
    if (!nav.RandomPoint(goal) || Flat(goal, from) < 25) continue;
    if (nav.FindPath(from, goal, m_corners, 4.0f) == NavPathStatus::None || m_corners.size() < 2) continue;
    m_goal = m_corners.back();
    m_next = 1;
    return true;
  }
  m_corners.clear();
  return false;
}

void BotDriver::Drive(Runtime& runtime, VehicleStats& vehicle, double now, float dt, BotIntent& intent) {
  (void)dt;
  const Transform* body = vehicle.transform();
  const Vector3 at = body->position();
  if (!m_havePath && now >= m_nextGoalAt) {
    m_havePath = PickGoal(runtime, at);
    if (!m_havePath) m_nextGoalAt = now + 1.0;
  }
  if (m_havePath && Flat(at, m_goal) < 5) m_havePath = false;  // there: somewhere else next
  if (!m_havePath) {
    intent.jump = m_brakeTap = !m_brakeTap;
    return;
  }
  while (m_next + 1 < m_corners.size() && Flat(at, m_corners[m_next]) < 4) ++m_next;
  const Vector3 corner = m_corners[m_next];

  float heading = 0, unused = 0, bearing = 0;
  Bearing(body->forward(), heading, unused);
  Bearing(corner - at, bearing, unused);
  const float off = Wrap(bearing - heading);  // degrees, the corner to the right when positive
  const float steer = std::clamp(off / 35.0f, -1.0f, 1.0f);

  if (now < m_reverseUntil) {
    // Backing out of what holds it, wheels turned the other way.
    intent.move = Vector2(-steer, -1);
    return;
  }
  const bool slowDown = std::fabs(off) > 30 || Flat(at, m_goal) < 12;
  const float wanted = slowDown ? cornerSpeed : cruiseSpeed;
  float throttle = m_speed < wanted ? 1.0f : 0.0f;
  if (std::fabs(off) > 100) throttle *= 0.5f;  // turning round: slowly
  if (m_speed > wanted + 2.5f) intent.jump = m_brakeTap = !m_brakeTap;
  intent.move = Vector2(steer, throttle);

  // Headway: throttle on and hardly moving for two seconds is stuck; it backs out, and after
  // three times it gets out.
  if (throttle > 0 && m_speed < 0.6f) {
    if (m_slowSince < 0) m_slowSince = now;
    if (now - m_slowSince > 2.0) {
      ++m_stuck;
      m_reverseUntil = now + 1.5;
      m_slowSince = -1;
    }
  } else {
    m_slowSince = -1;
  }
}

void BotDriver::Gun(Runtime& runtime, Entity* soldier, VehicleStats& vehicle, bool teamMode, double now, float dt,
                    BotIntent& intent) {
  const Transform* sight = m_barrel ? m_barrel.get() : (m_camera ? m_camera->CameraAnchor.get() : nullptr);
  if (!sight) return;
  Look(runtime, soldier, *sight, vehicle, teamMode, now);
  float yaw = 0, pitch = 0;
  Bearing(sight->forward(), yaw, pitch);
  if (!Seeing(now)) {
    m_firing = false;
    // Long without a target and nobody driving: back to the wheel.
    const int driveSeat = SeatFor(vehicle, BotSeatRole::Driver);
    if (now - m_targetLastSeen > 6 && now - m_seatAskedAt > 1.0 && driveSeat >= 0 && driveSeat <= 1 &&
        vehicle.VehicleStatistics.Seats[static_cast<std::size_t>(driveSeat)].IsFree() && now - m_since > 6) {
      intent.seatKey = driveSeat + 1;
      m_seatKeyHeld = true;
      m_seatAskedAt = now;
      m_gunLeftAt = now;
      return;
    }
    // The target was seen a moment ago (by this sight or the driver's, which sees more of the
    // side): the turret turns to where he was.
    if (m_target.soldier && now - m_targetLastSeen < kLastSeenTurn) {
      Aim(*sight, m_target.feet + Vector3(0, 1.2f, 0), dt, intent);
      m_sweepMovedAt = now;
      return;
    }
    // Nobody in the sight: the turret sweeps round, the gun level; at the turret's stop it
    // sweeps back (the mouse pushing on a stop turns nothing).
    float hullYaw = 0, unused = 0;
    SightAngles(hullYaw, unused);
    if (std::fabs(Wrap(hullYaw - m_sweepYaw)) > 0.05f) m_sweepMovedAt = now;
    if (now - m_sweepMovedAt > 0.4) {
      m_sweep = -m_sweep;
      m_sweepMovedAt = now;
    }
    m_sweepYaw = hullYaw;
    intent.turnYaw = m_sweep * 45.0f * dt;
    intent.turnPitch = std::clamp(-pitch * std::min(1.0f, 3 * dt), -30 * dt, 30 * dt);
    return;
  }
  m_sweepMovedAt = now;
  if (now - m_targetFirstSeen < skill.reactionTime) return;
  // The ground at his feet: the shell bursts there whatever it passes on the way (a fast shell
  // can fly through a body between two steps and burst far behind), and the splash reaches him.
  float offYaw = 0, offPitch = 0;
  Aim(*sight, m_target.feet + Vector3(0, 0.15f, 0), dt, intent, &offYaw, &offPitch);
  const bool onTarget = std::fabs(offYaw) < gunCone && std::fabs(offPitch) < gunCone && now - m_targetLastSeen < 0.25;
  if (onTarget && !m_firing) ++m_firePresses;
  intent.fire = m_firing = onTarget;
}

void BotDriver::Aim(const Transform& sight, const Vector3& point, float dt, BotIntent& intent, float* offYaw,
                    float* offPitch) const {
  float yaw = 0, pitch = 0, wantYaw = 0, wantPitch = 0;
  Bearing(sight.forward(), yaw, pitch);
  Bearing(point - sight.position(), wantYaw, wantPitch);
  const float dYaw = Wrap(wantYaw - yaw), dPitch = wantPitch - pitch;
  // The turret follows the mouse a fifth of a second late: small steps, or it swings past.
  const float rate = std::min(1.0f, 3.0f * dt);
  const float maxTurn = skill.trackingSpeed * 0.5f * dt;
  intent.turnYaw = std::clamp(dYaw * rate, -maxTurn, maxTurn);
  intent.turnPitch = std::clamp(dPitch * rate, -maxTurn, maxTurn);
  if (offYaw) *offYaw = dYaw;
  if (offPitch) *offPitch = dPitch;
}

}  // namespace sk
