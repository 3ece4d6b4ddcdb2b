// BotNavigator: walking a bot's soldier to a place along a navigation path. It asks the
// Runtime's Navigation for the corners, says each frame which way to push the stick (in the
// soldier's own frame, from where the soldier stands and faces), and notices when the soldier
// makes no headway (a jump first, then a new path, then a step aside, a new path again, a step
// to the other side, then it gives up so the brain picks another goal).
#pragma once

#include <vector>

#include "platform/core/Math.h"

namespace sk {

class Navigation;
class Transform;

class BotNavigator {
 public:
  enum class State { Idle, Walking, Arrived, Failed };

  float arriveDistance = 1.0f;  // metres from the goal that count as there
  float cornerDistance = 0.6f;  // metres from a corner before the next one is aimed at

  // A new goal; false when there is no path to it (the state is then Failed).
  bool GoTo(Navigation& nav, const Vector3& from, const Vector3& goal);
  void Stop();

  // Advances along the path from the soldier's position; `move` is the stick (x right, y
  // forward) in the soldier's frame, `jump` a jump asked for to get unstuck. `time` is the
  // game clock.
  void Steer(Navigation& nav, const Transform& soldier, double time, Vector2& move, bool& jump);

  State state() const { return m_state; }
  const Vector3& goal() const { return m_goal; }
  const std::vector<Vector3>& corners() const { return m_corners; }
  // The point the path leads to next (the goal when there is no path).
  Vector3 NextCorner() const;
  int stuckCount() const { return m_stuck; }

 private:
  State m_state = State::Idle;
  Vector3 m_goal;
  std::vector<Vector3> m_corners;
  std::size_t m_next = 1;
  // Progress check: the distance still to go, measured every second.
  double m_checkAt = 0;
  float m_remainingAtCheck = 0;
  int m_stuck = 0;
  double m_sideStepUntil = 0;
  float m_sideStep = 0;
};

}  // namespace sk
