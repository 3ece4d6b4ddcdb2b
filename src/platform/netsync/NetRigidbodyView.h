// NetRigidbodyView: the stock rigid-body stream of a networked body — position, rotation and
// both velocities — written by the owner of this entity's NetView (the master for a room-owned
// view) and shown by every other peer interpolated `interpolationDelay` seconds behind, and
// extrapolated along the last velocities for at most `maxExtrapolation` seconds when updates
// are late. The body is simulated only where the view is owned and kinematic everywhere else;
// when the view changes hands the new owner's body takes over at the pose and the velocities
// last shown, so a moving body keeps moving. The view may sit on another entity than the body
// (a vehicle streams through its driver seat's identity, so the stream follows the driver).
//
// Nothing is sent while the body rests, except a whole state every `keyframeInterval` seconds
// for peers that arrive later. Non-finite values are dropped on receipt.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/core/Math.h"
#include "platform/engine/Behaviour.h"
#include "platform/net/client/NetStream.h"

namespace sk {

class NetView;
class Rigidbody;

class NetRigidbodyView : public Behaviour, public NetStateSerializer {
  SKIRMISH_COMPONENT(NetRigidbodyView)
 public:
  // ---- Designer fields ----
  Ref<Rigidbody> body;              // the body streamed (this entity's when unset)
  float interpolationDelay = 0.1f;  // seconds behind the owner
  float maxExtrapolation = 0.5f;    // seconds past the newest update
  float snapDistance = 10;          // a step longer than this is not interpolated
  float keyframeInterval = 1;       // seconds between updates of a resting body

  // ---- Counters (the bench reads them) ----
  int sentUpdates() const { return m_sentUpdates; }
  int receivedUpdates() const { return m_received; }
  int droppedUpdates() const { return m_dropped; }

  void Created() override;
  void PhysicsStep() override;
  bool HasStateToSend() override;
  void SerializeState(NetStream& stream) override;

 private:
  struct State {
    Vector3 position;
    Quaternion rotation;
    Vector3 velocity;
    Vector3 angularVelocity;  // radians per second
  };
  struct Sample {
    int64_t timeMs = 0;  // this peer's clock
    State state;
  };

  State Current() const;
  State At(int64_t renderMs) const;
  void TakeOver();
  int64_t NowMs() const;

  Ref<NetView> m_view;
  int m_wasMine = -1;  // -1 before the first step
  // Owner side.
  State m_sent;
  double m_lastSent = -1e9;
  int m_seedSteps = 0;
  State m_seed;
  int m_sentUpdates = 0;
  // Receiver side.
  std::deque<Sample> m_samples;
  int m_received = 0;
  int m_dropped = 0;
};

}  // namespace sk
