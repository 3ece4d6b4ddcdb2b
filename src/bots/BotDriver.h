// BotDriver: a bot in a vehicle seat. What the seat lets it do decides its part:
//   driver     drives along navigation paths to places some way off, with the vehicle's own
//              controls (throttle and steering on the movement axes, the brake tapped on the
//              jump key), backs out when it makes no headway; seeing an enemy while the gun
//              seat is free, it stops and moves over to the gun (F2);
//   gunner     turns the turret with the mouse onto enemies its gun sight sees and holds fire
//              while the gun is on them; turns to where it last saw one, looks round (back
//              at the turret's stops) when it sees none, and after a while without a target
//              goes back to a free driver's seat (F1), not to take the gun again for a while;
//   passenger  rides along.
// It gets out with the use key after a while, when stuck for good, or when it is hit (the red
// flash is all a seated player sees of damage). Like the mind, it reads only what the seat shows
// (the vehicle's pose, its own view, the screen) and acts only through BotIntent.
#pragma once

#include <vector>

#include "bots/BotMotor.h"
#include "bots/BotPerception.h"
#include "bots/BotSkill.h"
#include "platform/core/Math.h"
#include "platform/engine/Object.h"

namespace sk {

class Entity;
class Runtime;
class Transform;
class VehicleCamera;
class VehicleStats;

enum class BotSeatRole { Driver, Gunner, Passenger };

class BotDriver {
 public:
  BotSkill skill;
  BotPerception perception;
  float rideSeconds = 45;      // the longest ride; each ride lasts a random 60-100 % of it
  float cruiseSpeed = 11;      // metres per second on a straight
  float cornerSpeed = 5;       // near a corner or the goal
  float gunCone = 3;           // degrees off the aim point the gunner still fires
  float lookInterval = 0.1f;

  enum class Leave { None, RideOver, Stuck, Hit };

  // A new ride: forgets the last one.
  void Begin(Runtime& runtime, VehicleStats& vehicle, int seat);
  // Another seat of the same vehicle (the ride goes on).
  void TakeSeat(VehicleStats& vehicle, int seat);
  // One frame in the seat: fills `intent` (move = steering and throttle, jump = brake tap,
  // turn = mouse for the turret, fire, use = get out).
  void Think(Runtime& runtime, Entity* soldier, VehicleStats& vehicle, bool teamMode, BotIntent& intent);
  // What the mouse turns in this seat, in degrees against the hull (for the motor to learn its
  // gain): the turret's yaw and the gun's pitch; the seat camera's elsewhere.
  void SightAngles(float& yaw, float& pitch) const;

  BotSeatRole role() const { return m_role; }
  int seat() const { return m_seat; }
  Leave leaving() const { return m_leave; }
  float distanceDriven() const { return m_driven; }
  int firePresses() const { return m_firePresses; }
  int stuckCount() const { return m_stuck; }
  const Vector3& goal() const { return m_goal; }

 private:
  void Drive(Runtime& runtime, VehicleStats& vehicle, double now, float dt, BotIntent& intent);
  void Gun(Runtime& runtime, Entity* soldier, VehicleStats& vehicle, bool teamMode, double now, float dt,
           BotIntent& intent);
  bool PickGoal(Runtime& runtime, const Vector3& from);
  // Looks through `sight` for enemies (a few times a second) and keeps the one being fought.
  void Look(Runtime& runtime, Entity* soldier, const Transform& sight, VehicleStats& vehicle, bool teamMode, double now);
  bool Seeing(double now) const;
  // Turns the gun towards `point` as far as the turret follows in `dt`; the bearing still off
  // (degrees) comes back in `offYaw` and `offPitch`.
  void Aim(const Transform& sight, const Vector3& point, float dt, BotIntent& intent, float* offYaw = nullptr,
           float* offPitch = nullptr) const;
  // The seat of `vehicle` with the gun (role Gunner) or the drive (role Driver), -1 when none.
  static int SeatFor(VehicleStats& vehicle, BotSeatRole role);

  BotSeatRole m_role = BotSeatRole::Passenger;
  int m_seat = -1;
  double m_seatAskedAt = -100;
  bool m_seatKeyHeld = false;
  Ref<VehicleCamera> m_camera;   // the seat's view (the gunner's turns the turret)
  Ref<Transform> m_barrel;       // where the gunner's shells leave
  double m_since = 0, m_rideFor = 0, m_lastThink = -1;
  Leave m_leave = Leave::None;
  double m_usePressedAt = -100;
  bool m_useHeld = false;
  bool m_wasFlashing = false;

  // Driving: the path, the speed as the bot feels it, headway and backing out.
  std::vector<Vector3> m_corners;
  std::size_t m_next = 1;
  Vector3 m_goal;
  bool m_havePath = false;
  Vector3 m_lastPos;
  bool m_haveLastPos = false;
  float m_speed = 0;
  float m_driven = 0;
  double m_slowSince = -1, m_reverseUntil = -1, m_nextGoalAt = 0;
  int m_stuck = 0;
  bool m_brakeTap = false;

  // Gunning.
  std::vector<SeenSoldier> m_seen;
  SeenSoldier m_target;
  double m_nextLook = 0, m_targetFirstSeen = 0, m_targetLastSeen = -100;
  int m_firePresses = 0;
  bool m_firing = false;
  double m_gunLeftAt = -100;  // when the gunner last went back to the wheel
  float m_sweep = 1;          // the way the turret sweeps round (+1 right, -1 left)
  float m_sweepYaw = 0;       // the turret's yaw against the hull at the last sweep step
  double m_sweepMovedAt = 0;  // when the sweep last turned the turret
};

}  // namespace sk
