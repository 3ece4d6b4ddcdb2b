// BotMind: what a bot's soldier does from moment to moment, as a few states:
//   Roam      walk spawn-to-action routes to places where fights happen,
//   Hunt      go where an enemy was last seen or heard,
//   Fight     turn on a seen enemy (after the skill's reaction time), aim with an error that
//             shrinks over time, fire when on target, strafe and crouch now and then,
//   TakeCover run to a cover point with a wall between it and the threat, crouch, wait,
//   Reload    reload an empty magazine (from cover when there is a threat),
//   Flee      low on health: run away from the threat.
//   Board     now and then, with nothing else to do: walk up to a free vehicle it may enter and
//             press use when the hint shows; a claim another player won first is given up and the
//             bot walks on (the seat itself is then driven by BotDriver).
// It reads only BotPerception and its own soldier's pose, and acts only through BotIntent
// (the motor turns that into input). One Think per frame; the costly looks (rays) run a few
// times a second.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bots/BotMotor.h"
#include "bots/BotNavigator.h"
#include "bots/BotPerception.h"
#include "bots/BotSkill.h"
#include "platform/engine/Object.h"

namespace sk {

class Entity;
class Runtime;
class VehicleStats;

enum class BotState { Roam, Hunt, Fight, TakeCover, Reload, Flee, Board };
const char* BotStateName(BotState state);

class BotMind {
 public:
  BotSkill skill;
  BotPerception perception;
  float lookInterval = 0.1f;   // seconds between looks (ray casts)
  float hearInterval = 0.25f;
  float fleeHealth = 30;       // at or below this a bot with a threat runs
  // Vehicles: every `vehicleCheckInterval` seconds of roaming, the chance of heading for a free
  // vehicle within `vehicleRange` metres.
  float vehicleChance = 0.2f;
  float vehicleCheckInterval = 5;
  float vehicleRange = 60;

  // One frame of the soldier's life: perceives, decides and fills `intent`.
  void Think(Runtime& runtime, Entity* soldier, bool teamMode, BotIntent& intent);
  // The soldier died or the match stopped: forget the fight, keep the skill.
  void Reset();
  // Walk to `goal` and stay there while nothing else calls (a scripted errand: tests, demos).
  void Order(const Vector3& goal);
  // The bot sat down in a seat (its claim held); it got out of `vehicle` again at `now`.
  void Seated();
  void LeftVehicle(Entity* vehicle, double now);

  BotState state() const { return m_state; }
  const SeenSoldier* target() const { return m_target.soldier ? &m_target : nullptr; }
  const BotNavigator& navigator() const { return m_nav; }
  int shotsFired() const { return m_shots; }
  // Counters for tests and the demo: state changes, reloads that refilled an empty magazine,
  // flights that ended farther from the threat than they began.
  int stateChanges() const { return m_changes; }
  int reloads() const { return m_reloads; }
  int retreats() const { return m_retreats; }
  // Seats taken, and claims of a seat another player won first.
  int boardings() const { return m_boardings; }
  int claimsLost() const { return m_claimsLost; }
  // The vehicle the bot is walking to (null when none).
  VehicleStats* boardingVehicle() const;

 private:
  void Enter(BotState state, double now);
  void Look(Runtime& runtime, Entity* soldier, bool teamMode, double now);
  void Listen(Runtime& runtime, Entity* soldier, double now);
  void Decide(Runtime& runtime, Entity* soldier, double now);
  void Aim(Entity* soldier, float dt, double now, BotIntent& intent);
  void Walk(Runtime& runtime, Entity* soldier, double now, BotIntent& intent);
  void LookAlongPath(Entity* soldier, float dt, BotIntent& intent);
  void ChooseWeapon(Runtime& runtime, double now, BotIntent& intent);
  bool PickRoamGoal(Runtime& runtime, Entity* soldier);
  bool PickCover(Runtime& runtime, Entity* soldier, const Vector3& threat);
  bool PickFleeGoal(Runtime& runtime, Entity* soldier, const Vector3& threat);
  bool PickVehicle(Runtime& runtime, Entity* soldier, double now);
  // Whether the vehicle being walked to can still be had (a lost claim is given up here).
  bool StillBoarding(Runtime& runtime, double now);
  void Board(Runtime& runtime, Entity* soldier, double now, float dt, BotIntent& intent);
  void Refuse(Entity* vehicle, double until);
  // Where the shots of the weapon in hand leave from (its barrel), else the eye.
  static Transform* Muzzle(Entity* soldier);
  void TurnTowards(Entity* soldier, const Vector3& point, float maxDegrees, BotIntent& intent) const;

  BotState m_state = BotState::Roam;
  double m_stateSince = 0;
  int m_changes = 0;
  BotNavigator m_nav;
  BotHud m_hud;
  int m_lastHealth = -1;
  double m_hurtAt = -100;
  double m_noFleeUntil = 0;
  int m_reloads = 0, m_retreats = 0;
  int m_lastMagazine = -1;
  Vector3 m_fleeFrom, m_fleeThreat;
  std::optional<Vector3> m_soldierAt;
  bool m_hasOrder = false;
  Vector3 m_order;
  double m_arrivedAt = -1;
  double m_nextLook = 0, m_nextListen = 0, m_lastHeardAt = 0;
  std::vector<SeenSoldier> m_seen;
  std::vector<HeardSound> m_heard;

  // The enemy being fought: first seen at, last seen at and where.
  SeenSoldier m_target;
  double m_targetFirstSeen = 0, m_targetLastSeen = -100;
  Vector3 m_threat;         // where the danger was last known to be
  double m_threatAt = -100;
  bool m_haveThreat = false;

  // Aim: an offset from the true bearing (yaw, pitch, degrees) that shrinks with practice.
  float m_errYaw = 0, m_errPitch = 0;
  // How fast the target's bearing moves (degrees a second: the bot's own strafing, the target's
  // running), followed as a player's hand follows a moving target.
  float m_bearingYaw = 0, m_bearingPitch = 0, m_bearingRateYaw = 0, m_bearingRatePitch = 0;
  double m_bearingAt = -1;
  double m_lastThink = -1;
  bool m_firedLastFrame = false;
  int m_shots = 0;

  // Fight style of this engagement.
  float m_strafe = 0;
  bool m_fightCrouched = false;
  double m_nextWeaponSwitch = 0;
  bool m_switchHeld = false;
  bool m_reloadHeld = false;

  // Boarding: the vehicle walked to, when use was pressed, vehicles given up for a while.
  Ref<VehicleStats> m_vehicle;
  double m_nextVehicleCheck = 0, m_usePressedAt = -1;
  bool m_useHeld = false;
  struct Refused {
    Ref<Entity> vehicle;
    double until = 0;
  };
  std::vector<Refused> m_refused;
  int m_boardings = 0, m_claimsLost = 0;
};

}  // namespace sk
