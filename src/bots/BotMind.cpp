// BotMind: perception at its rates, the choice of state, aim and fire, and walking.
#include "bots/BotMind.h"

#include <algorithm>
#include <cmath>

#include "match/GameManager.h"
#include "platform/engine/Entity.h"
#include "platform/engine/Runtime.h"
#include "platform/engine/Transform.h"
#include "platform/nav/Navigation.h"
#include "platform/net/client/NetClient.h"
#include "platform/ui/Text.h"
#include "ui/InGameUI.h"
#include "vehicles/VehicleManager.h"
#include "vehicles/VehicleStats.h"
#include "player/PlayerInputManager.h"
#include "weapons/PlayerWeapon.h"
#include "weapons/PlayerWeaponManager.h"

namespace sk {

namespace {
constexpr float kDeg = 57.2957795f;

float Wrap(float degrees) {
  while (degrees > 180) degrees -= 360;
  while (degrees < -180) degrees += 360;
  return degrees;
}
void Bearing(const Vector3& d, float& yaw, float& pitch) {
  yaw = std::atan2(d.x, d.z) * kDeg;
  pitch = std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z)) * kDeg;
}
float Flat(const Vector3& a, const Vector3& b) {
  const float dx = a.x - b.x, dz = a.z - b.z;
  return std::sqrt(dx * dx + dz * dz);
}
const char* const kStateNames[] = {"roam", "hunt", "fight", "take cover", "reload", "flee", "board"};
// A claim that got no seat within this long was lost (or never reached the seat).
constexpr double kClaimSeconds = 1.5;
}  // namespace

const char* BotStateName(BotState state) { return kStateNames[static_cast<int>(state)]; }

void BotMind::Reset() {
  m_state = BotState::Roam;
  m_nav.Stop();
  m_target = SeenSoldier();
  m_targetLastSeen = -100;
  m_haveThreat = false;
  m_lastHealth = -1;
  m_lastThink = -1;
  m_seen.clear();
  m_vehicle = nullptr;
  m_usePressedAt = -1;
  m_useHeld = false;
}

VehicleStats* BotMind::boardingVehicle() const { return m_vehicle.get(); }

void BotMind::Seated() {
  ++m_boardings;
  m_vehicle = nullptr;
  m_usePressedAt = -1;
  m_useHeld = false;
  m_nav.Stop();
  m_state = BotState::Roam;
}

void BotMind::LeftVehicle(Entity* vehicle, double now) {
  Reset();
  // On foot a while before the next ride, and another vehicle than this one.
  m_nextVehicleCheck = now + 20;
  Refuse(vehicle, now + 40);
}

void BotMind::Refuse(Entity* vehicle, double until) {
  if (!vehicle) return;
  std::erase_if(m_refused, [&](const Refused& r) { return !r.vehicle || r.vehicle.get() == vehicle; });
  m_refused.push_back({vehicle, until});
}

void BotMind::Order(const Vector3& goal) {
  m_hasOrder = true;
  m_order = goal;
  m_nav.Stop();
}

void BotMind::Enter(BotState state, double now) {
  if (state == m_state) return;
  if (m_state == BotState::Flee && m_soldierAt.has_value() &&
      Flat(*m_soldierAt, m_fleeThreat) >= Flat(m_fleeFrom, m_fleeThreat) + 3.0f)
    ++m_retreats;
  if (state == BotState::Flee && m_soldierAt.has_value()) {
    m_fleeFrom = *m_soldierAt;
    m_fleeThreat = m_threat;
  }
  m_state = state;
  m_stateSince = now;
  ++m_changes;
  if (state != BotState::Fight) m_fightCrouched = false;
}

void BotMind::Think(Runtime& runtime, Entity* soldier, bool teamMode, BotIntent& intent) {
  intent = BotIntent();
  if (!soldier) return;
  const double now = runtime.timeAsDouble();
  m_soldierAt = soldier->transform()->position();
  const float dt = m_lastThink < 0 ? runtime.deltaTime() : static_cast<float>(std::min(0.25, now - m_lastThink));
  m_lastThink = now;

  m_hud = BotPerception::ReadHud(runtime);
  if (m_lastMagazine == 0 && m_hud.magazine > 0) ++m_reloads;
  if (m_hud.magazine >= 0) m_lastMagazine = m_hud.magazine;
  if (m_hud.health >= 0) {
    if (m_lastHealth >= 0 && m_hud.health < m_lastHealth) {
      m_hurtAt = now;
      // Hit by someone unseen: the danger is somewhere about; look behind.
      if (now - m_targetLastSeen > 1.0) {
        m_threat = soldier->transform()->position() - soldier->transform()->forward() * 8.0f;
        m_threatAt = now;
        m_haveThreat = true;
      }
    }
    m_lastHealth = m_hud.health;
  }
  if (now >= m_nextLook) {
    Look(runtime, soldier, teamMode, now);
    m_nextLook = now + lookInterval;
  }
  if (now >= m_nextListen) {
    Listen(runtime, soldier, now);
    m_nextListen = now + hearInterval;
  }
  Decide(runtime, soldier, now);

  switch (m_state) {
    case BotState::Fight: {
      Aim(soldier, dt, now, intent);
      // Close in on a far enemy; otherwise strafe.
      if (m_target.distance > 28) {
        Walk(runtime, soldier, now, intent);
      } else {
        if (runtime.random().Value() < skill.strafeChance * dt) m_strafe = m_strafe > 0 ? -1.0f : 1.0f;
        intent.move = Vector2(m_strafe, m_target.distance > 12 ? 0.4f : (m_target.distance < 4 ? -0.5f : 0.0f));
      }
      intent.crouch = m_fightCrouched;
      ChooseWeapon(runtime, now, intent);
      break;
    }
    case BotState::TakeCover:
    case BotState::Reload:
    case BotState::Flee: {
      Walk(runtime, soldier, now, intent);
      const bool there = m_nav.state() != BotNavigator::State::Walking;
      if (m_state == BotState::Flee) intent.sprint = !there;
      if (m_state == BotState::TakeCover && there) intent.crouch = true;
      if (m_target.soldier && now - m_targetLastSeen < 0.5 && m_state != BotState::Flee) Aim(soldier, dt, now, intent);
      else LookAlongPath(soldier, dt, intent);
      if (m_hud.magazine == 0) {
        // A press, then a release, then another press while it still reads empty.
        m_reloadHeld = !m_reloadHeld;
        intent.reload = m_reloadHeld;
        intent.fire = false;
      }
      break;
    }
    case BotState::Board:
      Board(runtime, soldier, now, dt, intent);
      break;
    case BotState::Hunt:
    case BotState::Roam:
      Walk(runtime, soldier, now, intent);
      LookAlongPath(soldier, dt, intent);
      break;
  }
  m_firedLastFrame = intent.fire;
}

void BotMind::Look(Runtime& runtime, Entity* soldier, bool teamMode, double now) {
  perception.See(runtime, soldier, teamMode, m_seen);
  const SeenSoldier* pick = nullptr;
  for (const SeenSoldier& s : m_seen)
    if (m_target.soldier && s.soldier == m_target.soldier) pick = &s;  // keep the one being fought
  if (!pick && !m_seen.empty()) pick = &m_seen.front();
  if (!pick) return;
  const bool sameTarget = m_target.soldier && pick->soldier == m_target.soldier && now - m_targetLastSeen < 1.5;
  m_target = *pick;
  if (!sameTarget) {
    m_targetFirstSeen = now;
    // The first aim is off by the skill's error, in a random direction.
    const float angle = runtime.random().Range(0.0f, 6.2831853f);
    const float size = skill.aimError * runtime.random().Range(0.6f, 1.2f);
    m_errYaw = std::cos(angle) * size;
    m_errPitch = std::sin(angle) * size * 0.5f;
    m_fightCrouched = runtime.random().Value() < skill.crouchChance;
    m_strafe = runtime.random().Value() < 0.5f ? -1.0f : 1.0f;
  }
  m_targetLastSeen = now;
  m_threat = m_target.feet;
  m_threatAt = now;
  m_haveThreat = true;
}

void BotMind::Listen(Runtime& runtime, Entity* soldier, double now) {
  Transform* eye = BotPerception::Eye(soldier);
  perception.Hear(runtime, soldier, eye->position(), m_lastHeardAt, m_heard);
  m_lastHeardAt = now;
  if (m_heard.empty() || now - m_targetLastSeen < 2.0) return;
  // The nearest shot, else the nearest step.
  const HeardSound* best = nullptr;
  for (const HeardSound& h : m_heard)
    if (!best || (h.shot && !best->shot) ||
        (h.shot == best->shot && (h.position - eye->position()).sqrMagnitude() <
                                     (best->position - eye->position()).sqrMagnitude()))
      best = &h;
  m_threat = best->position;
  m_threatAt = now;
  m_haveThreat = true;
}

void BotMind::Decide(Runtime& runtime, Entity* soldier, double now) {
  const double inState = now - m_stateSince;
  const bool seeing = m_target.soldier && now - m_targetLastSeen < 0.4 && m_target.soldier->activeInHierarchy();
  const bool threatened = m_haveThreat && now - m_threatAt < 4.0;
  const bool low = m_hud.health > 0 && m_hud.health <= fleeHealth;
  const bool empty = m_hud.magazine == 0 && m_hud.reserve != 0;
  const Vector3 at = soldier->transform()->position();

  if (low && threatened && m_state != BotState::Flee && now >= m_noFleeUntil) {
    if (PickFleeGoal(runtime, soldier, m_threat) || PickCover(runtime, soldier, m_threat)) {
      Enter(BotState::Flee, now);
      return;
    }
  }
  switch (m_state) {
    case BotState::Flee:
      // A while, then a cornered bot fights back.
      if (m_nav.state() == BotNavigator::State::Walking && inState < 6) return;
      if (threatened && inState < 6 && !seeing && PickFleeGoal(runtime, soldier, m_threat)) return;
      m_noFleeUntil = now + 8;
      break;
    case BotState::TakeCover:
      // Crouched behind the wall for a moment (reloading if need be), then back to it.
      if (inState < 1.5 || (m_nav.state() == BotNavigator::State::Walking && inState < 5) ||
          (m_hud.magazine == 0 && inState < 4))
        return;
      break;
    case BotState::Reload:
      if (m_hud.magazine == 0 && inState < 3.5) return;
      break;
    default:
      break;
  }
  if (empty) {
    if (threatened && m_state != BotState::TakeCover && PickCover(runtime, soldier, m_threat)) {
      Enter(BotState::TakeCover, now);
      return;
    }
    if (m_state != BotState::TakeCover) {
      m_nav.Stop();
      Enter(BotState::Reload, now);
    }
    return;
  }
  if (seeing) {
    // Hurt in the open with a wall near: take cover now and then.
    if (now - m_hurtAt < 0.3 && m_state == BotState::Fight && runtime.random().Value() < 0.25f &&
        PickCover(runtime, soldier, m_threat)) {
      Enter(BotState::TakeCover, now);
      return;
    }
    if (m_state != BotState::Fight) m_nav.Stop();
    Enter(BotState::Fight, now);
    return;
  }
  // Nothing in sight: now and then a ride (before following a trail on foot).
  if (m_state == BotState::Board) {
    if (StillBoarding(runtime, now)) return;
    m_nav.Stop();
  }
  if (!m_hasOrder && now >= m_nextVehicleCheck) {
    m_nextVehicleCheck = now + vehicleCheckInterval;
    if (runtime.random().Value() < vehicleChance && PickVehicle(runtime, soldier, now)) {
      Enter(BotState::Board, now);
      return;
    }
  }
  if (m_state == BotState::Hunt && m_nav.state() != BotNavigator::State::Walking) {
    // There: look round a moment, then the trail is cold.
    if (m_arrivedAt < 0) m_arrivedAt = now;
    if (now - m_arrivedAt < 2.0 && (!threatened || Flat(m_threat, at) < 6.0f)) return;
    if (now - m_arrivedAt >= 2.0) {
      m_haveThreat = false;
      m_target = SeenSoldier();
    }
  }
  const bool trail = m_haveThreat && (threatened || (m_target.soldier && now - m_targetLastSeen < 6.0));
  if (trail) {
    if (m_state != BotState::Hunt || m_nav.state() != BotNavigator::State::Walking ||
        Flat(m_nav.goal(), m_threat) > 4.0f) {
      m_arrivedAt = -1;
      if (!m_nav.GoTo(Navigation::Of(runtime), at, m_threat)) {
        m_haveThreat = false;
      } else {
        Enter(BotState::Hunt, now);
        return;
      }
    } else {
      return;
    }
  }
  if (m_state == BotState::Hunt && m_nav.state() == BotNavigator::State::Walking) return;
  if (m_hasOrder) {
    if (m_state != BotState::Roam || m_nav.state() == BotNavigator::State::Idle ||
        Flat(m_nav.goal(), m_order) > 2.0f)
      m_nav.GoTo(Navigation::Of(runtime), at, m_order);
    Enter(BotState::Roam, now);
    return;
  }
  if (m_state != BotState::Roam || m_nav.state() != BotNavigator::State::Walking) {
    PickRoamGoal(runtime, soldier);
    Enter(BotState::Roam, now);
  }
}

void BotMind::TurnTowards(Entity* soldier, const Vector3& point, float maxDegrees, BotIntent& intent) const {
  Transform* eye = BotPerception::Eye(soldier);
  float yaw = 0, pitch = 0, wantYaw = 0, wantPitch = 0;
  Bearing(eye->forward(), yaw, pitch);
  Bearing(point - eye->position(), wantYaw, wantPitch);
  intent.turnYaw = std::clamp(0.5f * Wrap(wantYaw - yaw), -maxDegrees, maxDegrees);
  intent.turnPitch = std::clamp(0.5f * (wantPitch - pitch), -maxDegrees, maxDegrees);
}

void BotMind::Aim(Entity* soldier, float dt, double now, BotIntent& intent) {
  if (!m_target.soldier) return;
  // Still noticing: a player needs the reaction time before he turns on what he sees.
  if (now - m_targetFirstSeen < skill.reactionTime) return;
  const float decay = std::exp(-skill.aimCorrection * dt);
  m_errYaw *= decay;
  m_errPitch *= decay;
  // The shots leave along the barrel, which the recoil kicks above the view: a player pulls the
  // gun, not the view, onto the target, so the barrel is lined up (the view where there is none).
  Transform* gun = Muzzle(soldier);
  // Lead nothing: aim where the enemy is seen, off by the remaining error.
  const Vector3 to = m_target.aimPoint - gun->position();
  float wantYaw = 0, wantPitch = 0, yaw = 0, pitch = 0;
  Bearing(to, wantYaw, wantPitch);
  Bearing(gun->forward(), yaw, pitch);
  const float maxTurn = skill.trackingSpeed * dt;
  if (m_bearingAt >= 0 && now - m_bearingAt < 0.2 && dt > 0) {
    const float k = std::min(1.0f, 10.0f * dt);
    m_bearingRateYaw += (Wrap(wantYaw - m_bearingYaw) / dt - m_bearingRateYaw) * k;
    m_bearingRatePitch += ((wantPitch - m_bearingPitch) / dt - m_bearingRatePitch) * k;
  } else {
    m_bearingRateYaw = m_bearingRatePitch = 0;
  }
  m_bearingYaw = wantYaw;
  m_bearingPitch = wantPitch;
  m_bearingAt = now;
  // Part of the way each frame (the view shows a turn a frame or two late, and a full step would
  // overshoot), plus what the bearing itself moves meanwhile, or the aim trails a moving target.
  intent.turnYaw = std::clamp(0.6f * Wrap(wantYaw + m_errYaw - yaw) + m_bearingRateYaw * dt, -maxTurn, maxTurn);
  intent.turnPitch = std::clamp(0.6f * (wantPitch + m_errPitch - pitch) + m_bearingRatePitch * dt, -maxTurn, maxTurn);
  intent.aim = m_target.distance > 15;

  const float distance = std::max(0.5f, to.magnitude());
  const float offYaw = std::fabs(Wrap(wantYaw - yaw)), offPitch = std::fabs(wantPitch - pitch);
  const float size = std::atan(0.35f / distance) * kDeg;
  const bool onTarget = offYaw < size + skill.fireCone && offPitch < size + skill.fireCone;
  const bool inSight = now - m_targetLastSeen < 0.25;
  if (onTarget && inSight && m_hud.magazine != 0) {
    // A semi-automatic weapon fires on each press: let go every other frame.
    const PlayerInputManager* pim = PlayerInputManager::instance();
    const bool automatic = pim && pim->IsAuto;
    intent.fire = automatic || !m_firedLastFrame;
    if (intent.fire && !m_firedLastFrame) ++m_shots;
  }
}

Transform* BotMind::Muzzle(Entity* soldier) {
  auto* weapons = soldier->GetComponent<PlayerWeaponManager>();
  Entity* inHand = weapons && weapons->CurrentWeapon && weapons->CurrentWeapon->activeInHierarchy()
                       ? weapons->CurrentWeapon.get()
                       : nullptr;
  PlayerWeapon* weapon = inHand ? inHand->GetComponent<PlayerWeapon>() : nullptr;
  if (weapon && weapon->Weaponbarrel) return weapon->Weaponbarrel.get();
  return BotPerception::Eye(soldier);
}

void BotMind::Walk(Runtime& runtime, Entity* soldier, double now, BotIntent& intent) {
  Navigation& nav = Navigation::Of(runtime);
  if (m_state == BotState::Fight && m_target.soldier &&
      (m_nav.state() != BotNavigator::State::Walking || Flat(m_nav.goal(), m_target.feet) > 3.0f))
    m_nav.GoTo(nav, soldier->transform()->position(), m_target.feet);
  bool jump = false;
  m_nav.Steer(nav, *soldier->transform(), now, intent.move, jump);
  intent.jump = jump;
  if (m_state == BotState::Roam && m_nav.state() == BotNavigator::State::Walking) intent.sprint = false;
}

void BotMind::LookAlongPath(Entity* soldier, float dt, BotIntent& intent) {
  const float maxTurn = skill.trackingSpeed * 0.5f * dt;
  if (m_nav.state() == BotNavigator::State::Walking) {
    Vector3 ahead = m_nav.NextCorner();
    ahead.y = BotPerception::Eye(soldier)->position().y;
    TurnTowards(soldier, ahead, maxTurn, intent);
  } else if (m_haveThreat) {
    TurnTowards(soldier, m_threat + Vector3(0, 1.5f, 0), maxTurn, intent);
  } else {
    intent.turnYaw = maxTurn * 0.5f;  // looking round
  }
}

void BotMind::ChooseWeapon(Runtime& runtime, double now, BotIntent& intent) {
  // The weapon key is pressed for one frame and let go the next.
  if (m_switchHeld) {
    m_switchHeld = false;
    return;
  }
  if (now < m_nextWeaponSwitch || m_hud.weapon.empty()) return;
  GameManager* gm = GameManager::instance();
  if (!gm) return;
  const Weapon* inHand = nullptr;
  for (const Weapon& w : gm->AllGameWeapons)
    if (w.WeaponName == m_hud.weapon) inHand = &w;
  if (!inHand) return;
  const float d = m_target.distance;
  const WeaponClass c = inHand->WeaponType;
  const bool close = c == WeaponClass::Shotgun || c == WeaponClass::Pistol || c == WeaponClass::SubMachine;
  const bool wrong = (c == WeaponClass::Sniper && d < 8) || (close && d > 30) ||
                     (c == WeaponClass::Launcher && d < 6) || (m_hud.magazine == 0 && m_hud.reserve == 0);
  if (!wrong) return;
  (void)runtime;
  intent.nextWeapon = true;
  m_switchHeld = true;
  m_nextWeaponSwitch = now + 3.0;
}

bool BotMind::PickRoamGoal(Runtime& runtime, Entity* soldier) {
  Navigation& nav = Navigation::Of(runtime);
  if (!nav.ready()) return false;
  const Vector3 at = soldier->transform()->position();
  // Spawn-to-action: to where soldiers appear, or into the middle the spawn points surround.
  std::vector<Vector3> spawns;
  for (const char* tag : {"DeathMatchSpawn", "RedTeamSpawn", "BlueTeamSpawn"})
    for (Entity* e : runtime.FindAllWithTag(tag)) spawns.push_back(e->transform()->position());
  Vector3 goal;
  bool found = false;
  if (!spawns.empty() && runtime.random().Value() < 0.5f) {
    Vector3 centre;
    for (const Vector3& s : spawns) centre += s;
    centre = centre / static_cast<float>(spawns.size());
    found = nav.RandomPointNear(centre, 15.0f, goal);
  } else if (!spawns.empty()) {
    goal = spawns[static_cast<std::size_t>(runtime.random().Range(0, static_cast<int>(spawns.size())))];
    found = Flat(goal, at) > 5.0f;
  }
  if (!found) found = nav.RandomPoint(goal);
  return found && m_nav.GoTo(nav, at, goal);
}

bool BotMind::PickCover(Runtime& runtime, Entity* soldier, const Vector3& threat) {
  Navigation& nav = Navigation::Of(runtime);
  if (!nav.ready()) return false;
  const Vector3 at = soldier->transform()->position();
  const CoverPoint* best = nullptr;
  float bestDistance = 15.0f;
  for (const CoverPoint& c : nav.mesh()->coverPoints()) {
    const float d = Flat(c.position, at);
    if (d > bestDistance || Flat(c.position, threat) < 5.0f) continue;
    Vector3 toThreat = threat - c.position;
    toThreat.y = 0;
    if (toThreat.sqrMagnitude() < 1e-4f) continue;
    // The wall must stand between the cover and the threat.
    if (Vector3::Dot(toThreat.normalized(), c.away) > -0.4f) continue;
    best = &c;
    bestDistance = d;
  }
  return best && m_nav.GoTo(nav, at, best->position);
}

bool BotMind::PickFleeGoal(Runtime& runtime, Entity* soldier, const Vector3& threat) {
  Navigation& nav = Navigation::Of(runtime);
  if (!nav.ready()) return false;
  const Vector3 at = soldier->transform()->position();
  Vector3 away = at - threat;
  away.y = 0;
  away = away.sqrMagnitude() > 1e-4f ? away.normalized() : soldier->transform()->forward() * -1.0f;
  for (int attempt = 0; attempt < 4; ++attempt) {
    Vector3 goal;
    if (!nav.RandomPointNear(at + away * 18.0f, 8.0f, goal)) continue;
    if (Flat(goal, threat) <= Flat(at, threat) + 5.0f) continue;
    if (m_nav.GoTo(nav, at, goal)) return true;
  }
  return false;
}

// ---- Vehicles ------------------------------------------------------------------------------

bool BotMind::PickVehicle(Runtime& runtime, Entity* soldier, double now) {
  Navigation& nav = Navigation::Of(runtime);
  if (!nav.ready()) return false;
  NetPlayer* me = NetClient::Of(runtime).LocalPlayer();
  const Team team = me ? me->GetTeam() : Team::none;
  const Vector3 at = soldier->transform()->position();
  std::erase_if(m_refused, [&](const Refused& r) { return !r.vehicle || r.until <= now; });
  VehicleStats* best = nullptr;
  float bestDistance = vehicleRange;
  for (VehicleStats* v : runtime.FindObjectsOfType<VehicleStats>()) {
    // (A vehicle someone just got in or out of takes no one for a moment; the hint tells when.)
    if (!v->entity()->activeInHierarchy() || v->entity()->destroyPending() || v->IsVehicleFullCheck()) continue;
    // A vehicle keeps the side of whoever entered it last; only that side (or anyone, while it
    // has none) may get in.
    const Team side = v->VehicleStatistics.VehicleTeam;
    if (side != Team::none && side != team) continue;
    if (std::any_of(m_refused.begin(), m_refused.end(), [&](const Refused& r) { return r.vehicle.get() == v->entity(); }))
      continue;
    const float d = Flat(v->transform()->position(), at);
    if (d < bestDistance) {
      best = v;
      bestDistance = d;
    }
  }
  if (!best) return false;
  // To its side nearer the bot, where the entry zone reaches.
  const Transform* body = best->transform();
  Vector3 side = body->rotation() * Vector3(1, 0, 0);
  if (Vector3::Dot(side, at - body->position()) < 0) side = side * -1.0f;
  Vector3 goal = body->position() + side * 2.0f;
  nav.NearestPoint(goal, goal, 3.0f);
  if (!m_nav.GoTo(nav, at, goal)) {
    Refuse(best->entity(), now + 10);
    return false;
  }
  m_vehicle = best;
  m_usePressedAt = -1;
  m_useHeld = false;
  return true;
}

bool BotMind::StillBoarding(Runtime& runtime, double now) {
  (void)runtime;
  VehicleStats* v = m_vehicle.get();
  if (!v || !v->entity()->activeInHierarchy()) {
    m_vehicle = nullptr;
    return false;
  }
  const bool pressed = m_usePressedAt >= 0;
  // The seat went to someone else first (the vehicle filled up), or the claim got no seat: the
  // bot gives that vehicle up and walks on.
  if (pressed && (v->IsVehicleFullCheck() || now - m_usePressedAt > kClaimSeconds)) {
    ++m_claimsLost;
    Refuse(v->entity(), now + 30);
    m_vehicle = nullptr;
    m_usePressedAt = -1;
    return false;
  }
  if (!pressed && (v->IsVehicleFullCheck() || m_nav.state() == BotNavigator::State::Failed ||
                   now - m_stateSince > 30)) {
    Refuse(v->entity(), now + 15);
    m_vehicle = nullptr;
    return false;
  }
  return true;
}

void BotMind::Board(Runtime& runtime, Entity* soldier, double now, float dt, BotIntent& intent) {
  VehicleStats* v = m_vehicle.get();
  if (!v) return;
  if (m_useHeld) {  // the press is let go the next frame
    m_useHeld = false;
    return;
  }
  if (m_usePressedAt >= 0) return;  // waiting for the seat
  // The screen tells when the vehicle can be entered from here.
  InGameUI* ui = InGameUI::instance();
  VehicleManager* manager = VehicleManager::instance();
  const std::string hint = ui && ui->PlayerUseText ? ui->PlayerUseText->text : std::string();
  const bool hinted = !hint.empty() && manager && hint == manager->VehicleEnterHinstring;
  if (hinted && Flat(v->transform()->position(), soldier->transform()->position()) < 6.0f) {
    intent.use = m_useHeld = true;
    m_usePressedAt = now;
    return;
  }
  if (m_nav.state() != BotNavigator::State::Walking) {
    // There but no hint (the zone not reached): one step nearer the hull.
    Vector3 to = v->transform()->position() - soldier->transform()->position();
    to.y = 0;
    if (to.sqrMagnitude() > 1e-4f) {
      const Vector3 local = soldier->transform()->InverseTransformDirection(to.normalized());
      intent.move = Vector2(local.x, local.z) * 0.5f;
    }
    TurnTowards(soldier, v->transform()->position() + Vector3(0, 1.5f, 0), skill.trackingSpeed * 0.5f * dt, intent);
    return;
  }
  Walk(runtime, soldier, now, intent);
  LookAlongPath(soldier, dt, intent);
}

}  // namespace sk
