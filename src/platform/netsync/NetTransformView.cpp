// NetTransformView: the owner's changed-only pose updates and the receivers' delayed
// interpolation between them.
#include "platform/netsync/NetTransformView.h"

#include <cmath>

#include "platform/net/client/NetClient.h"
#include "platform/net/client/NetView.h"

namespace sk {

SKIRMISH_REGISTER(NetTransformView, Behaviour) {
  t.field("syncPosition", &NetTransformView::syncPosition);
  t.field("syncYaw", &NetTransformView::syncYaw);
  t.field("pitchTransform", &NetTransformView::pitchTransform);
  t.field("interpolationDelay", &NetTransformView::interpolationDelay);
  t.field("snapDistance", &NetTransformView::snapDistance);
  t.field("keyframeInterval", &NetTransformView::keyframeInterval);
}

namespace {
constexpr float kPositionEpsilon = 0.001f;  // units
constexpr float kAngleEpsilon = 0.05f;      // degrees
constexpr int kTickMs = 10;                 // resolution of the time stamp
constexpr std::size_t kMaxSamples = 32;

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
float PitchOf(const Quaternion& local) {
  float x = local.eulerAngles().x;
  return x > 180 ? x - 360 : x;
}
}  // namespace

void NetTransformView::Created() {
  m_view = GetComponent<NetView>();
  if (!m_view) runtime().log().Error("NetTransformView on \"" + entity()->Path() + "\": the entity has no NetView");
}

int64_t NetTransformView::NowMs() const {
  NetClient* net = runtime().FindService<NetClient>();
  // The shared clock wraps through int32; only differences within a few seconds matter here.
  return net ? static_cast<int64_t>(net->ServerTimestamp()) : static_cast<int64_t>(runtime().time() * 1000);
}

NetTransformView::Pose NetTransformView::Current() const {
  Pose p;
  p.position = transform()->position();
  p.yaw = transform()->eulerAngles().y;
  if (pitchTransform) p.pitch = PitchOf(pitchTransform->localRotation());
  return p;
}

uint8_t NetTransformView::Changed(const Pose& now) const {
  uint8_t bits = 0;
  const bool whole = !m_haveSent || runtime().time() - m_lastKeyframe >= keyframeInterval;
  // Written as "not within", so that a non-finite value on either side counts as a change.
  if (syncPosition && (whole || !((now.position - m_sent.position).magnitude() <= kPositionEpsilon))) bits |= kPosition;
  if (syncYaw && (whole || !(std::fabs(Mathf::DeltaAngle(m_sent.yaw, now.yaw)) <= kAngleEpsilon))) bits |= kYaw;
  if (pitchTransform && (whole || !(std::fabs(now.pitch - m_sent.pitch) <= kAngleEpsilon))) bits |= kPitch;
  return bits;
}

bool NetTransformView::HasStateToSend() { return Changed(Current()) != 0; }

void NetTransformView::SerializeState(NetStream& stream) {
  if (stream.IsWriting())
    Write(stream);
  else
    Read(stream);
}

void NetTransformView::Write(NetStream& stream) {
  const Pose now = Current();
  const uint8_t bits = Changed(now);
  if (!m_haveSent || runtime().time() - m_lastKeyframe >= keyframeInterval) m_lastKeyframe = runtime().time();
  m_haveSent = true;
  stream.SendNext(Value(bits));
  if (bits == 0) return;
  stream.SendNext(Value(static_cast<uint8_t>((NowMs() / kTickMs) & 0xFF)));
  if (bits & kPosition) stream.SendNext(Value(now.position)), m_sent.position = now.position;
  if (bits & kYaw) stream.SendNext(Value(now.yaw)), m_sent.yaw = now.yaw;
  if (bits & kPitch) stream.SendNext(Value(now.pitch)), m_sent.pitch = now.pitch;
}

void NetTransformView::Read(NetStream& stream) {
  const Value bitsValue = stream.ReceiveNext();
  const uint8_t* bits = bitsValue.tryGet<uint8_t>();
  if (!bits) {
    ++m_dropped;
    return;
  }
  ++m_received;
  if (*bits == 0) return;
  const Value tickValue = stream.ReceiveNext();
  const uint8_t* tick = tickValue.tryGet<uint8_t>();
  Pose pose = m_latest;
  bool ok = tick != nullptr;
  auto readFloat = [&](float& out) {
    const Value v = stream.ReceiveNext();
    const float* f = v.tryGet<float>();
    if (f && std::isfinite(*f)) out = *f;
    else ok = false;
  };
  if (*bits & kPosition) {
    const Value v = stream.ReceiveNext();
    const Vector3* p = v.tryGet<Vector3>();
    if (p && Finite(*p)) pose.position = *p;
    else ok = false;
  }
  if (*bits & kYaw) readFloat(pose.yaw);
  if (*bits & kPitch) readFloat(pose.pitch);
  if (!ok) {
    // Dropped whole: a pose half made of the last one and half of garbage is no pose.
    ++m_dropped;
    if (!m_warnedDropped)
      runtime().log().Warning("NetTransformView on \"" + entity()->Path() +
                              "\": a pose update with a missing or non-finite value was dropped");
    m_warnedDropped = true;
    return;
  }
  // The sample's time: the latest moment with that low byte that is not in the future.
  const int64_t nowTicks = NowMs() / kTickMs;
  const int64_t back = (nowTicks - *tick) & 0xFF;
  Sample s{(nowTicks - back) * kTickMs, pose};
  if (!m_samples.empty() && s.timeMs <= m_samples.back().timeMs) s.timeMs = m_samples.back().timeMs + 1;
  const bool first = !m_haveLatest;
  // The owner sends nothing while it stands still: after a pause the previous pose held until one
  // send interval before this sample (it did not slide all through the pause).
  NetClient* net = runtime().FindService<NetClient>();
  const int64_t intervalMs = net && net->SerializationRate > 0 ? static_cast<int64_t>(1000 / net->SerializationRate) : 100;
  if (!m_samples.empty() && s.timeMs - m_samples.back().timeMs > intervalMs * 3 / 2)
    m_samples.push_back({s.timeMs - intervalMs, m_samples.back().pose});
  m_latest = pose;
  m_haveLatest = true;
  m_samples.push_back(s);
  while (m_samples.size() > kMaxSamples) m_samples.pop_front();
  if (first) Apply(pose);  // a new copy appears where its owner is
}

void NetTransformView::Frame() {
  if (!m_view || m_view->IsMine() || m_samples.empty()) return;
  const int64_t renderMs = NowMs() - static_cast<int64_t>(interpolationDelay * 1000);
  // Drop what is wholly behind the render time, keeping the sample just before it.
  while (m_samples.size() >= 2 && m_samples[1].timeMs <= renderMs) m_samples.pop_front();
  const Sample& a = m_samples.front();
  Pose target = a.pose;
  if (m_samples.size() >= 2 && renderMs > a.timeMs) {
    const Sample& b = m_samples[1];
    if ((b.pose.position - a.pose.position).magnitude() > snapDistance) {
      target = renderMs >= b.timeMs ? b.pose : a.pose;
    } else {
      const float t = static_cast<float>(renderMs - a.timeMs) / static_cast<float>(b.timeMs - a.timeMs);
      target.position = Vector3::Lerp(a.pose.position, b.pose.position, t);
      target.yaw = Mathf::LerpAngle(a.pose.yaw, b.pose.yaw, t);
      target.pitch = Mathf::Lerp(a.pose.pitch, b.pose.pitch, t);
    }
  }
  Apply(target);
}

void NetTransformView::Apply(const Pose& pose) {
  // A copy at rest is left untouched, so nothing below it (hit zones, bodies) counts as moved.
  if (m_haveApplied && pose.position == m_applied.position && pose.yaw == m_applied.yaw &&
      pose.pitch == m_applied.pitch)
    return;
  m_applied = pose;
  m_haveApplied = true;
  if (syncPosition) transform()->SetPosition(pose.position);
  if (syncYaw) {
    Vector3 e = transform()->eulerAngles();
    transform()->SetRotation(Quaternion::Euler({e.x, pose.yaw, e.z}));
  }
  if (pitchTransform) {
    Vector3 e = pitchTransform->localEulerAngles();
    pitchTransform->SetLocalRotation(Quaternion::Euler({pose.pitch, e.y, e.z}));
  }
}

}  // namespace sk
