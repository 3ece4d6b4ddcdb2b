// NetTransformView: the stock pose stream of a networked entity — its world position, its yaw
// and (optionally) the pitch of one child — written by the owner through the entity's NetView
// and shown by every other peer interpolated `interpolationDelay` seconds behind, so that 10 Hz
// updates look smooth. Only what changed since the last update is sent, with a whole pose every
// `keyframeInterval` seconds so that a lost update heals. A jump farther than `snapDistance`
// is shown at once instead of being slid through the world. Non-finite values are dropped on
// receipt.
//
// Each update carries the sender's shared-clock time (10 ms steps, one byte: samples older than
// 2.5 s count as new), so receivers play the samples at the pace they were taken, not at the
// pace they arrive.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/core/Math.h"
#include "platform/engine/Behaviour.h"
#include "platform/net/client/NetStream.h"

namespace sk {

class NetView;

class NetTransformView : public Behaviour, public NetStateSerializer {
  SKIRMISH_COMPONENT(NetTransformView)
 public:
  // ---- Designer fields ----
  bool syncPosition = true;
  bool syncYaw = true;
  // A child whose local pitch (rotation about its x axis) is streamed too; none by default.
  Ref<Transform> pitchTransform;
  float interpolationDelay = 0.1f;  // seconds behind the owner
  float snapDistance = 5;           // a step longer than this is not interpolated
  float keyframeInterval = 1;       // seconds between whole poses

  // ---- What a receiver holds ----
  // Samples received and not yet played past, oldest first.
  std::size_t bufferedSamples() const { return m_samples.size(); }
  int droppedUpdates() const { return m_dropped; }
  int receivedUpdates() const { return m_received; }

  void Created() override;
  void Frame() override;
  bool HasStateToSend() override;
  void SerializeState(NetStream& stream) override;

 private:
  struct Pose {
    Vector3 position;
    float yaw = 0;
    float pitch = 0;
  };
  struct Sample {
    int64_t timeMs = 0;  // shared clock, unwrapped
    Pose pose;
  };
  enum Bits : uint8_t { kPosition = 1, kYaw = 2, kPitch = 4 };

  Pose Current() const;
  uint8_t Changed(const Pose& now) const;
  void Write(NetStream& stream);
  void Read(NetStream& stream);
  void Apply(const Pose& pose);
  int64_t NowMs() const;

  Ref<NetView> m_view;
  // Owner side.
  Pose m_sent;
  bool m_haveSent = false;
  double m_lastKeyframe = -1e9;
  // Receiver side.
  std::deque<Sample> m_samples;
  Pose m_latest;  // the newest pose received, whole (changes merged into it)
  Pose m_applied;  // the pose last put on the transform
  bool m_haveApplied = false;
  bool m_haveLatest = false;
  int m_dropped = 0;
  int m_received = 0;
  bool m_warnedDropped = false;
};

}  // namespace sk
