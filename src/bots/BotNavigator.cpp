// BotNavigator: path corners, the stick towards the next one, and getting unstuck.
#include "bots/BotNavigator.h"

#include <cmath>

#include "platform/engine/Transform.h"
#include "platform/nav/Navigation.h"

namespace sk {

namespace {
float Flat(const Vector3& a, const Vector3& b) {
  const float dx = a.x - b.x, dz = a.z - b.z;
  return std::sqrt(dx * dx + dz * dz);
}
}  // namespace

bool BotNavigator::GoTo(Navigation& nav, const Vector3& from, const Vector3& goal) {
  m_goal = goal;
  m_next = 1;
  m_stuck = 0;
  m_checkAt = 0;
  m_sideStepUntil = 0;
  if (nav.FindPath(from, goal, m_corners) == NavPathStatus::None || m_corners.size() < 1) {
    m_state = State::Failed;
    m_corners.clear();
    return false;
  }
  // A partial path leads as near as the mesh allows; that end is the goal now.
  m_goal = m_corners.back();
  m_state = State::Walking;
  return true;
}

void BotNavigator::Stop() {
  m_state = State::Idle;
  m_corners.clear();
}

Vector3 BotNavigator::NextCorner() const { return m_next < m_corners.size() ? m_corners[m_next] : m_goal; }

void BotNavigator::Steer(Navigation& nav, const Transform& soldier, double time, Vector2& move, bool& jump) {
  move = Vector2();
  jump = false;
  if (m_state != State::Walking) return;
  const Vector3 at = soldier.position();
  if (Flat(at, m_goal) < arriveDistance) {
    m_state = State::Arrived;
    return;
  }
  while (m_next + 1 < m_corners.size() && Flat(at, m_corners[m_next]) < cornerDistance) ++m_next;

  // Headway: every second the distance to go must have shrunk by a little.
  float remaining = Flat(at, NextCorner());
  for (std::size_t i = m_next + 1; i < m_corners.size(); ++i) remaining += Flat(m_corners[i - 1], m_corners[i]);
  if (m_checkAt == 0) {
    m_checkAt = time + 1.0;
    m_remainingAtCheck = remaining;
  } else if (time >= m_checkAt) {
    if (m_remainingAtCheck - remaining < 0.5f) {
      ++m_stuck;
      if (m_stuck == 1) {
        jump = true;
      } else if (m_stuck == 2 || m_stuck == 4) {
        const Vector3 goal = m_goal;
        const int stuck = m_stuck;
        if (!GoTo(nav, at, goal)) return;
        m_stuck = stuck;
      } else if (m_stuck == 3 || m_stuck == 5) {
        // Round what the mesh does not know of (a vehicle standing across the path): long enough
        // sideways to clear a vehicle's end, the other way the second time.
        m_sideStep = m_stuck == 5 ? -m_sideStep : ((static_cast<int>(time * 7) % 2) ? 1.0f : -1.0f);
        m_sideStepUntil = time + 1.2;
      } else {
        m_state = State::Failed;
        return;
      }
    } else {
      m_stuck = 0;
    }
    m_checkAt = time + 1.0;
    m_remainingAtCheck = remaining;
  }

  // The direction to the corner in the soldier's frame.
  Vector3 to = NextCorner() - at;
  to.y = 0;
  if (to.sqrMagnitude() < 1e-6f) return;
  const Vector3 local = soldier.InverseTransformDirection(to.normalized());
  move = Vector2(local.x, local.z);
  const float len = std::sqrt(move.x * move.x + move.y * move.y);
  if (len > 1e-4f) move = move / len;
  if (time < m_sideStepUntil) move = Vector2(m_sideStep, 0.3f);
}

}  // namespace sk
